// Costs of the OS layer's message queues and sockets: posting and taking
// messages, a SendMessage round trip between threads, and a socket
// notification from the peer's send to the window message.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/os/message_queue.h"
#include "platform/os/socket_notify.h"
#include "platform/os/sync.h"
#include "platform/os/window.h"

using namespace os;

namespace {

// Message WM_USER + 1 answers wParam + 1, so SendMessage gets a result that depends on its
// argument. Every other message goes to the default procedure.
LRESULT benchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) return LRESULT(wParam + 1);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND benchWindow() {
    // The initializer of a function-local static registers the class once, on the first call.
    // Later calls only create a window.
    static bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = benchProc;
        wc.lpszClassName = "OsBenchWindow";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return CreateWindow("OsBenchWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

void BM_PostAndTake(benchmark::State& state) {
    HWND w = benchWindow();
    const int batch = int(state.range(0));
    MSG m;
    for (auto _ : state) {
        // The whole batch is posted before any message is taken, so with range(0) = 100 the queue
        // holds 100 messages at its peak.
        for (int i = 0; i < batch; ++i) PostMessage(w, WM_USER, WPARAM(i), 0);
        for (int i = 0; i < batch; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    DestroyWindow(w);
}
BENCHMARK(BM_PostAndTake)->Arg(1)->Arg(100);

void BM_SendMessageAcrossThreads(benchmark::State& state) {
    std::atomic<HWND> w{nullptr};
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The window is made on the owner thread, so SendMessage from the benchmark thread crosses
    // threads. The owner dispatches queued input whenever the wait returns WAIT_OBJECT_0 + 1, and
    // it leaves the loop once the stop event is set.
    std::thread owner([&] {
        w = benchWindow();
        while (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        }
        DestroyWindow(w);
    });
    while (!w) std::this_thread::yield();
    WPARAM i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(w, WM_USER + 1, i++, 0));
    SetEvent(stop);
    owner.join();
    CloseHandle(stop);
}
BENCHMARK(BM_SendMessageAcrossThreads)->UseRealTime();

sockaddr_in loopbackAddr(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void BM_SocketNotificationRoundTrip(benchmark::State& state) {
    SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port. getsockname then reads that port back into a, and
    // the client connects there.
    auto a = loopbackAddr(0);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(l, 1);
    int len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    SOCKET s = accept(l, nullptr, nullptr);
    HWND w = benchWindow();
    // Read and close events of the accepted socket arrive as WM_USER + 2 at a window of this
    // thread. Each timed round sends one byte from the client and waits for that message.
    WSAAsyncSelect(s, w, WM_USER + 2, FD_READ | FD_CLOSE);
    char byte = 'x', got;
    MSG m;
    for (auto _ : state) {
        send(c, &byte, 1, 0);
        for (;;) {
            // Other messages taken from the queue are dropped. When none is queued, the thread
            // waits until input arrives.
            if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_USER + 2) break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        }
        // Reading the byte empties the socket, so the next round's send can raise a new read
        // notification.
        recv(s, &got, 1, 0);
    }
    closesocket(s);
    closesocket(c);
    closesocket(l);
    DestroyWindow(w);
}
BENCHMARK(BM_SocketNotificationRoundTrip)->UseRealTime();

}  // namespace


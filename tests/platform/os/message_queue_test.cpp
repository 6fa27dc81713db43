/*
 * Exercises a message-queue and window layer that follows Win32 rules: posting and peeking,
 * GetMessage and DoEvents pumps, sends across threads, timers, painting, window slots, classes and
 * a pluggable GUI back-end. Windows of the shared test class run recordingProc, which appends what
 * it receives to the mutex-guarded seen list. The fixture empties that list before each test, and
 * afterwards drains the thread's queue and resets the clock scale. Several tests raise the clock
 * scale so that timeouts and timer periods pass in a few real milliseconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/message_queue.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "platform/os/timer.h"
#include "platform/os/window.h"

using namespace os;

namespace {

// Records what a window procedure received, per test.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Id of the thread that ran the procedure, compared with the owner's id to show that posted
    // and sent messages run on the window's owner thread.
    DWORD thread;
};
// Windows owned by other threads also run recordingProc, so every access to seen goes through this
// mutex.
std::mutex seenMu;
std::vector<Seen> seen;

// Keeps only user messages and a few system ones, so that counts such as the two WM_DESTROY
// entries expected by the destroy test are not disturbed by other messages the layer sends.
LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER || message == WM_TIMER || message == WM_POWERBROADCAST || message == WM_PAINT ||
        message == WM_DESTROY) {
        std::lock_guard lk(seenMu);
        seen.push_back({hwnd, message, wParam, lParam, GetCurrentThreadId()});
    }
    // Answers 2*wParam+1; for example, wParam 20 gives 41, and 3 gives 7, which the subclass
    // procedure turns into 1007.
    if (message == WM_USER + 50) return LRESULT(wParam * 2 + 1);  // answers sent messages
    if (message == WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The function-local static runs the registering lambda once, however many tests call this. The 16
// extra bytes are the slots that the WindowSlotsAndUserData test writes at offsets 0 and 8.
const char* testClass() {
    static const char* name = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = recordingProc;
        wc.cbWndExtra = 16;
        wc.lpszClassName = "OsTestWindow";
        RegisterClass(&wc);
        return "OsTestWindow";
    }();
    return name;
}

// A null parent makes a top-level window, HWND_MESSAGE makes a message-only one, and a parent
// without WS_CHILD becomes the owner. The size is zero because nothing is drawn.
HWND makeWindow(HWND parent = nullptr, DWORD style = 0) {
    return CreateWindowEx(0, testClass(), "", style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

// Registers the class once (by name) and creates a window of it on this thread.
HWND windowOfClass(const char* className, WNDPROC proc) {
    WNDCLASS wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClass(&wc);  // 0 when an earlier test registered it
    return CreateWindow(className, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Hands back everything recorded so far and leaves the list empty, all under the lock, so each
// check sees only the messages since the last call.
std::vector<Seen> takeSeen() {
    std::lock_guard lk(seenMu);
    return std::exchange(seen, {});
}

// SetUp discards records left by earlier tests. TearDown removes any message still queued for this
// thread and puts the clock back to real time, so later tests start from an empty queue.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override { takeSeen(); }
    void TearDown() override {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        setClockScale(1.0);
    }
};

}  // namespace

TEST_F(MessageQueue, PostedMessagesComeFirstInFirstOut) {
    HWND w = makeWindow();
    ASSERT_TRUE(w);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(PostMessage(w, WM_USER + 1, i, -i));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 2, 99, 0));  // a thread message
    MSG m;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.hwnd, w);
        EXPECT_EQ(m.wParam, WPARAM(i));
        EXPECT_EQ(m.lParam, -i);
    }
    // PM_NOREMOVE only looks, so the thread message stays first in the queue.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, WM_USER + 2u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // still there after PM_NOREMOVE
    EXPECT_EQ(m.wParam, 99u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(w);
}

TEST_F(MessageQueue, FiltersByWindowAndRange) {
    HWND a = makeWindow(), b = makeWindow();
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(a, WM_USER + 3, 3, 0);
    MSG m;
    // Filtering by window b returns b's message even though a's first message was posted earlier.
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 2u);
    // The range filter skips a's wParam 1 and takes the later WM_USER+3.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    // HWND_THREAD_ONLY matches only messages posted without a window, and none is left.
    EXPECT_FALSE(PeekMessage(&m, HWND_THREAD_ONLY, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(MessageQueue, PostingAcrossThreadsDispatchesOnTheOwnerThread) {
    HWND w = makeWindow();
    DWORD me = GetCurrentThreadId();
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([w, t] {
            for (int i = 0; i < kEach; ++i) PostMessage(w, WM_USER + 5, WPARAM(t), i);
        });
    for (auto& p : posters) p.join();
    // Marks the end; once the quit is posted after it, the pump stops only after everything posted
    // before has been taken.
    PostMessage(w, WM_USER + 6, 0, 0);
    PostQuitMessage(7);
    MSG m;
    int got = 0;
    BOOL r;
    while ((r = GetMessage(&m, nullptr, 0, 0)) > 0) {
        DispatchMessage(&m);
        ++got;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    // 4 posters times 50 messages, plus the marker, gives 201 dispatched messages.
    EXPECT_EQ(got, kThreads * kEach + 1);
    auto s = takeSeen();
    ASSERT_EQ(s.size(), size_t(kThreads * kEach + 1));
    // Starts at -1 so that each poster's first message, whose lParam is 0, passes the order check.
    std::vector<LPARAM> last(kThreads, -1);
    // Skips the final entry, the marker, which has no poster index.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        EXPECT_EQ(s[i].thread, me);
        EXPECT_EQ(s[i].lParam, last[s[i].wParam] + 1);  // each poster's messages keep their order
        last[s[i].wParam] = s[i].lParam;
    }
    EXPECT_EQ(s.back().message, WM_USER + 6u);
    DestroyWindow(w);
}

TEST_F(MessageQueue, PostThreadMessageReachesAPumpingThread) {
    std::atomic<DWORD> tid{0};
    std::atomic<int> sum{0};
    std::thread t([&] {
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        tid = GetCurrentThreadId();
        while (GetMessage(&m, nullptr, 0, 0) > 0) sum += int(m.wParam);
    });
    while (!tid) std::this_thread::yield();
    // Sums 1 through 10, which gives 55.
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(PostThreadMessage(tid, WM_USER, i, 0));
    // A posted WM_QUIT makes the thread's GetMessage return 0 and ends its loop.
    EXPECT_TRUE(PostThreadMessage(tid, WM_QUIT, 0, 0));
    t.join();
    EXPECT_EQ(sum, 55);
    EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 1, 0));  // the thread has gone
}

TEST_F(MessageQueue, QuitEndsAPumpAfterThePostedMessages) {
    HWND w = makeWindow();
    PostQuitMessage(3);
    PostMessage(w, WM_USER + 1, 0, 0);  // posted after the quit, still taken before it
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
    DestroyWindow(w);
}

TEST_F(MessageQueue, DoEventsDispatchesWhatWaitsAndLeavesTheQuit) {
    HWND w = makeWindow();
    PostMessage(w, WM_USER + 1, 1, 0);
    PostMessage(w, WM_USER + 1, 2, 0);
    // Returns how many messages it dispatched.
    EXPECT_EQ(DoEvents(), 2);
    EXPECT_EQ(takeSeen().size(), 2u);
    PostMessage(w, WM_USER + 1, 3, 0);
    PostQuitMessage(0);
    // Dispatches the posted message but stops at WM_QUIT and leaves it queued, as the next peek
    // shows.
    EXPECT_EQ(DoEvents(), 1);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    DestroyWindow(w);
}

TEST_F(MessageQueue, SendMessageFromAnotherThreadReturnsTheProcedureResult) {
    HWND w = makeWindow();
    DWORD me = GetCurrentThreadId();
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        result = SendMessage(w, WM_USER + 50, 20, 0);
        done = true;
        PostMessage(w, WM_USER + 1, 0, 0);  // wakes the pump below
    });
    MSG m;
    while (!done && GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    t.join();
    // The procedure answered 2*20+1.
    EXPECT_EQ(result, 41);
    auto s = takeSeen();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].message, WM_USER + 50u);
    EXPECT_EQ(s[0].thread, me);  // run on the owner thread
    // 2*1+1 gives 3.
    EXPECT_EQ(SendMessage(w, WM_USER + 50, 1, 0), 3);  // same thread: a direct call
    DestroyWindow(w);
}

namespace {
// The window that pingPongProc sends to next, set to the main thread's window before the first
// send.
HWND pingPongPeer;
LRESULT pingPongProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 60) {
        // Sends back to the other thread while that one waits in its own SendMessage.
        if (wParam == 0) return 1000;
        // Trace with 5: their window on the other thread sends 4 to ours, which runs on the main
        // thread while that thread waits in its own send. From there each step sends to our own
        // window directly, counting down to 0, which answers 1000. The five added ones give 1005.
        return 1 + SendMessage(pingPongPeer, WM_USER + 60, wParam - 1, 0);
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(MessageQueue, SendMessagesBetweenTwoWaitingThreadsDoNotDeadlock) {
    HWND mine = windowOfClass("OsTestPingPong", pingPongProc);
    ASSERT_TRUE(mine);
    std::atomic<HWND> theirs{nullptr};
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread t([&] {
        // The lower-case name still finds the class registered as OsTestPingPong.
        theirs = CreateWindow("ostestpingpong", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // With one handle, WAIT_OBJECT_0+1 means input arrived, so the loop pumps it.
        // WAIT_OBJECT_0 means stop was set, which ends the loop.
        while (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        }
        DestroyWindow(theirs);
    });
    while (!theirs) std::this_thread::yield();
    pingPongPeer = mine;  // their procedure sends back to us
    EXPECT_EQ(SendMessage(theirs, WM_USER + 60, 5, 0), 1005);
    SetEvent(stop);
    t.join();
    EXPECT_FALSE(IsWindow(theirs));
    CloseHandle(stop);
    DestroyWindow(mine);
}

TEST_F(MessageQueue, SendMessageTimeoutGivesUpOnAThreadThatDoesNotPump) {
    // With a scale of 100, the 2000 ms timeout passes in about 20 ms of real time.
    setClockScale(100.0);
    std::atomic<HWND> w{nullptr};
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread t([&] {
        w = makeWindow();
        WaitForSingleObject(go, INFINITE);  // not pumping
        DoEvents();                          // then runs the late message
    });
    while (!w) std::this_thread::yield();
    // Set to 77 first, so the check below shows that a timeout writes 0 into the result.
    uintptr_t r = 77;
    EXPECT_EQ(SendMessageTimeout(w, WM_USER + 50, 1, 0, SMTO_NORMAL, 2000, &r), 0);
    EXPECT_EQ(r, 0u);
    SetEvent(go);
    t.join();
    EXPECT_FALSE(IsWindow(w));  // the thread's windows went with it
    // Sending to a window that no longer exists answers 0.
    EXPECT_EQ(SendMessage(w, WM_USER + 50, 1, 0), 0);
    CloseHandle(go);
}

TEST_F(MessageQueue, TimersFireInOrderAfterPostedMessages) {
    // Real time here: the timers are set 100 ms apart, so that a loaded
    // machine that stops the thread between two SetTimer calls does not
    // change which is due first.
    setClockScale(1.0);
    HWND w = makeWindow();
    // For a window timer, SetTimer returns the id it was given.
    ASSERT_EQ(SetTimer(w, 1, 300, nullptr), 1u);
    ASSERT_EQ(SetTimer(w, 2, 100, nullptr), 2u);
    ASSERT_EQ(SetTimer(w, 3, 200, nullptr), 3u);
    std::vector<WPARAM> order;
    MSG m;
    while (order.size() < 3 && GetMessage(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER) {
            order.push_back(m.wParam);
            // Killing each timer on its first tick leaves one tick per timer, so the order is by
            // due time: 100, 200, 300 ms give 2, 3, 1.
            KillTimer(w, m.wParam);
        }
    }
    EXPECT_EQ(order, (std::vector<WPARAM>{2, 3, 1}));
    // A due timer waits behind posted messages, and comes once however late it is taken.
    // Five periods late; a period long enough (200 ms real) that a loaded
    // machine does not make the timer due again before the last look.
    setClockScale(10.0);
    // At a scale of 10, the 2000 ms period is 200 ms of real time, and the Sleep below of 10000 ms
    // (1000 ms real) leaves the timer five periods overdue.
    SetTimer(w, 4, 2000, nullptr);
    Sleep(10000);
    PostMessage(w, WM_USER + 1, 0, 0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    // Only one WM_TIMER comes, however many periods were missed.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w, 4));
    // Killing a timer that is already gone returns false.
    EXPECT_FALSE(KillTimer(w, 4));
    DestroyWindow(w);
}

namespace {
std::vector<UINT_PTR> callbackIds;
void timerCallback(HWND, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, WM_TIMER);
    callbackIds.push_back(id);
}
}  // namespace

TEST_F(MessageQueue, TimerCallbacksRunFromDispatchMessage) {
    // At a scale of 50, the 100 ms period is 2 ms of real time.
    setClockScale(50.0);
    callbackIds.clear();
    // With no window, the id argument is ignored and a nonzero id is returned.
    UINT_PTR id = SetTimer(nullptr, 0, 100, timerCallback);
    ASSERT_NE(id, 0u);
    MSG m;
    while (callbackIds.size() < 2 && GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    EXPECT_EQ(callbackIds, (std::vector<UINT_PTR>{id, id}));
    EXPECT_TRUE(KillTimer(nullptr, id));
    // A WM_TIMER of a killed timer no longer reaches its callback.
    m.lParam = reinterpret_cast<LPARAM>(&timerCallback);
    // m is the last WM_TIMER taken. Dispatching it again after the kill, with the callback's
    // address in lParam, does not add a third id.
    DispatchMessage(&m);
    EXPECT_EQ(callbackIds.size(), 2u);
}

TEST_F(MessageQueue, PaintComesAfterPostedAndParentsBeforeChildren) {
    HWND parent = makeWindow();
    HWND child = makeWindow(parent, WS_CHILD);
    HWND other = makeWindow();
    InvalidateWindow(child);
    InvalidateWindow(other);
    InvalidateWindow(parent);
    PostMessage(other, WM_USER + 1, 0, 0);
    MSG m;
    std::vector<std::pair<UINT, HWND>> order;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back({m.message, m.hwnd});
        DispatchMessage(&m);  // DefWindowProc validates
    }
    std::vector<std::pair<UINT, HWND>> expected{
        {WM_USER + 1, other}, {WM_PAINT, other}, {WM_PAINT, parent}, {WM_PAINT, child}};
    EXPECT_EQ(order, expected);
    DestroyWindow(other);
    DestroyWindow(parent);
    // Destroying the parent also destroyed its child.
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(MessageQueue, DestroyWindowSendsDestroyToTheWindowThenItsChildren) {
    HWND parent = makeWindow();
    HWND child = makeWindow(parent, WS_CHILD);
    // The pending post and timer are queued here so that the later peek can show they were
    // discarded along with the window.
    PostMessage(parent, WM_USER + 1, 0, 0);
    SetTimer(parent, 9, 10, nullptr);
    takeSeen();
    EXPECT_TRUE(DestroyWindow(parent));
    auto s = takeSeen();
    // Only the two WM_DESTROY messages are recorded: the queued user message is never dispatched.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].hwnd, parent);
    EXPECT_EQ(s[1].hwnd, child);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // its posts and timers went too
    // Posting to a destroyed window fails.
    EXPECT_FALSE(PostMessage(parent, WM_USER, 0, 0));
}

TEST_F(MessageQueue, WindowSlotsAndUserData) {
    HWND w = makeWindow();
    // Setting a slot returns its previous value, which is 0 for a new window.
    EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 1234);
    EXPECT_EQ(SetWindowLongPtr(w, 8, -5), 0);
    EXPECT_EQ(SetWindowLong(w, 0, 42), 0);
    EXPECT_EQ(GetWindowLong(w, 0), 42);
    EXPECT_EQ(GetWindowLongPtr(w, 8), -5);
    EXPECT_EQ(GetWindowLongPtr(w, 12), 0);  // past the 16 extra bytes
    // An 8-byte value at offset 9 would end at byte 17, past the 16 extra bytes, so nothing is
    // stored and 0 comes back.
    EXPECT_EQ(SetWindowLongPtr(w, 9, 1), 0);
    EXPECT_EQ(GetClassNameString(w), "OsTestWindow");
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(w, &pid), GetCurrentThreadId());
    EXPECT_NE(pid, 0u);
    DestroyWindow(w);
    // A destroyed window's slots read as 0.
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 0);
}

TEST_F(MessageQueue, ClassesAreFoundWhateverTheCase) {
    testClass();
    WNDCLASS wc;
    wc.lpszClassName = "OSTESTWINDOW";
    // The upper-case name clashes with the class that testClass registered, so registration
    // returns 0.
    EXPECT_EQ(RegisterClass(&wc), 0);  // taken
    WNDCLASS got;
    EXPECT_TRUE(GetClassInfo(nullptr, "ostestwindow", &got));
    // The 16 extra bytes set by testClass.
    EXPECT_EQ(got.cbWndExtra, 16);
    // An unknown class creates no window.
    EXPECT_EQ(CreateWindow("NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(MessageQueue, MessageOnlyWindowsAreNotTopLevel) {
    HWND hidden = makeWindow(HWND_MESSAGE);
    HWND top = makeWindow();
    auto tops = TopLevelWindows();
    EXPECT_NE(std::find(tops.begin(), tops.end(), top), tops.end());
    EXPECT_EQ(std::find(tops.begin(), tops.end(), hidden), tops.end());
    SetWindowText(top, "Finder");
    // Both the class lookup and the title match find the window, even with the class name in lower
    // case.
    EXPECT_EQ(FindWindow("ostestwindow", "Finder"), top);
    DestroyWindow(hidden);
    DestroyWindow(top);
}

TEST_F(MessageQueue, BadFiltersAndAFullQueue) {
    MSG m;
    HWND w = makeWindow();
    DestroyWindow(w);
    // A filter naming a destroyed window makes GetMessage return -1.
    EXPECT_EQ(GetMessage(&m, w, 0, 0), -1);
    HWND live = makeWindow();
    int posted = 0;
    while (PostMessage(live, WM_USER, 0, 0) && posted < 20000) ++posted;
    EXPECT_EQ(posted, 10000);
    // DoEvents takes all 10000 messages, after which the queue accepts posts again.
    EXPECT_EQ(DoEvents(), 10000);
    EXPECT_TRUE(PostMessage(live, WM_USER, 0, 0));
    DestroyWindow(live);
}

namespace {
// The procedure that was replaced, returned by SetWindowLongPtr with GWLP_WNDPROC, and called for
// every message.
WNDPROC previousProc = nullptr;
LRESULT subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Adds 1000 to the recording procedure's answer: 3 gives 7 there, then 1007.
    if (message == WM_USER + 50) return 1000 + CallWindowProc(previousProc, hwnd, message, wParam, lParam);
    return CallWindowProc(previousProc, hwnd, message, wParam, lParam);
}

// 0 lets creation succeed, 1 refuses it at WM_NCCREATE, and 2 refuses it at WM_CREATE.
int createAnswer = 0;
LRESULT refusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE && createAnswer == 1) return 0;
    if (message == WM_CREATE && createAnswer == 2) return -1;
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        // Stores the last argument to CreateWindow in the user data, which the test reads back as
        // &param.
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(MessageQueue, SubclassingThroughTheProcedureSlot) {
    HWND w = makeWindow();
    previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
    EXPECT_EQ(previousProc, &recordingProc);
    EXPECT_EQ(SendMessage(w, WM_USER + 50, 3, 0), 1007);
    DestroyWindow(w);
}

TEST_F(MessageQueue, CreationCanBeRefusedAndCarriesItsParameter) {
    WNDCLASS wc;
    wc.lpfnWndProc = refusingProc;
    wc.lpszClassName = "OsTestRefusing";
    RegisterClass(&wc);
    int param = 5;
    for (int answer : {1, 2}) {
        createAnswer = answer;
        // Both ways of refusing make CreateWindow return null.
        EXPECT_EQ(CreateWindow("OsTestRefusing", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &param), nullptr);
    }
    createAnswer = 0;
    HWND w = CreateWindow("OsTestRefusing", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &param);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&param));
    EXPECT_FALSE(UnregisterClass("OsTestRefusing", nullptr));  // still in use
    SendMessage(w, WM_CLOSE, 0, 0);  // the default answer destroys the window
    EXPECT_FALSE(IsWindow(w));
    // Once no window uses the class, it can be unregistered, and the name matches regardless of
    // case.
    EXPECT_TRUE(UnregisterClass("ostestrefusing", nullptr));
}

namespace {
// Counts its live instances through alive, so the test can see that the extension is destroyed
// with its window.
struct GuiData : WindowExtension {
    int* alive;
    explicit GuiData(int* a) : alive(a) { ++*alive; }
    ~GuiData() override { --*alive; }
};

struct RecordingBackend : GuiBackend {
    std::vector<std::string> events;
    // For the window made at (10, 20) with size 300 by 200 and title "Shown", this records
    // "created 10,200 Shown".
    void windowCreated(HWND, const CREATESTRUCT& cs) override {
        events.push_back("created " + std::to_string(cs.x) + "," + std::to_string(cs.cy) + " " + cs.lpszName);
    }
    void windowDestroyed(HWND) override { events.push_back("destroyed"); }
    // Claims only WM_USER+70 and answers 70; for any other message, false is returned.
    bool defaultProc(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override {
        if (message != WM_USER + 70) return false;
        result = 70;
        return true;
    }
    // TranslateMessage returns this answer, so it is true only for WM_KEYDOWN.
    bool translate(const MSG& m) override { return m.message == WM_KEYDOWN; }
};
}  // namespace

TEST_F(MessageQueue, AGuiBackendPlugsIn) {
    RecordingBackend backend;
    // The back-end lives on this stack frame, so it is unset before the test returns.
    SetGuiBackend(&backend);
    int alive = 0;
    HWND w = CreateWindowEx(0, testClass(), "Shown", WS_VISIBLE, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SetWindowExtension(w, std::make_shared<GuiData>(&alive)));
    EXPECT_EQ(alive, 1);
    EXPECT_NE(std::dynamic_pointer_cast<GuiData>(GetWindowExtension(w)), nullptr);
    EXPECT_EQ(SendMessage(w, WM_USER + 70, 0, 0), 70);  // DefWindowProc asks the back-end first
    MSG key{};
    key.hwnd = w;
    key.message = WM_KEYDOWN;
    EXPECT_TRUE(TranslateMessage(&key));
    key.message = WM_USER;
    EXPECT_FALSE(TranslateMessage(&key));
    // Painting: marked, taken as WM_PAINT, sent at once by UpdateWindow.
    InvalidateWindow(w);
    EXPECT_TRUE(IsPaintPending(w));
    UpdateWindow(w);
    EXPECT_FALSE(IsPaintPending(w));
    DestroyWindow(w);
    EXPECT_EQ(alive, 0);  // the extension went with the window
    SetGuiBackend(nullptr);
    EXPECT_EQ(backend.events, (std::vector<std::string>{"created 10,200 Shown", "destroyed"}));
    auto s = takeSeen();
    EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](const Seen& x) { return x.message == WM_PAINT; }));
}

TEST_F(MessageQueue, BroadcastPostsToEveryTopLevelWindow) {
    HWND a = makeWindow(), b = makeWindow();
    HWND child = makeWindow(a, WS_CHILD);
    HWND hidden = makeWindow(HWND_MESSAGE);
    // The broadcast goes to top-level windows only; the checks show that the child and the
    // message-only window got nothing.
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_USER + 9, 1, 2));
    std::vector<HWND> got;
    MSG m;
    while (PeekMessage(&m, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE)) got.push_back(m.hwnd);
    EXPECT_NE(std::find(got.begin(), got.end(), a), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), b), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), child), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), hidden), got.end());
    EXPECT_EQ(GetParent(child), a);
    EXPECT_EQ(ChildWindows(a), std::vector<HWND>{child});
    HWND owned = makeWindow(b);  // a parent without WS_CHILD is the owner
    EXPECT_EQ(GetOwnerWindow(owned), b);
    EXPECT_EQ(GetParent(owned), nullptr);
    DestroyWindow(b);
    // The owned window was destroyed along with its owner.
    EXPECT_FALSE(IsWindow(owned));
    for (HWND h : {a, hidden}) DestroyWindow(h);
}

TEST_F(MessageQueue, MsgWaitWakesForADueTimer) {
    // At a scale of 10000, the 1000000 ms period below is 100 ms of real time, and a 100 ms wait
    // is 0.01 ms.
    setClockScale(10000.0);
    HWND w = makeWindow();
    MSG m;
    // Makes the thread's queue before waiting on it.
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    SetTimer(w, 5, 1000000, nullptr);  // 100 ms of real time
    // The timer is not due within the short wait, so the result is a timeout.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_TIMER), WAIT_TIMEOUT);
    // An unbounded wait returns once the timer becomes due.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 5u);
    DestroyWindow(w);
}

TEST_F(MessageQueue, ATimerCanBeSetOnAnotherThreadsWindow) {
    setClockScale(50.0);
    std::atomic<HWND> w{nullptr};
    std::atomic<int> ticks{0};
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        w = makeWindow();
        SetEvent(ready);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0)
            if (m.message == WM_TIMER && ++ticks == 2) PostQuitMessage(0);
        DestroyWindow(w);
    });
    WaitForSingleObject(ready, INFINITE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the owner is waiting without a deadline now
    // Setting the timer from this thread wakes the owner's wait, and the owner then sees both
    // ticks. The id given is returned.
    EXPECT_EQ(SetTimer(w, 500, 100, nullptr), 500u);
    owner.join();
    EXPECT_EQ(ticks, 2);
    CloseHandle(ready);
}

TEST_F(MessageQueue, WaitMessageReturnsWhenSomethingArrives) {
    MSG m;
    // Makes the queue first, so that the poster's PostThreadMessage has a queue to reach.
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    DWORD me = GetCurrentThreadId();
    std::thread poster([me] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PostThreadMessage(me, WM_USER + 3, 0, 0);
    });
    EXPECT_TRUE(WaitMessage());
    poster.join();
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 3u);
}

namespace {
LRESULT throwingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Throws from inside the procedure, so the exception leaves through whichever call ran the
    // sent message on the owner thread.
    if (message == WM_USER + 80) throw std::runtime_error("procedure failed");
    return DefWindowProc(hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(MessageQueue, AnExceptionInASentMessageReleasesTheSender) {
    HWND w = windowOfClass("OsTestThrowing", throwingProc);
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        result = SendMessage(w, WM_USER + 80, 0, 0);
        returned = true;
    });
    bool thrown = false;
    MSG m;
    while (!returned) {
        try {
            // Waits at most 10 ms at a time so that the loop keeps checking returned; the
            // exception is thrown out of one of these calls.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    sender.join();
    EXPECT_TRUE(thrown);  // the exception reached the owner's pump
    // The sender was released with a result of 0.
    EXPECT_EQ(result, 0);
    DestroyWindow(w);
}

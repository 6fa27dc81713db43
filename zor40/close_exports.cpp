// Exports of closing, the hidden windows, the response thread, suspension and
// the connection-event callbacks.
#include <atomic>

#include "platform/os/clock.h"
#include "platform/os/socket.h"
#include "platform/os/timer.h"
#include "platform/runtime/codeblock.h"
#include "zor40/connection/connection_callbacks.h"
#include "zor40/session/connection_close.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/diag/info_thread.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/suspension.h"

namespace zor40 {
namespace {

// Retry timers get ids 500 + n, where n is the second argument of __SETRETRYTIMER, and fire every
// 5000 ms.
constexpr uint32_t kRetryTimerBase = 500;
constexpr uint32_t kRetryTimerPeriod = 5000;

// The ELAPTIME deadline in tick-count milliseconds. It is one value shared by every caller in the
// process and stays 0 until a call sets it.
std::atomic<uint32_t> elapDeadline{0};

// A window procedure called by name: (window, message, wParam, lParam).
template <class Proc>
rt::Usual callProc(Proc proc, rt::Args a) {
    // Arguments 2 and 3 are wParam and lParam; arguments 0 and 1 are the window and the message.
    const rt::Usual& w = rt::arg(a, 2);
    const rt::Usual& l = rt::arg(a, 3);
    // wParam and lParam may arrive either as pointer values or as numbers; both become a machine
    // word. The procedure's result is narrowed to int32 for the runtime.
    auto word = [](const rt::Usual& v) { return v.isPointer() ? uintptr_t(v.asPointer()) : uintptr_t(v.toInt64()); };
    return rt::Usual(int32_t(proc(static_cast<os::HWND>(ptrArg(a, 0)), os::UINT(numArg(a, 1)), os::WPARAM(word(w)),
                                  os::LPARAM(word(l)))));
}

}  // namespace

void registerCloseExports() {
    // ZOR_CLOSE and the two exports after it always answer NIL; closing is done by the session
    // functions.
    exportFn("ZOR_CLOSE", rt::Usual(), [](rt::Args a) {
        zorClose(handleArg(a, 0));
        return rt::Usual();
    });
    exportFn("ZOR_CLOSEALL", rt::Usual(), [](rt::Args) {
        zorCloseAll();
        return rt::Usual();
    });
    exportFn("__CLOSECONNECTIONS", rt::Usual(), [](rt::Args) {
        closeConnections();
        return rt::Usual();
    });
    exportFn("SHUTDOWN", rt::Usual(-1), [](rt::Args a) {
        // The socket number and the mode are passed straight to os::shutdown, and its result is
        // answered unchanged.
        return rt::Usual(os::shutdown(os::SOCKET(numArg(a, 0)), int(numArg(a, 1))));
    });
    // Each of these two exports answers whether registering the window class succeeded.
    exportFn("__REGISTERSOCKETWINDOW", rt::Usual(false), [](rt::Args) { return rt::Usual(registerSocketWindowClass()); });
    exportFn("__REGISTERNOTIFYWINDOW", rt::Usual(false), [](rt::Args) { return rt::Usual(registerNotifyWindowClass()); });
    exportFn("__CONNWNDPROC", rt::Usual(0), [](rt::Args a) { return callProc(connWndProc, a); });
    exportFn("__MAINWNDPROC", rt::Usual(0), [](rt::Args a) { return callProc(mainWndProc, a); });
    exportFn("__WAITINGFORRESPONSE", rt::Usual(false), [](rt::Args) { return rt::Usual(waitingForResponse()); });
    exportFn("ONPOWERCHANGEEVENT", rt::Usual(0), [](rt::Args a) { return rt::Usual(onPowerChangeEvent(u32Arg(a, 0))); });
    // kKeepSuspensionMode is the value numArg falls back to for the first argument.
    exportFn("__SETSUSPENSIONMODE", rt::Usual(0),
             [](rt::Args a) { return rt::Usual(setSuspendCount(int32_t(numArg(a, 0, kKeepSuspensionMode)))); });
    exportFn("ZOR_POSTPOWEREVENT", rt::Usual(0), [](rt::Args a) { return rt::Usual(postPowerEvent(u32Arg(a, 0))); });
    exportFn("ZOR_SETONLOSTCONNECTIONEVENT", rt::Usual(), [](rt::Args a) {
        setLostConnectionBlock(rt::arg(a, 0));
        return rt::Usual();
    });
    exportFn("ZOR_SETONRECOVERCONNECTIONEVENT", rt::Usual(), [](rt::Args a) {
        setRecoverConnectionBlock(rt::arg(a, 0));
        return rt::Usual();
    });
    exportFn("ZOR_SETONDROPPEDCONNECTIONEVENT", rt::Usual(), [](rt::Args a) {
        setDroppedConnectionBlock(rt::arg(a, 0));
        return rt::Usual();
    });
    exportFn("_RECONNFUNCTION", rt::Usual(false), [](rt::Args) { return rt::Usual(reconnFunction()); });
    exportFn("ELAPTIME", rt::Usual(false), [](rt::Args a) {
        uint32_t now = os::GetTickCount();
        // A nonzero argument restarts the deadline at now + ms; zero only tests the deadline
        // already set. Example: ELAPTIME(1000) at tick 5000 sets the deadline to 6000. The answer
        // is whether tickDiff between a fresh tick count and that deadline is positive.
        if (uint32_t ms = u32Arg(a, 0)) elapDeadline.store(now + ms);
        return rt::Usual(os::tickDiff(os::GetTickCount(), elapDeadline.load()) > 0);
    });
    exportFn("__SETRETRYTIMER", rt::Usual(0), [](rt::Args a) {
        ConnectionPtr c = resolve(handleArg(a, 0));
        // A stale or unknown handle answers 0 and creates no timer.
        if (!c) return rt::Usual(0);
        uint32_t id = kRetryTimerBase + u32Arg(a, 1);
        // The timer is set on the connection's socket window, whose handle is kept as an integer
        // in the record.
        return rt::Usual(int32_t(os::SetTimer(reinterpret_cast<os::HWND>(c->hSocketWnd.load()), id, kRetryTimerPeriod, nullptr)));
    });
    exportFn("__INFOTHREAD", rt::Usual(0), [](rt::Args) { return rt::Usual(int32_t(infoThread())); });
    // These three names answer NIL and do nothing. WAITFORSOCKETMESSAGE always answers 0, and
    // __RECOVERCONNECTION always answers FALSE.
    for (const char* name : {"SETINFOWINDOWCLASS", "ZORCONTINUENOTIFY", "ZOR_ASYNCCALLBACK"})
        exportFn(name, rt::Usual(), [](rt::Args) { return rt::Usual(); });
    exportFn("WAITFORSOCKETMESSAGE", rt::Usual(0), [](rt::Args) { return rt::Usual(0); });
    exportFn("__RECOVERCONNECTION", rt::Usual(false), [](rt::Args) { return rt::Usual(false); });

    exportFn("LAUNCHRSPTHREAD", rt::Usual::pointer(nullptr), [](rt::Args a) {
        // The response thread's handle is answered as a pointer value.
        return rt::Usual::pointer(reinterpret_cast<void*>(launchRspThread(handleArg(a, 0))));
    });
    exportFn("__SOCKETTHREAD", rt::Usual(0), [](rt::Args a) { return rt::Usual(int32_t(socketThread(handleArg(a, 0)))); });
    exportFn("__STOPSOCKETTHREAD", rt::Usual(false), [](rt::Args a) { return rt::Usual(stopSocketThread(handleArg(a, 0))); });
    exportFn("__SOCKETGET", rt::Usual(true),
             [](rt::Args a) { return rt::Usual(socketGet(handleArg(a, 0), logicArg(a, 1))); });
    exportFn("__SAFETIMEOUT", rt::Usual(true), [](rt::Args a) { return rt::Usual(safeTimeout(u32Arg(a, 0))); });
    exportFn("__POSTONRECOVER", rt::Usual(), [](rt::Args a) {
        // The block is a copy taken under the callbacks mutex, so it is evaluated outside that
        // lock.
        rt::Usual block = recoverConnectionBlock();
        // When no on-recover block is set, nothing is evaluated and NIL is answered. Otherwise the
        // block receives the connection handle and TRUE.
        if (!block.isBlock()) return rt::Usual();
        return rt::Eval(block, {rt::Usual::pointer(handleArg(a, 0)), rt::Usual(true)});
    });
}

}  // namespace zor40

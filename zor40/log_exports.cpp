/*
 * Registers the diagnostic, timing, memory copy, thread lock and error exports. The lock exports
 * map onto two process locks returned by thLock and thBLock, with lock, unlock and try_lock
 * exposed as separate calls, so the script must pair each lock with its unlock. Several
 * thread-switch names are registered as exports that do nothing.
 */
#include <cstring>
#include <thread>

#include "platform/os/clock.h"
#include "platform/runtime/memory.h"
#include "zor40/diag/client_log.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/session/startup.h"
#include "zor40/connection/thread_locks.h"
#include "zor40/diag/trace_out.h"
#include "zor40/diag/zor_error.h"

namespace zor40 {

void registerLogExports() {
    // XQOut names its caller, so it keeps no frame of its own.
    exportBare("XQOUT", [](rt::Args a) {
        xqOutValue(rt::arg(a, 0));
        return rt::Usual(0);
    });
    exportFn("WRITELOG", rt::Usual(0), [](rt::Args a) {
        writeLog(rt::arg(a, 0));
        return rt::Usual(0);
    });
    exportFn("DUMPSTACK", rt::Usual(""), [](rt::Args) { return rt::Usual(callStackLines()); });
    exportFn("GETCALLSTACKSTRING", rt::Usual(""), [](rt::Args) { return rt::Usual(callStackLines()); });
    // The count comes from timeGetTime, not from GetTickCount.
    exportFn("GETTICKCOUNT", rt::Usual(0), [](rt::Args) { return u32Value(os::timeGetTime()); });
    exportFn("MEMCOPYSTRING", rt::Usual(), [](rt::Args a) {
        void* dest = ptrArg(a, 0);
        // The dynamic-memory lock is held from before the source string is read until the copy
        // ends.
        rt::DynLockGuard lock;
        std::string_view src = rt::arg(a, 1).str();
        // Copies min(count, source length) bytes, with a negative count treated as 0: count 10
        // with "abc" copies 3. No terminating zero is written.
        size_t n = std::min<size_t>(size_t(std::max<long long>(numArg(a, 2), 0)), src.size());
        if (dest && n) std::memcpy(dest, src.data(), n);
        return rt::Usual();
    });
    exportFn("INITZORCLIENT", rt::Usual(), [](rt::Args) {
        initZorClient();
        return rt::Usual();
    });

    exportFn("THLOCKTHREAD", rt::Usual(), [](rt::Args) {
        // Blocks until thLock is free; THUNLOCKTHREAD releases it.
        thLock().lock();
        return rt::Usual();
    });
    exportFn("THUNLOCKTHREAD", rt::Usual(), [](rt::Args) {
        thLock().unlock();
        return rt::Usual();
    });
    exportFn("TRYLOCKTHREAD", rt::Usual(false), [](rt::Args) { return rt::Usual(thLock().try_lock()); });
    exportFn("THBGETLOCKTHREAD", rt::Usual(), [](rt::Args) {
        thBLock().lock();
        return rt::Usual();
    });
    exportFn("THBGETUNLOCKTHREAD", rt::Usual(), [](rt::Args) {
        thBLock().unlock();
        return rt::Usual();
    });
    exportFn("THBTRYLOCKTHREAD", rt::Usual(false), [](rt::Args) { return rt::Usual(thBLock().try_lock()); });
    // Kept for the table driver, which calls them around every server call: no effect.
    for (const char* name : {"LOCKTHREAD", "UNLOCKTHREAD", "DOLOCKTHREAD", "DOUNLOCKTHREAD"})
        exportFn(name, rt::Usual(), [](rt::Args) { return rt::Usual(); });
    // Answers 0 without touching any lock.
    exportFn("THDYNUNLOCK", rt::Usual(0), [](rt::Args) { return rt::Usual(0); });
    exportFn("ALLOWTHREADSWITCH", rt::Usual(), [](rt::Args) {
        // Sleeping 1 ms gives the processor to other threads.
        os::Sleep(1);
        return rt::Usual();
    });

    exportFn("ZORRAISEERROR", rt::Usual(), [](rt::Args a) {
        const rt::Usual& s = rt::arg(a, 0);
        // A first argument that is not a symbol becomes an empty symbol; the number at index 2 is
        // truncated to int.
        return zorRaiseError(s.isSymbol() ? s.asSymbol() : rt::Symbol(), textArg(a, 1), int(numArg(a, 2)));
    });
    exportFn("__DOERROR", rt::Usual(), [](rt::Args a) {
        const rt::Usual& s = rt::arg(a, 2);
        // Takes its arguments in a different order: number, text, then a symbol that may also be
        // given as text.
        return doError(int(numArg(a, 0)), textArg(a, 1), s.isSymbol() ? s.asSymbol() : rt::Symbol(textArg(a, 2)));
    });
}

}  // namespace zor40

/*
 * Checks the event, wait, thread, critical section and message-wait calls of the OS layer. The
 * tests cover manual and auto-reset events, waits on one or several handles, joins with a
 * time-out, recursive locking, and waking on posted messages. Time-out tests wrap themselves in
 * SyncScaledClock so that 30000 ms waits pass quickly on nowMs, and each test closes the handles
 * it creates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/message_queue.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "platform/os/window.h"

using namespace os;

namespace {
// Sets the clock scale for one test and puts it back to 1.0 in the destructor, so an early return
// from a failed ASSERT still restores real time for later tests.
struct SyncScaledClock {
    explicit SyncScaledClock(double f) { setClockScale(f); }
    ~SyncScaledClock() { setClockScale(1.0); }
};
}  // namespace

TEST(Sync, ManualAndAutoResetEvents) {
    HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoEv = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    // A manual-reset event stays signalled for every waiter until ResetEvent; an auto-reset event
    // created signalled is consumed by the first successful wait.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays signalled
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // taken by the first wait
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(autoEv));
    // After CloseHandle the handle is dead: waiting gives WAIT_FAILED, and SetEvent and a second
    // close return FALSE.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(manual));
    EXPECT_FALSE(CloseHandle(manual));
}

TEST(Sync, WaitForMultipleAnyAndAll) {
    HANDLE e[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr),
                   CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    SetEvent(e[2]);
    SetEvent(e[1]);
    // With e[1] and e[2] set, wait-any returns the lowest ready index, 1, and consumes the
    // auto-reset e[1], so the wait-all that follows finds e[1] clear and times out.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);  // lowest signalled index
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
    // A wait for all takes none of the auto-reset events until all are set.
    SetEvent(e[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
    // e[0] still being set proves the failed wait-all left it alone.
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_OBJECT_0);
    SetEvent(e[0]);
    SetEvent(e[1]);
    // Once all three are set, wait-all succeeds with WAIT_OBJECT_0, resetting the two auto-reset
    // events but not the manual e[2].
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e[2], 0), WAIT_OBJECT_0);
    for (HANDLE h : e) CloseHandle(h);
}

TEST(Sync, AnEventSetByAnotherThreadWakesTheWaiter) {
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SetEvent(ev);
    });
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
    t.join();
    CloseHandle(ev);
}

TEST(Sync, TimeoutsRunOnTheScaledClock) {
    SyncScaledClock scale(1000.0);
    HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    uint64_t start = nowMs();
    auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(ev, 30000), WAIT_TIMEOUT);
    // 30000 ms of scaled time must elapse on nowMs while less than 10 real seconds pass.
    EXPECT_GE(nowMs() - start, 30000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(10));
    CloseHandle(ev);
}

TEST(Sync, ThreadJoinWithATimeoutAndItsExitCode) {
    SyncScaledClock scale(1000.0);
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    std::atomic<DWORD> seenId{0};
    HANDLE t = CreateThread(
        [&]() -> DWORD {
            seenId = GetCurrentThreadId();
            WaitForSingleObject(release, INFINITE);
            return 17;
        },
        &tid);
    ASSERT_TRUE(t);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_TIMEOUT);  // bounded join of a running thread
    DWORD code = 0;
    // While the thread waits on release its exit code reads STILL_ACTIVE; after release it becomes
    // the lambda's return value, 17.
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 17u);
    // The id the thread saw from inside must match the one CreateThread stored in tid.
    EXPECT_EQ(seenId.load(), tid);
    CloseHandle(t);
    CloseHandle(release);
}

TEST(Sync, CriticalSectionsAreRecursiveAndExclusive) {
    CriticalSection cs;
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
    std::atomic<bool> otherGot{true};
    // Another thread's TryEnter fails while this thread holds the section twice, and it only
    // succeeds after two LeaveCriticalSection calls.
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs) != 0; }).join();
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs) != 0;
        if (otherGot) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(Sync, MsgWaitWakesForNewMessagesOnly) {
    HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    // An empty queue and an unset event time out. A posted WM_USER then wakes the wait with index
    // nCount, here WAIT_OBJECT_0 + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    PostMessage(nullptr, WM_USER, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    PeekMessage(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE);  // looks, takes nothing
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);  // not new any more
    SetEvent(ev);
    // With the event set, its index 0 is reported even though the posted message is still queued.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    // Drains the queue so the WM_USER posted above is not left on this thread.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    CloseHandle(ev);
}

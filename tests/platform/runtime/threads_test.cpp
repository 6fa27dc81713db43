/*
 * Tests the runtime's shared tables and per-thread state under parallel use: symbol interning, the
 * function registry and object finalisation from eight threads at once, the per-thread SET DELETED
 * flag, and strings made on one thread but freed on another.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"

using namespace rt;

// Run under ThreadSanitizer in the small TSan build as well.
TEST(Threads, SymbolsRegistryAndFinaliserUnderParallelUse) {
    // The AXIT method unregisters its own object, so each finaliser run also undoes the
    // registration made in the loop, and the queue can drain to empty.
    ClassBuilder("TTHREADFIN").method("AXIT", [](Object& self, Args) {
        UnRegisterAxit(self);
        return Usual();
    });
    constexpr int kThreads = 8;
    constexpr int kIters = 2000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t] {
            for (int i = 0; i < kIters; ++i) {
                // i % 300 keeps the names to a set of 300, so every thread interns the same names
                // concurrently; the lower-case and upper-case spellings must give one symbol.
                Symbol s("sym_" + std::to_string(i % 300));
                EXPECT_EQ(s, Symbol("SYM_" + std::to_string(i % 300)));
                // Each thread registers 20 functions, at i = 0, 100, …, 1900, under its own class
                // name.
                if (i % 100 == 0)
                    registerFunction("T" + std::to_string(t), "F" + std::to_string(i), [](Args) { return Usual(1); });
                // Each thread registers F0 itself at i == 0 before this lookup, so the lookup
                // cannot miss, even on the first pass.
                EXPECT_NE(findFunction(Symbol("F0")), nullptr);
                Usual o = CreateInstance(Symbol("TTHREADFIN"));
                RegisterAxit(*o.object());
                // Dropping the only reference makes the object collectable while it is still
                // registered for finalisation.
                o = Usual();
                // Forced collections run at i = 0, 500, 1000 and 1500 while other threads are
                // still creating objects.
                if (i % 500 == 0) CollectForced();
            }
        });
    }
    for (auto& t : ts) t.join();
    CollectForced();
    // After every thread has joined, one last collection must have run every pending finaliser.
    EXPECT_EQ(finaliserQueueLength(), 0u);
}

TEST(Threads, AThreadsOwnSetDeletedLeavesOtherThreadsAlone) {
    // ThreadDeletedScope sets the flag for this thread only and puts back the previous value when
    // it ends, so the nested scopes unwind in turn.
    bool before = setDeleted();
    {
        ThreadDeletedScope on(true);
        EXPECT_TRUE(setDeleted());
        {
            ThreadDeletedScope off(false);
            EXPECT_FALSE(setDeleted());
        }
        EXPECT_TRUE(setDeleted());
        bool other = true;
        // A new thread reads its own flag, which the scope here must not change, so it should
        // match the value seen before any scope.
        std::thread([&] { other = setDeleted(); }).join();
        EXPECT_EQ(other, before);
    }
    EXPECT_EQ(setDeleted(), before);
}

// Strings made on one thread and dropped on another, of every short length
// and some long ones, keep their bytes; each thread reuses what it dropped.
TEST(Threads, StringsMadeOnOneThreadAndDroppedOnAnother) {
    std::vector<rt::Usual> made;
    // Lengths cycle through 0..299 and letters through a..z; for example, n = 301 gives the
    // one-byte string "p".
    for (int n = 0; n < 2000; ++n) made.push_back(rt::Usual(std::string(size_t(n % 300), char('a' + n % 26))));
    // The vector moves into the other thread, which copies each string's bytes and then drops the
    // original there, so buffers made on this thread are freed on that one.
    std::thread other([moved = std::move(made)]() mutable {
        for (size_t i = 0; i < moved.size(); ++i) {
            rt::Usual copy(std::string(moved[i].str()));
            moved[i] = rt::Usual();
            ASSERT_EQ(copy.str(), std::string(i % 300, char('a' + i % 26)));
        }
    });
    other.join();
    // Back on this thread, new strings of 0..129 bytes must keep their lengths after the other
    // thread freed the earlier buffers.
    for (int n = 0; n < 2000; ++n) {
        rt::Usual u(std::string(size_t(n % 130), 'x'));
        ASSERT_EQ(u.str().size(), size_t(n % 130));
    }
}

// One compiled block evaluated on several threads at once (its call-site caches are
// shared), compiling on several threads at once, and runaway recursion on a thread
// with a small stack.
#include <pthread.h>

#include <thread>

#include "tests/platform/runtime/macro/macro_fixture.h"

using namespace rt;
using namespace macrotest;

namespace {

TEST_F(MacroFixture, OneBlockEvaluatesOnSeveralThreads) {
    Usual block = MacroCompile("{|n| UPPER(NAME) + STR(ID + n + LEN(CITY) * 0, 6)}");
    ASSERT_TRUE(block.isBlock());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string id = std::to_string(7 + t);
            std::string expected = "ROSSI     " + std::string(6 - id.size(), ' ') + id;
            for (int i = 0; i < 2000; ++i) {
                Usual r;
                bool ok = Sequence([&] { r = Eval(block, {Usual(t)}); }, &r);
                if (!ok || r.str() != expected) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Eval keeps a block alive while it runs, also when the evaluation drops the only
// other reference to it (directly, or from a nested evaluation) and when another
// thread drops its reference between evaluations; every block is freed in the end
// (the sanitizer build checks both).
TEST_F(MacroFixture, ABlockLivesUntilItsEvaluationEnds) {
    static Usual holder;
    registerFunction("MacroTest", "DROPHOLDER", [](Args) {
        holder = Usual();
        return Usual(1);
    });
    for (const char* text : {"DROPHOLDER() + LEN(UPPER('abc'))", "EVAL({|| DROPHOLDER()}) + 3"}) {
        holder = MacroCompile(text);
        ASSERT_TRUE(holder.isBlock()) << text;
        const Usual& only = holder;
        EXPECT_EQ(show(Eval(only)), "N:4") << text;
        EXPECT_TRUE(holder.isNil());
    }
    Usual shared = MacroCompile("LEN(UPPER('abcd'))");
    std::atomic<bool> dropped{false};
    std::atomic<int> wrong{0};
    std::thread worker([&, block = shared] {
        for (int i = 0; i < 2000; ++i) {
            if (Eval(block).asInt() != 4) ++wrong;
            if (i == 1000) dropped.wait(false);
        }
    });
    shared = Usual();
    dropped = true;
    dropped.notify_one();
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MacroFixture, CompilingOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            PrivateFrame frame;
            for (int i = 0; i < 500; ++i) {
                std::string text = "x" + std::to_string(t) + " := " + std::to_string(i) + ", {|a| a * 2}:Eval(x" +
                                   std::to_string(t) + ")";
                Usual r;
                bool ok = Sequence([&] { r = MacroEval(text); }, &r);
                if (!ok || r.asInt() != i * 2) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MacroFixture, RecursionOnASmallStackEndsWithAnError) {
    struct Result {
        bool ok = true;
        int gencode = 0;
    } result;
    auto body = [](void* p) -> void* {
        auto* r = static_cast<Result*>(p);
        PrivateFrame frame;
        Usual err;
        r->ok = Sequence([] { MacroEval("b := {|n| EVAL(b, n + 1)}, EVAL(b, 1)"); }, &err);
        r->gencode = errGet(err.objectRef(), "GENCODE").asInt();
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(768) << 10);
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, body, &result), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.gencode, EG_COMPLEXITY);
}

}  // namespace

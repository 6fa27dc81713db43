// The driver frame: RDDINIT and the per-area copy of the parent's table, the
// slots the driver fills, the no-op entry points, guarded calls, errors
// reported through the parent's Error method, and codeblock evaluation.
#include <atomic>
#include <thread>

#include "driver_fixture.h"
#include "platform/os/process.h"
#include "platform/runtime/registry.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

// Counts calls that reach the parent's SkipRaw stub.
int g_parentCalls = 0;
// Holds a copy of the last error handed to the parent's Error slot.
rdd::DbErrorInfo g_lastError;

int parentSysName(rdd::WorkArea*, std::string* out) {
    *out = "PARENT";
    return rdd::SUCCESS;
}
int otherSysName(rdd::WorkArea*, std::string* out) {
    *out = "OTHER";
    return rdd::SUCCESS;
}
int parentSkipRaw(rdd::WorkArea*, int32_t) {
    ++g_parentCalls;
    return rdd::SUCCESS;
}
// Answers FAILURE, which __SetRddError passes back to its caller.
int parentError(rdd::WorkArea*, rdd::DbErrorInfo* info, int32_t) {
    g_lastError = *info;
    return rdd::FAILURE;
}
// Stores the block's value in the area's result item, which __Eval reads.
int parentEval(rdd::WorkArea* a, const rt::Usual& block) {
    rdd::resultItem(a) = rt::Eval(block);
    return rdd::SUCCESS;
}

class Frame : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // No start-up: these tests need no server.
        driver().started = true;
        parent.set<rdd::Slot::SysName>(parentSysName);
        parent.set<rdd::Slot::SkipRaw>(parentSkipRaw);
        parent.set<rdd::Slot::Error>(parentError);
        parent.set<rdd::Slot::EvalBlock>(parentEval);
    }
    // The parent has four filled slots. Each test passes a copy of it to RDDINIT, which overwrites
    // that copy.
    rdd::MethodTable parent{};
    rdd::DbErrorInfo first, second;
};

TEST_F(Frame, RddInitKeepsACopyOfTheParentPerAreaAndFillsItsOwnSlots) {
    rdd::MethodTable table = parent;
    // RDDINIT fills the driver's own slots and leaves the slots it does not handle holding the
    // parent's methods. It also keeps a per-area copy of the table as it was passed in.
    ASSERT_EQ(RDDINIT(nullptr, &table, nullptr, 1, &first), rdd::SUCCESS);
    EXPECT_EQ(table.get<rdd::Slot::Open>(), &zorOpenTable);
    EXPECT_EQ(table.get<rdd::Slot::SysName>(), &zorSysName);
    EXPECT_EQ(table.get<rdd::Slot::Skip>(), &zorSkip);
    EXPECT_EQ(table.get<rdd::Slot::SkipRaw>(), &parentSkipRaw);  // a slot the driver leaves to its parent
    EXPECT_FALSE(table.filled(rdd::Slot::NewArea));
    ASSERT_NE(parentMethods(1), nullptr);
    EXPECT_EQ(parentMethods(1)->get<rdd::Slot::SysName>(), &parentSysName);
    const rdd::MethodTable* own = &driverMethodTable();

    rdd::MethodTable again = parent;
    again.set<rdd::Slot::SysName>(otherSysName);
    // Initialising the same area again refreshes the parent copy. The driver table stays the same
    // object and the first error info is kept.
    ASSERT_EQ(RDDINIT(nullptr, &again, nullptr, 1, &second), rdd::SUCCESS);
    EXPECT_EQ(parentMethods(1)->get<rdd::Slot::SysName>(), &otherSysName);  // refreshed
    EXPECT_EQ(&driverMethodTable(), own);
    EXPECT_EQ(driver().runtimeErrorInfo, &first);

    rdd::MethodTable last = parent;
    // Area numbers 1 to 1023 are accepted; 0 and 1024 fail and keep no copy.
    EXPECT_EQ(RDDINIT(nullptr, &last, nullptr, 1023, &first), rdd::SUCCESS);
    EXPECT_EQ(RDDINIT(nullptr, &last, nullptr, 0, &first), rdd::FAILURE);
    EXPECT_EQ(RDDINIT(nullptr, &last, nullptr, 1024, &first), rdd::FAILURE);
    EXPECT_EQ(parentMethods(0), nullptr);
    EXPECT_EQ(parentMethods(1024), nullptr);
    // The copies are dropped so that they do not leak into other tests.
    for (uint32_t n : {1u, 1023u}) dropParentMethods(n);
}

TEST(DriverLibrary, TheRuntimeLoadsItByName) {
    // Runs the LOAD_BY_NAME program and waits up to 60 s for it to exit with 0.
    int pid = os::startProcess({LOAD_BY_NAME});
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_EQ(os::waitProcess(pid, 60000, &code), os::WaitResult::Exited);
    EXPECT_EQ(code, 0);
}

TEST_F(Frame, TheEntryPointsDoNothing) {
    std::vector<rt::Usual> args{rt::Usual(1), rt::Usual(2), rt::Usual(3), rt::Usual(4)};
    size_t count = 0;
    // Each module function named RDD... or _RDDINFO, apart from the excluded ones, is called with
    // four arguments and must answer 0. The total pins the number of such entry points.
    for (rt::Symbol name : rt::moduleFunctions(kModule)) {
        std::string_view n = name.name();
        if (n.substr(0, 3) != "RDD" && n != "_RDDINFO") continue;
        if (n == "RDDERRORBLOCK" || n.substr(0, 15) == "RDDREMOTEOBJECT" || n == "RDDZORONCLOSE" ||
            n == "RDDDBCACHEREFRESH")
            continue;
        ++count;
        EXPECT_EQ(rt::CallFunction(name, rt::Args(args.data(), args.size())).toInt64(), 0) << n;
    }
    EXPECT_EQ(count, 92u);
}

TEST_F(Frame, GuardedCallsLogTheErrorAndEndTheirBody) {
    const rt::Usual before = rt::ErrorBlock();
    rt::Usual caught;
    bool reached = false;
    rt::ErrorInfo e;
    e.gencode = rt::EG_ARG;
    e.description = "inside the guard";
    // A raise inside the body ends it at once. The call answers false, hands the error object out
    // through `caught` and puts back the error block in force before. It also traces RDDERRORBLOCK
    // and logs the description.
    bool ok = guarded(
        [&] {
            rt::Raise(e);
            reached = true;
        },
        &caught);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(reached);
    EXPECT_TRUE(caught.isObject());
    EXPECT_TRUE(rt::ErrorBlock().block() == before.block()) << "the block in force before is back";
    EXPECT_TRUE(traces->contains("RDDERRORBLOCK"));
    EXPECT_NE(driverLog().find("inside the guard"), std::string::npos);
    // A body that does not raise answers true, and the caught-value argument may be left out.
    EXPECT_TRUE(guarded([] {}));
    // The error block in force afterwards is the test's again.
    size_t raised = raisedCount();
    // The fixture's own error block counts this raise, which shows it is in force again.
    rt::Raise(e);
    EXPECT_EQ(raisedCount(), raised + 1);
}

// Areas of two threads run guarded calls at the same time: each thread gets
// its own error block back after each of them.
TEST_F(Frame, GuardedCallsOfTwoThreadsPutBackEachTheirOwnErrorBlock) {
    std::atomic<int> wrong{0};
    // Each thread installs its own block and checks it after every nested guarded call. Any
    // mismatch means one thread restored the other's block.
    auto work = [&] {
        const rt::Usual mine(rt::makeBlock([](rt::Args) -> rt::Usual { return rt::Usual(); }, 1));
        rt::ErrorBlock(mine);
        for (int i = 0; i < 100000; ++i) {
            guarded([] { guarded([] {}); });
            if (rt::ErrorBlock().block() != mine.block()) ++wrong;
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Frame, ErrorsGoThroughTheParentsErrorMethod) {
    rdd::MethodTable table = parent;
    // The area number given to RDDINIT selects which parent copy __SetRddError and __DoError call.
    ASSERT_EQ(RDDINIT(nullptr, &table, nullptr, 3, &first), rdd::SUCCESS);
    rdd::WorkArea a{};
    a.uiArea = 3;
    rt::ErrorInfo e;
    e.gencode = rt::EG_OPEN;
    e.description = "no such table";
    e.filename = "X.DBF";
    e.funcSym = rt::Symbol("NEW");
    // The error object's code, description, file and function reach the parent's Error slot, whose
    // FAILURE is answered.
    EXPECT_EQ(__SetRddError(&a, rt::Usual(rt::makeError(e))), rdd::FAILURE);
    EXPECT_EQ(g_lastError.dwGenCode, rt::EG_OPEN);
    EXPECT_EQ(g_lastError.pszDescription, "no such table");
    EXPECT_EQ(g_lastError.pszFileName, "X.DBF");
    EXPECT_EQ(g_lastError.symFuncSym, rt::Symbol("NEW"));
    // The error info given to RDDINIT has its severity cleared, yet the parent receives ES_ERROR.
    first.dwSeverity = 0;
    __DoError(&a, 0);
    EXPECT_EQ(g_lastError.dwSeverity, rt::ES_ERROR);
    dropParentMethods(3);
}

TEST_F(Frame, EvalAnswersTheBlocksValueOrNil) {
    rdd::MethodTable table = parent;
    ASSERT_EQ(RDDINIT(nullptr, &table, nullptr, 4, &first), rdd::SUCCESS);
    rdd::WorkArea* a = rdd::areaRecord(4);
    // __Eval goes through the parent's EvalBlock slot and answers the block's value.
    EXPECT_EQ(__Eval(a, rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(41); }))).toInt64(), 41);
    rt::Usual failing(rt::makeBlock([](rt::Args) {
        rt::ErrorInfo e;
        e.gencode = rt::EG_ZERODIV;
        return rt::Raise(e);
    }));
    // A raising block makes __Eval answer NIL, and the raise is traced.
    EXPECT_TRUE(__Eval(a, failing).isNil());
    EXPECT_TRUE(traces->contains("RDDERRORBLOCK"));
    dropParentMethods(4);
}

}  // namespace

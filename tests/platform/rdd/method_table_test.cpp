// The method table, driver inheritance and loading by name: slot numbers, the
// chain "CAVODBF" -> "_DBFCDX" -> "DBFCDX", a stub child driver over the real
// parent with its per-area super table, and the additional-driver list.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/super_tables.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Slot numbers are fixed, and slotName maps a number back to its name. The list skips numbers such
// as 9, 10 and 13, which are not checked here.
TEST(MethodTable, SlotNumbersAreTheContract) {
    struct Case {
        Slot slot;
        int number;
        const char* name;
    } cases[] = {
        {Slot::Bof, 0, "Bof"},           {Slot::Eof, 1, "Eof"},           {Slot::Found, 2, "Found"},
        {Slot::GoBottom, 3, "GoBottom"}, {Slot::GoTo, 4, "GoTo"},         {Slot::GoToId, 5, "GoToId"},
        {Slot::GoTop, 6, "GoTop"},       {Slot::Seek, 7, "Seek"},         {Slot::Skip, 8, "Skip"},
        {Slot::AddField, 11, "AddField"}, {Slot::Append, 12, "Append"},  {Slot::DeleteRecord, 14, "DeleteRecord"},
        {Slot::Deleted, 15, "Deleted"},  {Slot::FieldCount, 16, "FieldCount"}, {Slot::FieldInfo, 18, "FieldInfo"},
        {Slot::FieldName, 19, "FieldName"}, {Slot::Flush, 20, "Flush"},  {Slot::GetRec, 21, "GetRec"},
        {Slot::GetValue, 22, "GetValue"}, {Slot::GoCold, 24, "GoCold"},  {Slot::GoHot, 25, "GoHot"},
        {Slot::PutRec, 26, "PutRec"},    {Slot::PutValue, 27, "PutValue"}, {Slot::Recall, 28, "Recall"},
        {Slot::Reccount, 29, "Reccount"}, {Slot::Recinfo, 30, "Recinfo"}, {Slot::Recno, 31, "Recno"},
        {Slot::Alias, 33, "Alias"},      {Slot::Close, 34, "Close"},      {Slot::Create, 35, "Create"},
        {Slot::Info, 36, "Info"},        {Slot::NewArea, 37, "NewArea"},  {Slot::Open, 38, "Open"},
        {Slot::Release, 39, "Release"},  {Slot::StructSize, 40, "StructSize"}, {Slot::SysName, 41, "SysName"},
        {Slot::DbEval, 42, "DbEval"},    {Slot::Pack, 43, "Pack"},        {Slot::Trans, 46, "Trans"},
        {Slot::TransRec, 47, "TransRec"}, {Slot::Zap, 48, "Zap"},         {Slot::ChildSync, 51, "ChildSync"},
        {Slot::SyncChildren, 52, "SyncChildren"}, {Slot::ClearRel, 53, "ClearRel"}, {Slot::ForceRel, 54, "ForceRel"},
        {Slot::RelEval, 56, "RelEval"},  {Slot::OrderListAdd, 59, "OrderListAdd"},
        {Slot::OrderListDelete, 60, "OrderListDelete"}, {Slot::OrderListFocus, 61, "OrderListFocus"},
        {Slot::OrderListRebuild, 62, "OrderListRebuild"}, {Slot::OrderCondition, 63, "OrderCondition"},
        {Slot::OrderCreate, 64, "OrderCreate"}, {Slot::OrderDestroy, 65, "OrderDestroy"},
        {Slot::OrderInfo, 66, "OrderInfo"}, {Slot::ClearFilter, 67, "ClearFilter"},
        {Slot::FilterText, 70, "FilterText"}, {Slot::SetFilter, 72, "SetFilter"}, {Slot::Compile, 75, "Compile"},
        {Slot::Error, 76, "Error"},      {Slot::EvalBlock, 77, "EvalBlock"}, {Slot::Lock, 80, "Lock"},
        {Slot::Unlock, 81, "Unlock"},    {Slot::GetValueFile, 85, "GetValueFile"},
        {Slot::PutValueFile, 87, "PutValueFile"}, {Slot::ReadDBHeader, 88, "ReadDBHeader"},
        {Slot::WriteDBHeader, 89, "WriteDBHeader"}, {Slot::WhoCares, 91, "WhoCares"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int(c.slot), c.number) << c.name;
        EXPECT_EQ(slotName(c.number), c.name);
    }
    // There are 92 slots, numbered 0..91, so number 92 has no name.
    EXPECT_EQ(kSlotCount, 92u);
    EXPECT_EQ(slotName(92), "");
}

// Two methods that do nothing but return a distinct number, so that a call shows which table's
// slot won.
int answerOne(WorkArea*) { return 1; }
int answerTwo(WorkArea*) { return 2; }

TEST(MethodTable, RddInheritTakesOwnSlotsOverTheParent) {
    MethodTable parent{}, own{}, target{};
    parent.set<Slot::GoTop>(answerOne);
    parent.set<Slot::GoBottom>(answerOne);
    own.set<Slot::GoBottom>(answerTwo);
    // The target ends up with the parent's slots plus every filled slot of own on top. GoTop comes
    // from the parent, GoBottom from own, and Flush is in neither, so calling it gives FAILURE.
    ASSERT_EQ(RddInherit(&target, &parent, &own, kSlotCount), SUCCESS);
    EXPECT_EQ(callMethod<Slot::GoTop>(target, nullptr), 1);
    EXPECT_EQ(callMethod<Slot::GoBottom>(target, nullptr), 2);
    EXPECT_EQ(callMethod<Slot::Flush>(target, nullptr), FAILURE) << "an empty slot fails";
    // In place: the target is its own parent.
    ASSERT_EQ(RddInherit(&parent, &parent, &own, kSlotCount), SUCCESS);
    EXPECT_EQ(callMethod<Slot::GoBottom>(parent, nullptr), 2);
    // A count above the 92 slots is refused, and so is a null target.
    EXPECT_EQ(RddInherit(&target, &parent, &own, 93), FAILURE);
    EXPECT_EQ(RddInherit(nullptr, &parent, &own, 92), FAILURE);
}

TEST(MethodTable, WorkAreaRecordIsPlainData) {
    EXPECT_TRUE(std::is_trivially_copyable_v<WorkArea>);
    EXPECT_GE(sizeof(WorkArea), 968u);
    // 32 bytes, the size of a field descriptor in the DBF header (see NewTableBytes).
    EXPECT_EQ(sizeof(FieldDesc), 32u);
    EXPECT_EQ(offsetof(WorkArea, uiArea), 0u);
}

// C is 7, D 2, L 8, and M and O both 33. N with no decimals and a width under 10 is 1; N of width
// 10 or more, or with decimals, is 3. An unknown type is 0.
TEST(MethodTable, ValueTypeCodes) {
    struct Case {
        char type;
        uint32_t len, dec, code;
    } cases[] = {{'C', 10, 0, 7},  {'N', 9, 0, 1}, {'N', 10, 0, 3}, {'N', 12, 2, 3}, {'N', 5, 1, 3},
                 {'D', 8, 0, 2},   {'L', 1, 0, 8}, {'M', 10, 0, 33}, {'O', 10, 0, 33}, {'X', 3, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(valueTypeOf(c.type, c.len, c.dec), c.code) << c.type << c.len << "," << c.dec;
}

// driverChain lists the layers base first. Case and an ".rdd" ending do not matter, and a name
// with ".RDD" loads the same init function as the bare name. An unknown name gives a null init and
// an empty chain.
TEST(DriverRegistry, BuiltinChainAndFileNames) {
    EXPECT_EQ(driverChain("DBFCDX"), (std::vector<std::string>{"CAVODBF", "_DBFCDX", "DBFCDX"}));
    EXPECT_EQ(driverChain("dbfcdx.rdd"), (std::vector<std::string>{"CAVODBF", "_DBFCDX", "DBFCDX"}));
    EXPECT_EQ(driverChain("CAVODBF"), (std::vector<std::string>{"CAVODBF"}));
    for (const char* name : {"CAVODBF", "_DBFCDX", "DBFCDX"}) {
        RddInitFn byName = loadDriver(name);
        ASSERT_NE(byName, nullptr) << name;
        EXPECT_EQ(loadDriver(std::string(name) + ".RDD"), byName) << name;
    }
    EXPECT_EQ(loadDriver("NOSUCHDRIVER"), nullptr);
    EXPECT_EQ(loadDriver("NOSUCHDRIVER.RDD"), nullptr);
    EXPECT_TRUE(driverChain("NOSUCHDRIVER").empty());
}

TEST(DriverRegistry, ALibraryBesideTheProgramIsLoadedByNameOnce) {
    // The library beside the program is found by name. Asking again without the ending returns the
    // same init, so it is loaded only once.
    RddInitFn init = loadDriver("ztmodule.rdd");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(loadDriver("ZTMODULE"), init);
    MethodTable t{};
    DbErrorInfo err;
    // The module's init only overlays SysName on the table it is given, so the base methods must
    // be in place first; 7 is just an area number.
    ASSERT_EQ(baseRddInit(nullptr, &t, nullptr, 7, &err), SUCCESS);
    ASSERT_EQ(init(nullptr, &t, nullptr, 7, &err), SUCCESS);
    std::string name;
    ASSERT_EQ(callMethod<Slot::SysName>(t, nullptr, &name), SUCCESS);
    EXPECT_EQ(name, "ZTMODULE");
    EXPECT_EQ(driverChain("ZTMODULE"), std::vector<std::string>{"ZTMODULE"});
}

// baseRddInit fills slots 0..90 and leaves 91 (WhoCares) empty. The CAVODBF layer then fills it,
// which SelfParenting uses as a sign that parents are already installed.
TEST(DriverRegistry, BaseLeavesSlot91EmptyAndTheDbfLayerFillsIt) {
    MethodTable t{};
    DbErrorInfo err;
    ASSERT_EQ(baseRddInit(nullptr, &t, nullptr, 7, &err), SUCCESS);
    EXPECT_FALSE(t.filled(Slot::WhoCares));
    for (int s = 0; s < 91; ++s) EXPECT_TRUE(t.slots[s] != nullptr) << slotName(s);
    ASSERT_EQ(loadDriver("CAVODBF.RDD")(nullptr, &t, nullptr, 7, &err), SUCCESS);
    EXPECT_TRUE(t.filled(Slot::WhoCares));
    EXPECT_EQ(baseRddInit(nullptr, &t, nullptr, 0, &err), FAILURE) << "area 0 does not exist";
    // Area number 1024 is refused as well.
    EXPECT_EQ(baseRddInit(nullptr, &t, nullptr, 1024, &err), FAILURE);
}

// A stub child driver over "CAVODBF": its own SysName and a GoCold that counts
// and calls the parent through its per-area super table.
struct Stub {
    // One copy of the parent table for each area number, taken by capture before the stub overlays
    // its own slots.
    static inline SuperTables parents;
    // Counts how often the static own table below is built. SetUp never resets it, because that
    // table lives for the whole process.
    static inline int ownBuilds = 0;
    static inline int coldCalls = 0;
    static int sysName(WorkArea*, std::string* out) {
        *out = "STUB";
        return SUCCESS;
    }
    static int goCold(WorkArea* a) {
        ++coldCalls;
        // Calls the parent's GoCold through this area's captured copy, not through the area's
        // table, which holds this very function.
        return parents.call<Slot::GoCold>(a);
    }
    static int init(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
        // The capture must come before RddInherit. Afterwards the table holds Stub::goCold, and
        // the captured copy would call itself without end.
        if (parents.capture(area, *table) != SUCCESS) return FAILURE;
        static const MethodTable own = [] {
            ++ownBuilds;
            MethodTable t{};
            t.set<Slot::SysName>(sysName);
            t.set<Slot::GoCold>(goCold);
            return t;
        }();
        return RddInherit(table, table, &own, kSlotCount);
    }
};

// A driver that installs its parents itself when the table it is handed has
// none yet (slot 91 empty), and only then.
struct SelfParenting {
    // Counts parent inits that this driver ran itself: 0 when stacked on DBFCDX, 3 when opened
    // alone.
    static inline int parentInits = 0;
    static int sysName(WorkArea*, std::string* out) {
        *out = "SELFPAR";
        return SUCCESS;
    }
    static int init(void* a1, MethodTable* table, void* a3, uint32_t area, DbErrorInfo* err) {
        if (!table->filled(Slot::WhoCares)) {
            for (const char* file : {"CAVODBF.RDD", "_DBFCDX.RDD", "DBFCDX.RDD"}) {
                RddInitFn parent = loadDriver(file);
                // The parents run base first, each on the same table. Any missing or failing
                // parent fails the whole init.
                if (!parent || parent(a1, table, a3, area, err) != SUCCESS) return FAILURE;
                ++parentInits;
            }
        }
        MethodTable own{};
        own.set<Slot::SysName>(sysName);
        return RddInherit(table, table, &own, kSlotCount);
    }
};

// The fixture registers STUBRDD with CAVODBF as parent and SELFPAR with none. It resets the
// counters and creates t.dbf with CAVODBF.
class Drivers : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        registerDriver("STUBRDD", Stub::init, "CAVODBF");
        registerDriver("SELFPAR", SelfParenting::init);
        Stub::coldCalls = 0;
        SelfParenting::parentInits = 0;
        ASSERT_TRUE(DbCreate(dir / "t.dbf", rddtest::structure({{"NAME", "C", 10, 0}, {"QTY", "N", 5, 0}}), "CAVODBF"));
    }
    // 41 is the SysName slot number, so this returns the name of the top layer of the current
    // area.
    std::string sysName() { return DbInfo(41).string(); }
};

TEST_F(Drivers, StubChildInheritsTheRealParent) {
    ASSERT_TRUE(DbUseArea(true, "STUBRDD", dir / "t.dbf", "A", false));
    EXPECT_EQ(DbInfo(41).string(), "STUB");
    ASSERT_TRUE(DbAppend());
    // The DBF layer goes cold through the area's table: the stub sees it.
    int before = Stub::coldCalls;
    FieldPut(1, rt::Usual("abc"));
    ASSERT_TRUE(DbCommit());
    // At least one GoCold went through the stub, showing that the DBF layer calls it through the
    // area's table.
    EXPECT_GT(Stub::coldCalls, before);
    EXPECT_EQ(FieldGet(1).string(), "abc       ");
    EXPECT_EQ(RecCount(), 1u);
}

// Two areas each get their own copy of the parent table, with different addresses but the same
// GoCold. A later init for area `first` replaces only that area's copy; the handed table gets the
// stub's GoCold, and the own table is not built again.
TEST_F(Drivers, SuperTablePerAreaAndASecondInitRefreshesOnlyTheParentCopy) {
    ASSERT_TRUE(DbUseArea(true, "STUBRDD", dir / "t.dbf", "A", true));
    uint32_t first = Select();
    ASSERT_TRUE(DbUseArea(true, "STUBRDD", dir / "t.dbf", "B", true));
    uint32_t second = Select();
    const MethodTable* p1 = Stub::parents.of(first);
    const MethodTable* p2 = Stub::parents.of(second);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p1, p2);
    // The copies hold the parent's methods, not the stub's.
    EXPECT_NE(p1->get<Slot::GoCold>(), &Stub::goCold);
    EXPECT_EQ(p1->get<Slot::GoCold>(), p2->get<Slot::GoCold>());
    EXPECT_EQ(Stub::ownBuilds, 1);

    MethodTable handed{};
    // answerTwo stands in the GoCold slot only as a value to compare; nothing here calls it
    // through that type.
    handed.set<Slot::GoCold>(reinterpret_cast<SlotFn<Slot::GoCold>>(answerTwo));
    ASSERT_EQ(Stub::init(nullptr, &handed, nullptr, first, nullptr), SUCCESS);
    EXPECT_EQ(Stub::parents.of(first)->get<Slot::GoCold>(), reinterpret_cast<SlotFn<Slot::GoCold>>(answerTwo));
    EXPECT_EQ(handed.get<Slot::GoCold>(), &Stub::goCold);
    EXPECT_EQ(Stub::ownBuilds, 1) << "the driver's own table is built once";
    EXPECT_NE(Stub::parents.of(second)->get<Slot::GoCold>(), reinterpret_cast<SlotFn<Slot::GoCold>>(answerTwo));
}

TEST_F(Drivers, AdditionalDriverSeesItsParentsAlready) {
    UseAreaArgs args;
    args.newArea = true;
    args.driver = "DBFCDX";
    args.file = dir / "t.dbf";
    args.additional = {"SELFPAR"};
    ASSERT_TRUE(DbUseArea(args));
    EXPECT_EQ(sysName(), "SELFPAR");
    // Stacked on DBFCDX, the handed table already has slot 91 filled, so SelfParenting loads no
    // parents. The area's driver list is the chain plus the extra driver.
    EXPECT_EQ(SelfParenting::parentInits, 0);
    EXPECT_EQ(areaState(Select())->drivers, (std::vector<std::string>{"CAVODBF", "_DBFCDX", "DBFCDX", "SELFPAR"}));
}

TEST_F(Drivers, DriverAloneInstallsItsParentsItself) {
    // Opened alone, its table has no slot 91 yet, so all three parents run first, and the table
    // still works for append and field access.
    ASSERT_TRUE(DbUseArea(true, "SELFPAR", dir / "t.dbf", "S", false));
    EXPECT_EQ(SelfParenting::parentInits, 3);
    EXPECT_EQ(sysName(), "SELFPAR");
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual(42));
    EXPECT_EQ(FieldGet(2).toInt64(), 42);
}

TEST_F(Drivers, UnknownDriverFailsTheOpen) {
    UseAreaArgs args;
    args.newArea = true;
    args.driver = "NOSUCHDRIVER";
    args.file = dir / "t.dbf";
    EXPECT_FALSE(TryDbUseArea(args));
    // A failed open leaves no table in use in the selected area.
    EXPECT_FALSE(Used());
}

// A layer whose GoCold fails by raising, as a full disk would.
struct FailingCold {
    static inline SuperTables parents;
    static int goCold(WorkArea* a) {
        // A record that is not hot goes cold through the parent; a hot one raises a write error
        // instead.
        if (!a->fHot) return parents.call<Slot::GoCold>(a);
        return raiseRddError(a, {rt::EG_WRITE, EDB_WRITE, "Write error", {}, "GOCOLD"});
    }
    static int init(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
        parents.capture(area, *table);
        MethodTable own{};
        own.set<Slot::GoCold>(goCold);
        return RddInherit(table, table, &own, kSlotCount);
    }
};

TEST_F(Drivers, ABreakOutOfCloseStillClosesTheArea) {
    registerDriver("FAILCOLD", FailingCold::init, "CAVODBF");
    ASSERT_TRUE(DbUseArea(true, "FAILCOLD", dir / "t.dbf", "F", false));
    ASSERT_TRUE(DbAppend());
    // After FieldPut the record is hot, so the GoCold that close runs will raise.
    FieldPut(1, rt::Usual("x"));
    rt::Usual caught;
    // Sequence returns false when the block breaks out, and hands the raised error object back in
    // caught.
    EXPECT_FALSE(rt::Sequence([&] { DbCloseArea(); }, &caught));
    EXPECT_TRUE(caught.isObject());
    EXPECT_FALSE(Used());
    // Opening t.dbf exclusively again only works if the failed close really closed the table's
    // files.
    EXPECT_TRUE(DbUseArea(true, "DBFCDX", dir / "t.dbf", "AGAIN", false)) << "the files were closed";
}

// A layer whose GetValue upper-cases text: the macro compiler's field reads and
// filters go through it.
struct UpperValues {
    static inline SuperTables parents;
    static int getValue(WorkArea* a, uint32_t i, rt::Usual* r) {
        // The parent fills r first; only string results are upper-cased, and the parent's return
        // code is passed on unchanged.
        int res = parents.call<Slot::GetValue>(a, i, r);
        if (r->isString()) *r = rt::Usual(rt::upper(r->str()));
        return res;
    }
    static int init(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
        parents.capture(area, *table);
        MethodTable own{};
        own.set<Slot::GetValue>(getValue);
        return RddInherit(table, table, &own, kSlotCount);
    }
};

TEST_F(Drivers, FieldAccessOfExpressionsGoesThroughGetValue) {
    registerDriver("UPPERRDD", UpperValues::init, "CAVODBF");
    ASSERT_TRUE(DbUseArea(true, "UPPERRDD", dir / "t.dbf", "U", false));
    for (const char* name : {"anna", "bruno", "carla"}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(name));
    }
    // The current record is the last one appended, carla. The macro's field read goes through
    // GetValue, so it gives the upper-cased text padded to 10.
    EXPECT_EQ(rt::MacroEval("NAME").string(), "CARLA     ");
    EXPECT_EQ(rt::MacroEval("U->NAME").string(), "CARLA     ");
    // The filter matches only because NAME is read upper-cased; the table stores lowercase, so
    // only record 2 passes, and skipping past it reaches Eof.
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("NAME = 'BRUNO'")));
    ASSERT_TRUE(DbGoTop());
    EXPECT_EQ(RecNo(), 2u);
    ASSERT_TRUE(DbSkip(1));
    EXPECT_TRUE(Eof());
}

}  // namespace

// The driver frame: RDDINIT and the method table, loading by driver name, the
// exported helpers of the frame and the utilities the driver carries.
#include <cstring>

#include "driver_test_support.h"
#include "lumcdx/common/driver_utilities.h"
#include "lumcdx/driver/driver.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/paths.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/runtime/registry.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;
using rdd::MethodTable;
using rdd::Slot;

// Every slot index is checked against the list, so both an extra filled slot and a missing one
// fail with the slot's name; the count of filled slots must also come to the 25 listed.
TEST(DriverFrame, OwnTableHoldsTheTwentyFiveMethodsInTheirSlots) {
    const MethodTable& own = ownMethods();
    const std::vector<int> slots = {8,  12, 14, 15, 21, 22, 24, 26, 27, 28, 29, 30, 34,
                                    35, 36, 38, 39, 41, 43, 48, 59, 61, 80, 81, 89};
    int filled = 0;
    for (uint32_t s = 0; s < rdd::kSlotCount; ++s) {
        bool expected = std::find(slots.begin(), slots.end(), int(s)) != slots.end();
        EXPECT_EQ(own.slots[s] != nullptr, expected) << rdd::slotName(int(s));
        filled += own.slots[s] != nullptr;
    }
    EXPECT_EQ(filled, 25);
    // Two slots are matched to the driver's own functions, not merely checked for being non-null.
    EXPECT_EQ(own.get<Slot::GetValue>(), &lumGetValue);
    EXPECT_EQ(own.get<Slot::WriteDBHeader>(), &lumWriteDBHeader);
}

TEST(DriverFrame, InstallsItsParentsOnlyWhenTheHandedTableHasNone) {
    rdd::DbErrorInfo err;
    MethodTable bare{};
    // Area 900 is used throughout. After RDDINIT, the super table for that area holds the parents,
    // while the handed table gets the driver's GetValue and keeps inherited slots such as PackRec.
    ASSERT_EQ(rdd::baseRddInit(nullptr, &bare, nullptr, 900, &err), rdd::SUCCESS);
    ASSERT_EQ(RDDINIT(nullptr, &bare, nullptr, 900, &err), rdd::SUCCESS);
    // The parents filled the copy that the area's methods call.
    const MethodTable* parents = superTable(900);
    ASSERT_NE(parents, nullptr);
    EXPECT_TRUE(parents->filled(Slot::WhoCares));
    EXPECT_NE(parents->get<Slot::GetValue>(), &lumGetValue);
    EXPECT_EQ(bare.get<Slot::GetValue>(), &lumGetValue);
    EXPECT_TRUE(bare.filled(Slot::PackRec)) << "inherited from the parents";
    ASSERT_NE(lumArea(900u), nullptr);

    // A filled table is copied as it is.
    MethodTable handed = *parents;
    // The unary plus turns the capture-less lambda into a plain function pointer that can be cast
    // to the slot's type; only its address is compared, never its result.
    auto marker = reinterpret_cast<rdd::SlotFn<Slot::PackRec>>(+[](rdd::WorkArea*, uint32_t, bool*) { return 7; });
    handed.set<Slot::PackRec>(marker);
    // A table that is already filled becomes the super table unchanged, so the marker appears
    // there, and the handed table still holds it in PackRec.
    ASSERT_EQ(RDDINIT(nullptr, &handed, nullptr, 900, &err), rdd::SUCCESS);
    EXPECT_EQ(superTable(900)->get<Slot::PackRec>(), marker);
    EXPECT_EQ(handed.get<Slot::PackRec>(), marker);
    EXPECT_NE(lumArea(900u), nullptr);
    // Area 900's state and super table are dropped by hand, because no area was opened that could
    // release them.
    dropLumArea(900);
    dropSuperTable(900);
}

TEST(DriverFrame, AreasOutsideTheTableFail) {
    rdd::DbErrorInfo err;
    MethodTable t{};
    // Area numbers 0 and 1024 both fail, and so does a null method table.
    EXPECT_EQ(RDDINIT(nullptr, &t, nullptr, 0, &err), rdd::FAILURE);
    EXPECT_EQ(RDDINIT(nullptr, &t, nullptr, 1024, &err), rdd::FAILURE);
    EXPECT_EQ(RDDINIT(nullptr, nullptr, nullptr, 5, &err), rdd::FAILURE);
}

TEST(DriverFrame, SysNameWithAndWithoutBuffer) {
    std::string name;
    // A null buffer still succeeds; the name is written only when a buffer is given.
    EXPECT_EQ(lumSysName(nullptr, &name), rdd::SUCCESS);
    EXPECT_EQ(name, "LUMCDX");
    EXPECT_EQ(lumSysName(nullptr, nullptr), rdd::SUCCESS);
}

class DriverByName : public LumTest {};

TEST_F(DriverByName, OpensAsMainDriverAndAsAdditionalDriver) {
    // The driver loads under its name with the ".RDD" suffix.
    EXPECT_NE(rdd::loadDriver("LUMCDX.RDD"), nullptr);
    createAndOpen(path("T.DBF"), structure({{"NAME", "C", 10, 0}}));
    EXPECT_EQ(rdd::DbInfo(41).string(), "LUMCDX");
    rdd::DbCloseAll();

    rdd::UseAreaArgs args;
    args.newArea = true;
    // Opened through DBFCDX with LUMCDX as an additional driver, the area's driver list shows the
    // parents first and LUMCDX last, and DbInfo(41) reports LUMCDX in both ways of opening.
    args.driver = "DBFCDX";
    args.additional = {"LUMCDX"};
    args.file = path("T.DBF");
    args.shared = false;
    ASSERT_TRUE(rdd::DbUseArea(args));
    EXPECT_EQ(rdd::DbInfo(41).string(), "LUMCDX");
    EXPECT_EQ(rdd::areaState(rdd::currentAreaNumber())->drivers,
              (std::vector<std::string>{"CAVODBF", "_DBFCDX", "DBFCDX", "LUMCDX"}));
    EXPECT_NE(state(), nullptr);
    rdd::DbCloseArea();
    // Closing the area releases the driver's state, so a lookup by the same number finds none.
    EXPECT_EQ(lumArea(rdd::currentAreaNumber()), nullptr) << "released with the area";
}

TEST(DriverExports, PlaceholdersAnswerZeroAndTheHelpersAreReachedByName) {
    // Each of these four exports, called with no arguments, answers 0.
    for (const char* name : {"RDDSkip", "RDDAppend", "RDDEXIT", "_RDDINFO"}) {
        const rt::FunctionEntry* e = rt::findFunction("LUMCDX", rt::Symbol(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->fn({}).asInt(), 0) << name;
    }
    // StripPath keeps the folder with its trailing separator and turns forward slashes into
    // backslashes; HexEncodeBin writes each byte as two hex digits.
    EXPECT_EQ(rt::CallFunction("StripPath", {rt::Usual("c:/data/x.dbf")}).string(), "c:\\data\\");
    EXPECT_EQ(rt::CallFunction("HexEncodeBin", {rt::Usual("AB")}).string(), "4142");
}

TEST(DriverHelpers, PathsTable) {
    struct Case {
        const char* path;
        const char* dir;
        const char* file;
    } cases[] = {
        {"X.DBF", "X.DBF", "X.DBF"},
        {"C:\\DATA\\X.DBF", "C:\\DATA\\", "X.DBF"},
        {"c:/data/sub/x.dbf", "c:\\data\\sub\\", "x.dbf"},
        {"\\\\HOST\\SHARE\\", "\\\\HOST\\SHARE\\", ""},
        {"", "", ""},
    };
    // A bare name comes back whole from StripPath, a path ending in a separator gives an empty
    // file name, and empty input gives empty results for both.
    for (const auto& c : cases) {
        EXPECT_EQ(StripPath(c.path), c.dir) << c.path;
        EXPECT_EQ(StripFileName(c.path), c.file) << c.path;
    }
}

class GetStringTest : public LumTest {};

TEST_F(GetStringTest, ValuesTrimmedAndDefaults) {
    // Values are trimmed, and section and key names match regardless of case.
    rddtest::writeFile(path("s.ini"), "[MAIN]\r\nRecycleDeleted=  2  \r\nEmpty=\r\n");
    const std::string ini = path("s.ini");
    EXPECT_EQ(GetString(ini, "MAIN", "RecycleDeleted", rt::Usual("0")), "2");
    EXPECT_EQ(GetString(ini, "main", "recycledeleted"), "2");
    // A default is trimmed like a value, so " 7 " gives "7"; without a default, a missing key
    // gives an empty string.
    EXPECT_EQ(GetString(ini, "MAIN", "Missing", rt::Usual(" 7 ")), "7");
    EXPECT_EQ(GetString(ini, "MAIN", "Missing"), "");
    EXPECT_EQ(GetString(ini, "NOSECTION", "Missing", rt::Usual("d")), "d");
    // A missing settings file gives the default.
    EXPECT_EQ(GetString(path("none.ini"), "MAIN", "RecycleDeleted", rt::Usual("0")), "0");
    // A key that is present but empty wins over the default.
    EXPECT_EQ(GetString(ini, "MAIN", "Empty", rt::Usual("x")), "");
}

TEST(DriverUtilities, ByteOrderAndGuids) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    // IBin2Dw reads the bytes big-endian, so 01 02 03 04 gives 0x01020304.
    EXPECT_EQ(lumcdx::IBin2Dw(bytes), 0x01020304u);
    uint32_t v = 0x11223344u;
    // InvertDword reverses the bytes in place and returns the result, so a second call restores
    // the value.
    EXPECT_EQ(lumcdx::InvertDword(&v), 0x44332211u);
    EXPECT_EQ(lumcdx::InvertDword(&v), 0x11223344u);
    std::string guid = lumcdx::GetGUID();
    // A GUID is 32 upper-case hex digits without separators, and two calls give different values.
    ASSERT_EQ(guid.size(), 32u);
    EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(lumcdx::GetGUID(), guid);
}

TEST(DriverUtilities, ErrorBlockBreaksWithTheError) {
    rt::Usual caught;
    // rt::Sequence returns false when the block breaks out, passing the value of the break through
    // caught; RddErrorBlock breaks with the value it was given.
    bool finished = rt::Sequence([] { lumcdx::RddErrorBlock(rt::Usual("")); }, &caught);
    EXPECT_FALSE(finished);
    EXPECT_EQ(caught.string(), "");
}

}  // namespace
}  // namespace lumtest

// Opening, creating, closing and releasing remote tables: the field list and
// value kinds of every field type on both init paths, the names, paths and
// aliases an open sends, create then open, the #CLOSE at close, and the release
// of the table object with the connection's next call.
#include <filesystem>

#include "driver_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/settings.h"
#include "zor40/objects/release_queue.h"
#include "zor40/wire/table_format.h"

namespace {

namespace fs = std::filesystem;
namespace tf = zor40::table;
using zct::DriverTest;
using zct::sym;
using namespace zorcdx;

// Opens remote tables and checks what each creation request carried.
class OpenClose : public DriverTest {
protected:
    // The arguments of the last {#NEW, #RDDSERVER2, ...} request.
    rt::Array lastCreation() {
        auto list = recorded("NEW", "RDDSERVER2");
        if (list.empty()) return {};
        rt::Array args;
        // Skips the command's first two elements, so index 0 is the first creation argument, as
        // the tf::kCreate* indexes expect. With no creation recorded, the result is an empty
        // array.
        for (size_t i = 2; i < list.back().command.size(); ++i) args.push_back(list.back().command[i]);
        return args;
    }
};

// The parameter is options.initValuesOnCreate: true has the init values come with the creation,
// and false fetches them with a separate _GETINITVALUES.
class InitPath : public OpenClose, public ::testing::WithParamInterface<bool> {};

TEST_P(InitPath, TheFieldListGivesEveryTypeItsValueKind) {
    options.initValuesOnCreate = GetParam();
    connect();
    rdd::WorkArea* a = openRemote("TYPES");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    struct Field {
        const char* name;
        char type;
        uint32_t len, dec, kind, offset;
    };
    // Each offset is the previous one plus the previous length, starting at 1. For example, CHR at
    // 1 is 20 long, so CHR1 starts at 21.
    const Field expected[] = {
        {"CHR", 'C', 20, 0, rdd::VT_STRING, 1},   {"CHR1", 'C', 1, 0, rdd::VT_STRING, 21},
        {"LONGC", 'C', 254, 0, rdd::VT_STRING, 22}, {"STAMP", 'C', 8, 0, rdd::VT_STRING, 276},
        {"NUM", 'N', 10, 0, rdd::VT_FLOAT, 284},   {"NUMDEC", 'N', 10, 3, rdd::VT_FLOAT, 294},
        {"TINY", 'N', 1, 0, rdd::VT_LONG, 304},    {"BIG", 'N', 20, 4, rdd::VT_FLOAT, 305},
        {"DAT", 'D', 8, 0, rdd::VT_DATE, 325},     {"LOG", 'L', 1, 0, rdd::VT_LOGIC, 333},
        {"MEMO", 'M', 10, 0, rdd::VT_MEMO, 334},
    };
    ASSERT_EQ(a->uiFieldCount, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const rdd::FieldDesc& f = a->lpFields[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(f.symName.name(), expected[i].name);
        EXPECT_EQ(f.cType[0], expected[i].type);
        EXPECT_EQ(f.uiLen, expected[i].len);
        EXPECT_EQ(f.uiDec, expected[i].dec);
        EXPECT_EQ(f.uiType, expected[i].kind);
        EXPECT_EQ(a->lpuiOffsets[i], expected[i].offset);
    }
    // The field lengths add up to 343, and the record is two bytes longer: 345.
    EXPECT_EQ(a->uiRecSize, 2u + 333u + 10u);
    EXPECT_EQ(info(a).nBlobFields, 1u);
    EXPECT_EQ(info(a).lpBlobFieldMap.back(), 1u);
    // Only the slow path asks for _GETINITVALUES, and it asks once.
    EXPECT_EQ(recorded("_GETINITVALUES").size(), GetParam() ? 0u : 1u);
    // Elements 3, 5 and 6 of the init values come only with the creation.
    EXPECT_EQ(info(a).symTableInfo.name(), GetParam() ? "\\TYPES.DBF" : "");
    EXPECT_EQ(a->lRecno, 1u);
    EXPECT_EQ(a->lRecCount, 14u);
    EXPECT_TRUE(a->fValidBuffer);
    EXPECT_TRUE(a->fShared);
    std::string sysName;
    rdd::dispatch<rdd::Slot::SysName>(a, &sysName);
    EXPECT_EQ(sysName, "ZORCDX");
    uint32_t count = 0;
    rdd::dispatch<rdd::Slot::FieldCount>(a, &count);
    EXPECT_EQ(count, 11u);
    rt::Usual name;
    // FieldInfo numbers fields from 1: the fifth field is NUM.
    rdd::dispatch<rdd::Slot::FieldInfo>(a, 5u, uint32_t(rdd::DBS_NAME), &name);
    EXPECT_EQ(name.string(), "NUM");
}

INSTANTIATE_TEST_SUITE_P(Paths, InitPath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fast" : "Slow"; });

TEST_F(OpenClose, NamesPathsAndAliasesOfTheOpen) {
    connect();
    fs::create_directories(root / "DATA");
    for (const char* f : {"customer.dbf", "customer.fpt", "customer.cdx"}) fs::copy_file(root / f, root / "DATA" / f);
    const std::string longName(210, 'L');
    struct Case {
        const char* what;
        std::string file, defaultPath, params;
        std::string source, alias;  // what the creation sends ("" alias: none)
        bool opens, readOnly;
    };
    // A path is prefixed with SET DEFAULT only when the file names none, and "SRV:" is dropped.
    // Queries fail to open and are read-only. WHERE joins the query text, while ORDERBY does not
    // show in it. The alias suffix counts on across the cases, so their order matters: the long
    // name takes _5 after four queries, cut to 200 characters first.
    const Case cases[] = {
        {"the default path", "CUSTOMER", "C:\\DATA", "", "C:\\DATA\\CUSTOMER", "", true, false},
        {"a path of its own", "DATA\\CUSTOMER", "C:\\OTHER", "", "DATA\\CUSTOMER", "", true, false},
        {"another extension", "SRV:CUSTOMER.dbf", "", "", "CUSTOMER.dbf", "", true, false},
        {"a query", "SELECT * FROM T", "", "", "SELECT * FROM T", "QUERYSELECT_1", false, true},
        {"the next query", "SELECT A FROM T", "", "", "SELECT A FROM T", "QUERYSELECT_2", false, true},
        {"query parameters", "SELECT * FROM T", "", "WHERE=X>1;ORDERBY=A", "SELECT * FROM T WHERE X>1",
         "QUERYSELECT_3", false, true},
        {"a query under the default path", "SELECT * FROM T", "C:\\DATA", "", "C:\\DATA\\SELECT * FROM T",
         "QUERYSELECT_4", false, true},
        {"a query file", "REPORT.QRY", "", "ASYNC=Y;", "ASYNC=Y;TABLE=REPORT.QRY;", "", false, true},
        {"a long name", longName, "", "", longName, longName.substr(0, 200) + "_5", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Set(rt::SET_DEFAULT, rt::Usual(c.defaultPath));
        // The open consumes queryParams. The check below shows they are cleared even when the open
        // fails.
        driver().queryParams = c.params;
        rdd::WorkArea* a = openRemote(c.file);
        EXPECT_EQ(a != nullptr, c.opens) << lastRaisedDescription();
        rt::Array args = lastCreation();
        ASSERT_EQ(args.size(), tf::kCreateArgs);
        EXPECT_EQ(args.at(tf::kCreateSource).string(), c.source);
        EXPECT_EQ(std::string(args.at(tf::kCreateAlias).asSymbol().name()), c.alias);
        EXPECT_EQ(args.at(tf::kCreateReadOnly).asLogic(), c.readOnly);
        EXPECT_EQ(args.at(tf::kCreateDriver).string(), "DBFCDX");
        EXPECT_TRUE(driver().queryParams.empty());
        if (a) {
            EXPECT_EQ(args.at(tf::kCreateArea).toInt64(), int64_t(a->uiArea));
            closeArea(a);
            // The release goes now, so that the next creation travels alone.
            zor40::flushAxitItems();
        }
    }
}

TEST_F(OpenClose, TheObjectTakesTheClientsSetDeletedAndShareMode) {
    connect();
    rdd::SetDeleted(true);
    // The third argument opens the table exclusively, which the creation reports as not shared.
    ASSERT_NE(openRemote("CUSTOMER", "C1", false), nullptr);
    rt::Array args = lastCreation();
    EXPECT_TRUE(args.at(tf::kCreateDeleted).asLogic());
    EXPECT_FALSE(args.at(tf::kCreateShared).asLogic());
    EXPECT_TRUE(args.at(tf::kCreateRddInfo).asLogic());
    // The server's own area, at the top of the table: the named driver with LUMCDX over it.
    rdd::AreaState* served = rdd::usedArea(rdd::kMaxAreas);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->drivers.front(), "CAVODBF");
    EXPECT_EQ(served->drivers.back(), "LUMCDX");
    EXPECT_FALSE(served->wa.fShared);
}

// The error goes through the runtime: it is raised once and also written to the driver log.
TEST_F(OpenClose, AMissingTableFailsThroughTheRuntimesError) {
    connect();
    size_t before = raisedCount();
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "ZORCDX";
    args.file = "NOSUCH";
    EXPECT_FALSE(rdd::DbUseArea(args));
    EXPECT_EQ(raisedCount(), before + 1);
    EXPECT_NE(lastRaisedDescription().find("Cannot open file: NOSUCH.DBF"), std::string::npos) << lastRaisedDescription();
    // The message names the file with .DBF added, but never the server's root folder.
    EXPECT_EQ(lastRaisedDescription().find(root.string()), std::string::npos);
    EXPECT_NE(driverLog().find("Cannot open file: NOSUCH.DBF"), std::string::npos);
    EXPECT_EQ(server->liveObjects(), 1u);  // the space only
}

TEST_F(OpenClose, CreateThenOpen) {
    connect();
    // The structure holds one character field and two of types M and O.
    rt::Usual structure = zct::structure({{"NAME", "C", 10, 0}, {"PHOTO", "M", 10, 0}, {"SHAPE", "O", 10, 0}});
    ASSERT_TRUE(rdd::DbCreate("SHAPES", structure, "ZORCDX", true, true, "SHAPES")) << lastRaisedDescription();
    rdd::WorkArea* a = rdd::areaRecord(rdd::currentAreaNumber());
    auto creates = recorded("DBCREATE");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].command.at(1).string(), "SHAPES");
    EXPECT_EQ(creates[0].command.at(2).array().size(), 3u);
    EXPECT_EQ(creates[0].command.at(3).string(), "DBFCDX");
    EXPECT_TRUE(fs::exists(root / "SHAPES.DBF"));
    EXPECT_EQ(a->uiFieldCount, 3u);  // the open adds no field twice
    // 10 + 10 + 10 field bytes plus 2 make a record of 32 bytes.
    EXPECT_EQ(a->uiRecSize, 32u);
    EXPECT_EQ(info(a).nBlobFields, 2u);
    EXPECT_EQ(info(a).lpBlobFieldMap, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(a->lRecCount, 0u);
    // A new table has no records, so the area opens at EOF.
    EXPECT_TRUE(a->fEof);
    rdd::AreaSelection selection(a->uiArea);
    rdd::DbCloseArea();
}

TEST_F(OpenClose, CloseSendsCloseAndTheReleaseTravelsWithTheNextCall) {
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER");
    ASSERT_NE(a, nullptr);
    const uint32_t area = a->uiArea;
    const int32_t object = info(a).nZorClient;
    // While the table is open, its record cache keeps a temporary file in the store folder.
    std::string store = storeFolder() + cacheOf(a)->tempFileName.str() + ".tmp";
    ASSERT_TRUE(fs::exists(store));
    EXPECT_EQ(server->liveObjects(), 2u);
    closeArea(a);
    EXPECT_EQ(recorded("CLOSE").size(), 1u);
    EXPECT_EQ(areaInfo(area), nullptr);
    EXPECT_EQ(cacheOf(area), nullptr);
    EXPECT_FALSE(fs::exists(store));
    // Closing queues the table object's release and leaves the object alive on the server.
    EXPECT_EQ(zor40::queuedReleases(), 1u);
    EXPECT_EQ(server->liveObjects(), 2u);  // not released yet
    // The next request carries the queued release, so the count stays at two: the space and the
    // new table.
    ASSERT_NE(openRemote("TYPES"), nullptr);
    EXPECT_EQ(zor40::queuedReleases(), 0u);
    EXPECT_EQ(server->liveObjects(), 2u);  // the space and the new table
    EXPECT_NE(info(rdd::areaRecord(rdd::currentAreaNumber())).nZorClient, 0);
    EXPECT_EQ(recorded("NEW", "RDDSPACE").size(), 1u);
    auto bags = recorded("BAGCOMMIT2");
    ASSERT_EQ(bags.size(), 1u);
    // Walks into the BAGCOMMIT2 request: its third element, the first entry there, that entry's
    // second element. In it, element 1 is the MULTIAXIT symbol and element 2 lists the released
    // object ids.
    rt::Array releases = bags[0].command.at(2).array().at(0).array().at(1).array();
    EXPECT_EQ(releases.at(1).asSymbol(), rt::Symbol("MULTIAXIT"));
    EXPECT_EQ(releases.at(2).array().at(0).toInt64(), object);
}

TEST_F(OpenClose, CloseOfAnAreaTheDriverNeverOpenedSendsNothing) {
    connect();
    // A zero-initialised area in area 910, which the driver never opened, so it has no driver
    // data.
    rdd::WorkArea bare{};
    bare.uiArea = 910;
    size_t before = server->instruments().requests().size();
    // Closing it still returns SUCCESS, and no request reaches the server.
    EXPECT_EQ(zorClose(&bare), rdd::SUCCESS);
    EXPECT_EQ(server->instruments().requests().size(), before);
}

}  // namespace

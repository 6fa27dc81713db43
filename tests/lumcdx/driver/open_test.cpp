// Opening and releasing: redirect files, the settings file, the key check,
// the verified-table list, deleting a table's files, the order-list names.
#include <filesystem>

#include "driver_test_support.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/paths.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/settings.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

// Each helper creates its table with rows, then closes every area, so a test begins with no area
// open.
class Open : public LumTest {
protected:
    // A table with one row in a sub-folder, closed.
    std::string tableIn(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(path(folder));
        const std::string file = path(folder + "/" + name);
        createAndOpen(file, structure({{"NAME", "C", 10, 0}}));
        appendRow({rt::Usual(name)});
        rdd::DbCloseAll();
        return file;
    }
    // A table enciphered with the key ("right" unless given), one row "secret", closed.
    std::string keyedTable(const std::string& name, const char* key = "right") {
        // The key stays set after the helper returns, so later opens use it until the test changes
        // it.
        setKey(key);
        const std::string file = path(name);
        createAndOpen(file, structure({{"NAME", "C", 10, 0}}));
        appendRow({rt::Usual("secret")});
        rdd::DbCloseAll();
        return file;
    }
    // The path the selected area actually opened, which differs from the given name when a
    // redirect file was followed.
    static std::string openedTable() { return rdd::areaState(rdd::currentAreaNumber())->tablePath; }
};

// Another program's table with binary fields (I, Y, T, B): a row blanked
// before its delete holds their empty values, not spaces.
TEST_F(Open, ARowBlankedBeforeItsDeleteHoldsEmptyBinaryFields) {
    const std::string file = path("V.DBF");
    // The settings file in the table's folder sets RecycleDeleted to 2, the mode in which the
    // delete first blanks the row.
    std::filesystem::copy_file(ZOR_FOREIGN_FIXTURES "/vfp_dbffile.dbf", file);
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=2\r\n");
    ASSERT_TRUE(open(file));
    ASSERT_EQ(state()->LRECYCLEDELETED, 2);
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    ASSERT_TRUE(rdd::DbDelete());
    // Fields 1, 2 and 4 read as numeric zero rather than as blank text.
    EXPECT_EQ(rdd::FieldGet(1).toInt64(), 0);
    EXPECT_EQ(rdd::FieldGet(2).asDouble(), 0.0);
    EXPECT_EQ(rdd::FieldGet(4).asDouble(), 0.0);
    EXPECT_TRUE(rdd::Deleted());
}

TEST_F(Open, RedirectFilesOfBothKindsOpenTheRealTable) {
    const std::string real = tableIn("real", "REAL.DBF");
    rddtest::writeFile(path("real/lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    struct Case {
        const char* open;
        const char* redirect;
        std::string text;
    } cases[] = {
        {"LINK.VTB", "LINK.VTB", real},
        {"ALIAS.DBF", "ALIAS.DBF.VTB", real},
        {"CRLF.VTB", "CRLF.VTB", "  " + real + "\r\n"},
    };
    // The cases cover a .VTB opened by its own name, a .DBF name whose redirect is that name plus
    // ".VTB", and a redirect text whose leading spaces and trailing CRLF are trimmed.
    for (const auto& c : cases) {
        rddtest::writeFile(path(c.redirect), c.text);
        ASSERT_TRUE(open(path(c.open))) << c.open;
        EXPECT_EQ(openedTable(), real) << c.open;
        EXPECT_EQ(rdd::FieldGet(1).string(), "REAL.DBF  ") << c.open;
        // Settings are read from the real table's folder, not from the folder of the redirect
        // file.
        EXPECT_EQ(state()->LRECYCLEDELETED, 1) << "the settings beside the real table";
        // The extension is taken from the real table, even when a .VTB was the name opened.
        EXPECT_EQ(state()->CTABLEEXT, ".DBF");
        rdd::DbCloseAll();
    }
}

TEST_F(Open, BadRedirectTextsFailTheOpen) {
    // A 300-character name makes the redirect text longer than the driver accepts.
    const std::string longName(300, 'x');
    struct Case {
        const char* file;
        std::string text;
        const char* logged;
    } cases[] = {
        {"EMPTY.VTB", "", "redirect file empty"},
        {"BLANK.VTB", " \r\n\t ", "redirect file empty"},
        {"SHORT.VTB", "a.db", "redirect file too short"},
        {"LONG.VTB", "/" + longName + ".DBF", "redirect file too long"},
    };
    for (const auto& c : cases) {
        rddtest::writeFile(path(c.file), c.text);
        ErrorCapture errors;
        EXPECT_FALSE(open(path(c.file))) << c.file;
        // Each refusal is logged as its reason followed by ": ".
        EXPECT_NE(log().find(std::string(c.logged) + ": "), std::string::npos) << c.file;
    }
}

TEST_F(Open, SettingsDefaultsAndABareNameUnderSetDefault) {
    tableIn("data", "T.DBF");
    ASSERT_TRUE(open(path("data/T.DBF")));
    // Without a settings file, RecycleDeleted is 0 and lock tracking stays off.
    EXPECT_EQ(state()->LRECYCLEDELETED, 0);
    EXPECT_FALSE(moduleState().trackLocks);
    rdd::DbCloseAll();

    rddtest::writeFile(path("data/lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=2\r\nTrackRecordLocks=1\r\n");
    // With SET DEFAULT pointing at the folder, a bare name gets that folder, a backslash and
    // ".DBF", and the settings file in that folder is read.
    rt::Set(rt::SET_DEFAULT, rt::Usual(path("data")));
    ASSERT_TRUE(open("T"));
    EXPECT_EQ(openedTable(), path("data") + "\\T.DBF");
    EXPECT_EQ(state()->LRECYCLEDELETED, 2);
    EXPECT_TRUE(moduleState().trackLocks);
    rdd::DbCloseAll();
    // Lock tracking is module-wide, so it is switched back off here.
    moduleState().trackLocks = false;
}

TEST_F(Open, AMissingOrWrongKeyFailsTheOpen) {
    const std::string file = keyedTable("K.DBF");

    struct Case {
        std::optional<std::string> key;
        int gencode;
        const char* description;
    } cases[] = {{std::nullopt, 101, "Encryption key missing"}, {std::string("wrong"), 102, "Encryption key error"}};
    // No key raises gencode 101 and a wrong key raises 102; each is raised exactly once, and no
    // area is left open.
    for (const auto& c : cases) {
        setKey(c.key);
        ErrorCapture errors;
        EXPECT_FALSE(open(file));
        ASSERT_EQ(errors.errors().size(), 1u);
        EXPECT_EQ(errors.errors()[0].gencode, c.gencode);
        EXPECT_EQ(errors.errors()[0].description, c.description);
        EXPECT_FALSE(rdd::Used());
    }
}

TEST_F(Open, TheKeyIsCheckedWhenItsBytesAddUpToAMultipleOf256) {
    const std::string key("\xFF\xFF\x01", 3);  // 511: check bytes 0xFF and 0x01
    setKey(key);
    const std::string file = path("S.DBF");
    create(file, structure({{"NAME", "C", 10, 0}}));
    // Byte 20 reads 1 for this keyed table, and bytes 21 and 22 hold the two check bytes given
    // above.
    EXPECT_EQ(headerBytes(file, 20, 3), (std::vector<uint8_t>{1, 0xFF, 0x01}));
    setKey("wrong");
    ErrorCapture errors;
    // A wrong key is refused with 102 while the right key opens the table, so the check is active
    // for this key.
    EXPECT_FALSE(open(file));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].gencode, 102);
    setKey(key);
    EXPECT_TRUE(open(file));
}

TEST_F(Open, AWrongKeyWithTheSameByteSumIsRefusedByTheRowsStamps) {
    // "ab" and "ba" add up to the same check; the stamps of the first rows
    // tell them apart.
    const std::string file = keyedTable("SUM.DBF", "ab");
    const std::string empty = path("NOROWS.DBF");
    setKey("ab");
    create(empty, structure({{"NAME", "C", 10, 0}}));
    // Both tables written under "ab" carry the same check bytes, so the check alone cannot refuse
    // "ba".
    EXPECT_EQ(headerBytes(file, 21, 2), headerBytes(empty, 21, 2));
    struct Case {
        const std::string* table;
        const char* key;
        bool opens;
    } cases[] = {{&file, "ba", false}, {&file, "ab", true}, {&empty, "ba", true}};
    for (const auto& c : cases) {
        setKey(c.key);
        ErrorCapture errors;
        EXPECT_EQ(open(*c.table), c.opens) << *c.table << " " << c.key;
        EXPECT_EQ(errors.lastGenCode(), c.opens ? 0 : 102) << *c.table << " " << c.key;
        if (c.opens && c.table == &file) { EXPECT_EQ(rdd::FieldGet(1).string(), "secret    "); }
        rdd::DbCloseAll();
    }
    // The stored image is taken after all the opens in the loop and compared again after one more
    // open under "ab".
    const std::string stored = rawRecord(file, 1);
    setKey("ab");
    ASSERT_TRUE(open(file));
    EXPECT_EQ(rawRecord(file, 1), stored) << "the refused key wrote nothing";
}

TEST_F(Open, AHandlerThatSetsTheKeyRetries) {
    const std::string file = keyedTable("R.DBF");
    setKey(std::nullopt);
    int raised = 0;
    // The error block sets the right key and answers 1, upon which the open tries again; raised
    // counts the calls, and one is expected.
    rt::Usual saved = rt::ErrorBlock(rt::Usual(rt::makeBlock(
        [&](rt::Args) {
            ++raised;
            setKey("right");
            return rt::Usual(int32_t(1));
        },
        1)));
    EXPECT_TRUE(open(file));
    // The previous error block is put back before the checks that follow.
    rt::ErrorBlock(saved);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(rdd::FieldGet(1).string(), "secret    ");
}

TEST_F(Open, NoKeyCheckWhenBothCheckBytesAreZero) {
    setKey("right");
    const std::string file = path("Z.DBF");
    createAndOpen(file, structure({{"NAME", "C", 10, 0}}));
    rdd::DbCloseAll();
    std::vector<uint8_t> bytes = fileBytes(file);
    // With both check bytes zeroed in the raw file, the key check is skipped, so any key opens the
    // table and becomes the area's key.
    bytes[21] = bytes[22] = 0;
    rddtest::writeFile(file, std::string(bytes.begin(), bytes.end()));
    setKey("anything");
    ASSERT_TRUE(open(file));
    EXPECT_EQ(state()->LPENCKEY, "anything");
}

TEST_F(Open, AnEncipheredTableWhoseRowIdIsNotLastIsRefused) {
    const std::string file = path("MID.DBF");
    ASSERT_TRUE(rdd::DbCreate(file, structure({{"A", "C", 5, 0}, {"__ROW_UID", "N", 8, 0}, {"B", "C", 5, 0}}), "DBFCDX"));
    std::vector<uint8_t> bytes = fileBytes(file);
    // A DBFCDX table with __ROW_UID in the middle gets byte 20 set to 1; opened with a key, it is
    // refused, and the reason appears in the log.
    bytes[20] = 1;
    rddtest::writeFile(file, std::string(bytes.begin(), bytes.end()));
    setKey("k");
    EXPECT_FALSE(open(file));
    EXPECT_NE(log().find("without __ROW_UID as its last column"), std::string::npos) << log();
}

TEST_F(Open, TheHealthCheckRunsOncePerTableWhileItIsOpen) {
    const std::string file = tableIn("v", "V.DBF");
    // The verified list is looked up by the upper-cased path.
    const std::string table = rt::upper(file);
    ASSERT_TRUE(open(file, true, "FIRST"));
    // The first open runs the check. A second area on the same table skips it, the count falls
    // with each close, and only after it reaches 0 does a new open check again.
    EXPECT_TRUE(state()->LCHECKROWIDCOUNTER);
    ASSERT_TRUE(open(file, true, "SECOND"));
    EXPECT_FALSE(state()->LCHECKROWIDCOUNTER) << "not checked again";
    EXPECT_EQ(verifiedOpenCount(table), 2);
    rdd::DbCloseArea();
    EXPECT_EQ(verifiedOpenCount(table), 1);
    rdd::DbCloseAll();
    EXPECT_EQ(verifiedOpenCount(table), 0);
    ASSERT_TRUE(open(file));
    EXPECT_TRUE(state()->LCHECKROWIDCOUNTER) << "checked again once the last area went";
}

TEST_F(Open, ReleaseDeletesTheTablesFilesButNotThroughARedirectElsewhere) {
    std::filesystem::create_directories(path("del"));
    const std::string file = path("del/D.DBF");
    createAndOpen(file, structure({{"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}}));
    appendRow({rt::Usual("x"), rt::Usual("memo")});
    rdd::DbCloseAll();
    ASSERT_TRUE(open(file));  // builds the index
    rdd::DbCloseAll();
    // A table with a memo field has .DBF, .FPT and .CDX files, and each one is checked to exist
    // before the delete tests.
    for (const char* f : {"del/D.DBF", "del/D.FPT", "del/D.CDX"}) ASSERT_TRUE(ostest::exists(path(f))) << f;

    rddtest::writeFile(path("D.VTB"), file);
    ASSERT_TRUE(open(path("D.VTB")));
    // Opened through a redirect file in another folder, closing with LDELETEFILES set keeps the
    // table and logs the refusal.
    state()->LDELETEFILES = true;
    rdd::DbCloseAll();
    EXPECT_TRUE(ostest::exists(file));
    EXPECT_NE(log().find("not deleted outside"), std::string::npos) << log();

    ASSERT_TRUE(open(file));
    // Opened directly, closing with LDELETEFILES set removes all three files.
    state()->LDELETEFILES = true;
    rdd::DbCloseAll();
    for (const char* f : {"del/D.DBF", "del/D.FPT", "del/D.CDX"}) EXPECT_FALSE(ostest::exists(path(f))) << f;
}

// The production bag opens with the table as the parent's own open has it: in
// natural order on the first record, or on the top of the order SET AUTOORDER
// names; an index file added later by the program still gives its first order
// the focus and goes to its top.
TEST_F(Open, TheProductionBagLeavesTheNaturalOrderOrTheAutoOrdersTop) {
    // Names that sort against the record order: r9 first in A, r1 last.
    const std::string file = filledTable("P.DBF", 9);
    ASSERT_TRUE(open(file));
    // The descending order goes into the production bag, since no bag is named, and the ascending
    // one into the separate EXTRA.CDX.
    ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("DOWN"), rt::Usual("DESCEND(A)")));
    ASSERT_TRUE(rdd::OrdCreate(path("EXTRA.CDX"), rt::Usual("UP"), rt::Usual("A")));
    rdd::DbCloseAll();
    // With SET AUTOORDER 0, the shared open is in natural order on record 1.
    rt::Set(rt::SET_AUTOORDER, rt::Usual(0));
    ASSERT_TRUE(open(file, true));
    EXPECT_EQ(rdd::IndexOrd(), 0u);
    EXPECT_EQ(rdd::RecNo(), 1u);
    rdd::DbCloseAll();

    // The number of DOWN is read in an open of its own, so that SET AUTOORDER can name it by
    // number.
    const uint32_t downOrder = [&] {
        EXPECT_TRUE(open(file, true));
        uint32_t n = rdd::OrdNumber(rt::Usual("DOWN"));
        rdd::DbCloseAll();
        return n;
    }();
    ASSERT_GT(downOrder, 0u);
    rt::Set(rt::SET_AUTOORDER, rt::Usual(int32_t(downOrder)));
    ASSERT_TRUE(open(file, true));
    EXPECT_EQ(rdd::IndexOrd(), downOrder);
    EXPECT_EQ(rdd::RecNo(), 9u) << "the top of DESCEND(A): r9";
    rdd::DbCloseAll();

    rt::Set(rt::SET_AUTOORDER, rt::Usual(0));
    // With AUTOOPEN off, the production bag is not opened. Turning the setting back on afterwards
    // leaves this area without orders.
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(false));
    ASSERT_TRUE(open(file, true));
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(true));
    EXPECT_EQ(rdd::IndexOrd(), 0u);
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(5)));
    // Adding EXTRA.CDX while on record 5 gives the focus to UP and moves the area to its top.
    ASSERT_TRUE(rdd::OrdListAdd(path("EXTRA.CDX")));
    EXPECT_EQ(rdd::OrdName(), "UP") << "the added bag's first order takes the focus";
    EXPECT_EQ(rdd::RecNo(), 1u) << "and the area goes to its top: r1";
}

// A production bag that cannot be read is no silent loss of the orders: the
// open raises the bag's error; a block that breaks out leaves the table
// closed, one that answers has it open without the bag's orders. A table with
// the driver's row ids says it through its health check, which cannot build
// its automatic tags into that bag.
TEST_F(Open, AnUnreadableProductionBagRaisesItsError) {
    // Overwrites the first 1024 bytes with 0xFF; the bag must be larger than that for the damage
    // to leave part of it intact.
    auto damage = [&](const std::string& bag) {
        std::string bytes = rddtest::readFile(bag);
        ASSERT_GT(bytes.size(), 1024u);
        std::fill(bytes.begin(), bytes.begin() + 1024, '\xFF');
        rddtest::writeFile(bag, bytes);
    };
    // A plain DBF table with a bag of its own.
    const std::string plain = path("D.DBF");
    // Created through DBFCDX with only column A and a bag named after the table, so it carries
    // none of the driver's row ids.
    ASSERT_TRUE(rdd::DbCreate(plain, structure({{"A", "C", 5, 0}}), "DBFCDX", true, false, "D"));
    for (int i = 1; i <= 5; ++i) appendRow({rt::Usual("r" + std::to_string(i))});
    ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("A"), rt::Usual("A")));
    rdd::DbCloseAll();
    damage(path("D.CDX"));

    rt::Usual caught;
    // Without an ErrorCapture, the open breaks out carrying the error object, and no area is left
    // open.
    EXPECT_FALSE(rt::Sequence([&] { open(plain); }, &caught));
    ASSERT_TRUE(caught.isObject()) << "the BREAK carries the error";
    EXPECT_NE(rt::errGet(caught.objectRef(), "DESCRIPTION").string().find("Corruption detected"), std::string::npos);
    EXPECT_FALSE(rdd::Used());
    {
        // With the error answered, gencode 32 is reported once, and the table opens without orders
        // but with all its rows readable.
        ErrorCapture errors;
        ASSERT_TRUE(open(plain));
        ASSERT_EQ(errors.errors().size(), 1u);
        EXPECT_EQ(errors.errors()[0].gencode, 32);
        EXPECT_EQ(rdd::OrdInfo(rdd::DBOI_ORDERCOUNT).toInt64(), 0) << "open without the bag's orders";
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
        EXPECT_EQ(std::string(rt::trimView(rdd::FieldGet(1).string())), "r3");
        rdd::DbCloseAll();
    }

    // filledTable goes through the driver; the first open builds the bag, which is then damaged.
    const std::string own = filledTable("L.DBF", 5);
    ASSERT_TRUE(open(own));
    rdd::DbCloseAll();
    damage(path("L.CDX"));
    ErrorCapture errors;
    // Even with the error answered, this open fails and reports the index corruption, leaving no
    // area open.
    EXPECT_FALSE(open(own));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].description, "Index corruption detected");
    EXPECT_FALSE(rdd::Used());
}

TEST_F(Open, OrderListNamesAndVirtualPaths) {
    const std::string file = tableIn("o", "O.DBF");
    ASSERT_TRUE(open(file));
    rdd::WorkArea* a = area();
    struct Case {
        const char* given;
        std::string reaches;
    } cases[] = {
        {"EXTRA.dbf", path("o") + "/EXTRA.CDX"},
        {"EXTRA", path("o") + "/EXTRA.CDX"},
        {"EXTRA.cdx", path("o") + "/EXTRA.cdx.CDX"},
    };
    // Whatever folder is given, the bag lands in the table's folder, upper-cased. A .dbf extension
    // is replaced by .CDX, a bare name gets .CDX, and a name ending in .cdx gets a second .CDX.
    for (const auto& c : cases) {
        ErrorCapture errors;  // the bags do not exist
        rdd::DbOrderInfo info;
        lumOrderListAdd(a, &info, std::string("NOWHERE/") + c.given);
        EXPECT_EQ(std::string(info.atomBagName.name()), rt::upper(c.reaches)) << c.given;
    }
    rddtest::writeFile(path("here.txt"), "x");
    // An existing file comes back as given, a bare name stays bare, and a path in another folder
    // is moved into the table's folder.
    EXPECT_EQ(__CheckVirtualPath(path("here.txt"), a), path("here.txt"));
    EXPECT_EQ(__CheckVirtualPath("bare.cdx", a), "bare.cdx");
    EXPECT_EQ(__CheckVirtualPath("C:\\ELSEWHERE\\X.CDX", a), path("o") + "/X.CDX");
}

}  // namespace
}  // namespace lumtest

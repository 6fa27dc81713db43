// The redo file that a commit leaves beside its table when its process ends
// half way, written here byte by byte as the driver's header describes it:
// the next open writes a whole one into the tables of its commit and erases
// it; a file that a commit never used (cut short, marked done, damaged, or
// beside a table of the commit whose own file is missing) is dropped; one that
// reads as whole but holds rows that cannot be read fails the open clearly and
// stays.
#include <filesystem>

#include "driver_test_support.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/text.h"

namespace lumtest {
namespace {

std::string u32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
    return out;
}
std::string u64(uint64_t v) { return u32(uint32_t(v)) + u32(uint32_t(v >> 32)); }
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A redo file for one table: row `recno` gets NAME (field 1) = `name`.
struct Redo {
    std::vector<std::string> tables;
    uint32_t recno = 2;
    std::string name = "redone";
    uint32_t fields = 5;    // NAME, QTY and the three hidden columns
    uint32_t rowCount = 1;  // as the rows' count says
    std::string id = std::string(16, 'T');

    std::string body(uint8_t state = 0) const {
        std::string rows = u32(rowCount) + u32(recno) + char(0) + u32(1) + u32(0) + char(7) + u32(uint32_t(name.size())) + name;
        std::string b = std::string("LUMCOMIT") + char(state) + char(0) + id + u32(uint32_t(tables.size()));
        for (const std::string& t : tables) b += u32(uint32_t(t.size())) + t;
        return b + u32(fields) + u32(uint32_t(rows.size())) + rows;
    }
    // The whole file; `state` 1 marks it done (the hash counts it as 0).
    std::string file(uint8_t state = 0) const {
        const std::string b = body();
        std::string out = b + "LUMCOMOK" + u64(b.size()) + u64(fnv1a(b));
        out[8] = char(state);
        return out;
    }
};

class CommitRedoFiles : public LumTest {
protected:
    void SetUp() override {
        LumTest::SetUp();
        for (const std::string& f : {table, other}) {
            create(f, structure({{"NAME", "C", 8, 0}, {"QTY", "N", 5, 0}}));
            ASSERT_TRUE(open(f, true));
            for (const char* name : {"one", "two", "three"}) appendRow({rt::Usual(name), rt::Usual(1)});
            ASSERT_TRUE(rdd::DbCommit());
            rdd::DbCloseAll();
        }
    }
    // NAME of row 2 of a table, read through the driver (which deals with a redo file first).
    std::string secondName(const std::string& f, bool* opened = nullptr) {
        const bool ok = open(f, true);
        if (opened) *opened = ok;
        if (!ok) return "";
        rdd::DbGoto(rt::Usual(2));
        const std::string name(rt::trimView(rdd::FieldGet(1).string()));
        rdd::DbCloseAll();
        return name;
    }
    const std::string table = path("T.DBF"), other = path("U.DBF");
};

TEST_F(CommitRedoFiles, AWholeFileIsWrittenIntoItsTablesAndGoes) {
    Redo one;
    one.tables = {table};
    rddtest::writeFile(table + ".commit", one.file());
    EXPECT_EQ(secondName(table), "redone");
    EXPECT_FALSE(std::filesystem::exists(table + ".commit"));
    EXPECT_NE(log().find("a commit cut short was finished"), std::string::npos);

    // A commit of two tables: the open of either writes both.
    Redo both;
    both.tables = {other, table};
    both.name = "both";
    rddtest::writeFile(table + ".commit", both.file());
    rddtest::writeFile(other + ".commit", both.file());
    EXPECT_EQ(secondName(other), "both");
    EXPECT_FALSE(std::filesystem::exists(table + ".commit"));
    EXPECT_FALSE(std::filesystem::exists(other + ".commit"));
    EXPECT_EQ(secondName(table), "both");
}

TEST_F(CommitRedoFiles, AFileNoCommitUsedIsDropped) {
    Redo whole;
    whole.tables = {table};
    Redo pair;
    pair.tables = {table, other};
    Redo foreign = pair;
    foreign.id = std::string(16, 'X');
    const std::string file = whole.file();
    std::string flipped = file;
    flipped[flipped.size() - 30] ^= 0x20;
    struct Case {
        const char* what;
        std::string bytes;
        std::string otherBytes;  // beside U.DBF, when not empty
    } cases[] = {
        {"empty", "", ""},
        {"cut before its trailer", file.substr(0, file.size() - 24), ""},
        {"cut in its trailer", file.substr(0, file.size() - 5), ""},
        {"marked done", whole.file(1), ""},
        {"a byte changed", flipped, ""},
        {"another table's file missing", pair.file(), ""},
        {"another table's file of another commit", pair.file(), foreign.file()},
        {"another table's file marked done", pair.file(), pair.file(1)},
        {"not naming its own table", [] {
             Redo r;
             r.tables = {"/nowhere/X.DBF"};
             return r.file();
         }(), ""},
        {"garbage", "LUMCOMIT\x01\x02", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rddtest::writeFile(table + ".commit", c.bytes);
        if (!c.otherBytes.empty()) rddtest::writeFile(other + ".commit", c.otherBytes);
        EXPECT_EQ(secondName(table), "two");
        EXPECT_FALSE(std::filesystem::exists(table + ".commit"));
        EXPECT_EQ(secondName(other), "two") << "the other table is not written";
        EXPECT_FALSE(std::filesystem::exists(other + ".commit"));
    }
}

TEST_F(CommitRedoFiles, AWholeFileWhoseRowsCannotBeReadFailsTheOpenAndStays) {
    Redo wrongFields;
    wrongFields.tables = {table};
    wrongFields.fields = 9;
    Redo shortRows;
    shortRows.tables = {table};
    shortRows.rowCount = 1000000000;
    Redo noSuchRow = wrongFields;
    noSuchRow.fields = 5;
    noSuchRow.recno = 99;
    for (const Redo& r : {wrongFields, shortRows, noSuchRow}) {
        rddtest::writeFile(table + ".commit", r.file());
        ErrorCapture errors;
        bool opened = true;
        secondName(table, &opened);
        EXPECT_FALSE(opened);
        EXPECT_EQ(errors.lastGenCode(), 32);
        EXPECT_TRUE(std::filesystem::exists(table + ".commit")) << "kept for a look and the next try";
        EXPECT_NE(log().find("a commit cut short cannot be finished"), std::string::npos);
        std::filesystem::remove(table + ".commit");
        EXPECT_EQ(secondName(table), "two");
    }
}

}  // namespace
}  // namespace lumtest

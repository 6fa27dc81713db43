// Tables written here, read back by an independent DBF reader (Debian's
// python3-dbfread): every value, deleted flag and memo.
#include <map>
#include <nlohmann/json.hpp>

#include "platform/os/process.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Prints every record as [deleted, value...] with texts as hexadecimal bytes.
// "O" fields are binary memos here, read like the reader's "G" memos.
constexpr const char* kReader = R"PY(
import sys, json, datetime
from dbfread import DBF
from dbfread.field_parser import FieldParser
class Parser(FieldParser):
    def parseO(self, field, data):
        return self.parseG(field, data)
table = DBF(sys.argv[1], encoding='latin-1', parserclass=Parser)
def enc(v):
    if v is None: return None
    if isinstance(v, bool): return v
    if isinstance(v, bytes): return v.hex()
    if isinstance(v, str): return v.encode('latin-1').hex()
    if isinstance(v, datetime.date): return 'D' + v.strftime('%Y%m%d')
    return float(v)
rows = []
for deleted, records in ((False, table.records), (True, table.deleted)):
    for r in records:
        rows.append([deleted] + [enc(v) for v in r.values()])
json.dump(rows, open(sys.argv[2], 'w'))
)PY";

// Writes lowercase hexadecimal, high nibble first, the same form as Python's bytes.hex() in
// kReader, so the comparisons are exact to the byte; for example "\0\1\xff" becomes "0001ff".
std::string readbackHex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Seven field types, N, C, N with 2 decimals, D, L, M and O, across four rows, two of them
// deleted. The closed table is handed to python3 with dbfread and its JSON is compared row by row.
TEST_F(RddTest, IndependentReaderSeesEveryValue) {
    std::string path = dir / "people.dbf";
    rddtest::createAndOpen(path,
                           rddtest::structure({{"ID", "N", 6, 0},
                                               {"NAME", "C", 20, 0},
                                               {"AMOUNT", "N", 12, 2},
                                               {"BORN", "D", 8, 0},
                                               {"OK", "L", 1, 0},
                                               {"NOTE", "M", 10, 0},
                                               {"PIC", "O", 10, 0}}),
                           "P");
    std::string longMemo;
    // A 3000-byte memo whose bytes cycle through 32 to 231.
    for (int i = 0; i < 3000; ++i) longMemo += char(32 + i % 200);
    struct Row {
        int id;
        std::string name;
        double amount;
        int32_t born;
        bool ok;
        std::string note;
        std::string pic;
        bool deleted;
    };
    // The rows cover an embedded NUL, a high Latin-1 byte, quotes, empty texts and memos, 0x1A
    // bytes in a binary memo, and a date of 0 for an empty date.
    std::vector<Row> rows = {
        {1, "Anna", 10.5, rt::julianFromYmd(1980, 1, 2), true, "short", std::string("\0\1\xff", 3), false},
        {2, "Caff\xe8 \"quoted\"", -3.25, 0, false, "", "", true},
        {3, std::string("bin\0ary", 7), 999999999.99, rt::julianFromYmd(2099, 12, 31), true, longMemo, std::string(700, '\x1a'), false},
        {4, "", 0, rt::julianFromYmd(1900, 1, 1), false, std::string(64 - 8, 'm'), "x", true},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(r.id));
        FieldPut(2, rt::Usual(r.name));
        FieldPut(3, rt::Usual::flt(r.amount, 0, 2));
        FieldPut(4, rt::Usual::date(r.born));
        FieldPut(5, rt::Usual(r.ok));
        FieldPut(6, rt::Usual(r.note));
        FieldPut(7, rt::Usual(r.pic));
        if (r.deleted) {
            ASSERT_TRUE(DbDelete());
        }
    }
    ASSERT_TRUE(DbCloseAll());

    std::string out = dir / "out.json";
    // The script receives the table path as argv[1] and the JSON path as argv[2].
    int pid = os::startProcess({"/usr/bin/python3", "-c", kReader, path, out});
    ASSERT_GT(pid, 0);
    int code = -1;
    // The reader must exit by itself within the timeout, and with status 0.
    ASSERT_EQ(os::waitProcess(pid, 120000, &code), os::WaitResult::Exited);
    ASSERT_EQ(code, 0) << "python3-dbfread must be installed (scripts/install-deps.sh)";
    auto json = nlohmann::json::parse(rddtest::readFile(out));
    ASSERT_EQ(json.size(), rows.size());
    std::map<int, nlohmann::json> byId;
    // The script lists live records before deleted ones, so rows are matched by ID instead of by
    // position; enc turns every number into a float, hence get<double>.
    for (const auto& rec : json) byId[int(rec[1].get<double>())] = rec;
    for (const Row& r : rows) {
        ASSERT_TRUE(byId.count(r.id)) << r.id;
        const auto& rec = byId[r.id];
        EXPECT_EQ(rec[0].get<bool>(), r.deleted) << r.id;
        // NAME is stored blank-padded to 20 characters, yet none of these names ends in a blank,
        // so the unpadded bytes are what the reader should return.
        EXPECT_EQ(rec[2].get<std::string>(), readbackHex(r.name)) << r.id << ": the reader drops trailing blanks";
        EXPECT_NEAR(rec[3].get<double>(), r.amount, 1e-9) << r.id;
        // A date of 0 is written as an empty date, which the reader returns as None, and None
        // becomes JSON null.
        if (r.born == 0) {
            EXPECT_TRUE(rec[4].is_null()) << r.id;
        } else {
            // "D" followed by DToS gives the same YYYYMMDD form that the script produces with
            // strftime.
            EXPECT_EQ(rec[4].get<std::string>(), "D" + rt::DToS(rt::Usual::date(r.born)).string()) << r.id;
        }
        EXPECT_EQ(rec[5].get<bool>(), r.ok) << r.id;
        // An empty memo may come back as null, which counts here as an empty string.
        EXPECT_EQ(rec[6].is_null() ? std::string() : rec[6].get<std::string>(), readbackHex(r.note)) << r.id;
        EXPECT_EQ(rec[7].is_null() ? std::string() : rec[7].get<std::string>(), readbackHex(r.pic)) << r.id;
    }
}

}  // namespace

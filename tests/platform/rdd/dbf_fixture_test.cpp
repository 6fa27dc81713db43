// The fixture tables made by another xBase implementation: every record's
// values and deleted flag as its manifest lists them.
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/rdd/core/info_codes.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// The manifest writes bytes as the code points U+0000..U+00FF.
std::string latin1(const std::string& utf8) {
    // Copies ASCII bytes and turns each two-byte UTF-8 sequence into one byte; any other byte is
    // skipped. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = uint8_t(utf8[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out += char(((c & 0x1F) << 6) | (uint8_t(utf8[++i]) & 0x3F));
        }
    }
    return out;
}

const nlohmann::json& manifest() {
    // Parsed on first use and kept for the rest of the run.
    static nlohmann::json m = nlohmann::json::parse(rddtest::readFile(std::string(ZOR_CDX_FIXTURES) + "/manifest.json"));
    return m;
}

class Fixtures : public RddTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Fixtures, EveryValueAndDeletedFlag) {
    const nlohmann::json* table = nullptr;
    // Finds the manifest entry for this parameter; if names repeat, the last one wins.
    for (const auto& t : manifest()["tables"])
        if (t["name"] == GetParam()) table = &t;
    ASSERT_NE(table, nullptr);
    std::string base = std::string(ZOR_CDX_FIXTURES) + "/";
    const auto& files = (*table)["files"];
    // The fixtures are copied into the test's folder before opening. The memo file is copied only
    // when the manifest lists one.
    rddtest::copyFile(base + files["dbf"].get<std::string>(), dir / files["dbf"].get<std::string>());
    if (files.contains("fpt"))
        rddtest::copyFile(base + files["fpt"].get<std::string>(), dir / files["fpt"].get<std::string>());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / files["dbf"].get<std::string>(), "", true, true));

    const auto& structure = (*table)["structure"];
    ASSERT_EQ(FCount(), structure.size());
    for (size_t f = 0; f < structure.size(); ++f) {
        EXPECT_EQ(FieldName(uint32_t(f + 1)), structure[f]["name"].get<std::string>());
        EXPECT_EQ(DbFieldInfo(DBS_TYPE, uint32_t(f + 1)).string(), structure[f]["type"].get<std::string>());
        EXPECT_EQ(DbFieldInfo(DBS_LEN, uint32_t(f + 1)).toInt64(), structure[f]["len"].get<int>());
        EXPECT_EQ(DbFieldInfo(DBS_DEC, uint32_t(f + 1)).toInt64(), structure[f]["dec"].get<int>());
    }
    const auto& records = (*table)["records"];
    ASSERT_EQ(RecCount(), records.size());
    EXPECT_EQ(DbInfo(DBI_GETHEADERSIZE).toInt64(), (*table)["header_len"].get<int>());
    EXPECT_EQ(DbInfo(DBI_GETRECSIZE).toInt64(), (*table)["record_len"].get<int>());
    int deleted = 0;
    uint32_t recno = 0;
    // Walks the table in order, including deleted records. Each manifest row is the deleted flag
    // followed by the field values. RecNo must match the running count, so no record is skipped or
    // repeated.
    for (DbGoTop(); !Eof(); DbSkip(1)) {
        const auto& expected = records[recno++];
        ASSERT_EQ(RecNo(), recno);
        EXPECT_EQ(Deleted(), expected[0].get<bool>()) << recno;
        deleted += Deleted();
        for (size_t f = 0; f < structure.size(); ++f) {
            rt::Usual v = FieldGet(uint32_t(f + 1));
            const auto& want = expected[f + 1];
            std::string type = structure[f]["type"].get<std::string>();
            std::string where = GetParam() + " record " + std::to_string(recno) + " field " + std::to_string(f + 1);
            // Only C, M, N, D and L fields are compared; values of other types are read but not
            // checked.
            if (type == "C" || type == "M") {
                EXPECT_EQ(v.string(), latin1(want.get<std::string>())) << where;
            } else if (type == "N") {
                double w = want.get<double>();
                // Numbers may differ by 1e-15 of their size, but the allowance is never less than
                // 1e-9. For 1e8 the allowance is 1e-7.
                EXPECT_NEAR(v.asDouble(), w, std::max(1e-9, std::fabs(w) * 1e-15)) << where;
            } else if (type == "D") {
                // An empty manifest date stands for the eight blanks that DToS gives for an empty
                // date.
                EXPECT_EQ(rt::DToS(v).string(), want.get<std::string>().empty() ? "        " : want.get<std::string>())
                    << where;
            } else if (type == "L") {
                EXPECT_EQ(v.asLogic(), want.get<bool>()) << where;
            }
        }
    }
    EXPECT_EQ(recno, records.size());
    EXPECT_EQ(deleted, (*table)["deleted_count"].get<int>());
}

INSTANTIATE_TEST_SUITE_P(Tables, Fixtures, ::testing::Values("BIGKEYS", "CUSTOMER", "EDITED", "EMPTY", "TYPES"));

}  // namespace

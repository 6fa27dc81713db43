// Files as other programs write them: UTF-16 text (a spreadsheet's "Unicode text"
// export, made here by iconv), classic Mac files whose lines end in a bare CR, and
// the same tables in every encoding and line end read against their UTF-8 CR LF
// reading; files that cannot be read right are refused with a trace.
#include <gtest/gtest.h>

#include <random>

#include "csv_test_support.h"

using namespace texttest;

namespace {

using Names = std::vector<std::string>;

// A table as a spreadsheet writes it: `delim` between values, a value qualified
// (inner quotes doubled) when it holds the delimiter, a quote or a line break;
// line breaks inside values and at the ends of rows are `lineEnd`.
std::string delimited(const Rows& table, const std::string& delim, const std::string& lineEnd) {
    std::string out;
    for (const auto& row : table) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += delim;
            std::string v = row[i];
            for (size_t p; (p = v.find("\r\n")) != std::string::npos;) v.replace(p, 2, "\x01");
            bool qualify = v.find(delim) != std::string::npos || v.find('"') != std::string::npos ||
                           v.find('\x01') != std::string::npos;
            std::string body;
            for (char c : v) body += c == '"' ? std::string("\"\"") : c == '\x01' ? lineEnd : std::string(1, c);
            out += qualify ? "\"" + body + "\"" : body;
        }
        out += lineEnd;
    }
    return out;
}

// `utf8` written as `name` in `iconvName` by iconv; "" when iconv fails.
std::string recoded(const Folder& dir, const std::string& name, const std::string& utf8, const char* iconvName) {
    dir.write("source.txt", utf8);
    if (run({"iconv", "-f", "UTF-8", "-t", iconvName, "-o", name, "source.txt"}, dir.path()) != 0) return {};
    return dir.read(name);
}

// Every row from the bottom, moving backward, in file order.
Rows rowsBackward(const Usual& s) {
    Rows rows;
    send(s, "GoBottom");
    while (!get(s, "BOF").asLogic() && !get(s, "EOF").asLogic()) {
        rows.insert(rows.begin(), values(s));
        send(s, "Skip", {Usual(-1)});
    }
    return rows;
}

TEST(CsvUtf16, SpreadsheetUnicodeTextOpensWithItsNamesAndRows) {
    if (!onPath("iconv")) GTEST_SKIP() << "iconv is not installed";
    Folder dir;
    // Name, City: an accent, a euro sign, a letter 1252 lacks, a quoted TAB and line break.
    const std::string utf8 = "Name\tCity\r\nJos\xC3\xA9\tRoma\r\n\xE2\x82\xAC 5\t\"Bolo\tgna\"\r\n"
                             "\xCE\xA9mega\t\"Two\r\nlines\"\r\n";
    const Names header = {"Name", "City"};
    const Rows rows = {{"Jos\xE9", "Roma"}, {"\x80 5", "Bolo\tgna"}, {"?mega", "Two\r\nlines"}};
    struct Case {
        const char* what;
        const char* iconvName;
        const char* mark;  // written before iconv's bytes
        Usual codePage;
    } cases[] = {
        {"little-endian with its mark, code page 1200 given", "UTF-16", "", Usual(1200)},
        {"little-endian with its mark, no code page", "UTF-16", "", Usual()},
        {"little-endian with its mark, another code page given", "UTF-16", "", Usual(850)},
        {"big-endian with its mark", "UTF-16BE", "\xFE\xFF", Usual()},
        {"little-endian without a mark, code page 1200 given", "UTF-16LE", "", Usual(1200)},
        {"big-endian without a mark, code page 1201 given", "UTF-16BE", "", Usual(1201)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = recoded(dir, "u16.txt", utf8, c.iconvName);
        ASSERT_FALSE(bytes.empty());
        if (std::string(c.iconvName) == "UTF-16") {
            ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "iconv's own mark";
        }
        CsvOptions o;
        o.header = true;
        o.delimiter = Usual();
        o.codePage = c.codePage;
        bool ok = false;
        Usual s = openCsv(dir.write("u16.txt", c.mark + bytes), o, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(names(s), header);
        EXPECT_EQ(get(s, "RecCount").asInt(), 3);
        EXPECT_EQ(allRows(s), rows);
        EXPECT_EQ(rowsBackward(s), rows);
        EXPECT_EQ(send(s, "FieldGet", {Usual("City")}).str(), "Roma") << "a column found by its name";
        if (c.codePage.isNil()) {
            // The mark told this file's units only: the same server opens a plain file next.
            std::vector<Usual> args{Usual(dir.write("plain.txt", "A\tB\r\nx\t\xE9\r\n"))};
            ASSERT_TRUE(rt::Send(s, Symbol("Open"), args).asLogic());
            EXPECT_EQ(names(s), (Names{"A", "B"}));
            EXPECT_EQ(allRows(s), (Rows{{"x", "\xE9"}}));
        }
        send(s, "Close");
    }
}

TEST(CsvUtf16, FilesThatCannotBeReadRightAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        Usual codePage;
        const char* trace;
    } cases[] = {
        {"an odd number of bytes", std::string("\xFF\xFE" "a\0\t\0b\0\r\0\n\0c", 13), Usual(),
         "CSVSERVER:OPEN utf-16 odd size 13"},
        {"an odd number of bytes, no mark", std::string("a\0\t\0b\0\r\0\n\0c", 11), Usual(1200),
         "CSVSERVER:OPEN utf-16 odd size 11"},
        {"UTF-32 little-endian", std::string("\xFF\xFE\0\0" "a\0\0\0\t\0\0\0b\0\0\0", 16), Usual(),
         "CSVSERVER:OPEN utf-32 not readable"},
        {"UTF-32 big-endian", std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\t\0\0\0b", 16), Usual(),
         "CSVSERVER:OPEN utf-32 not readable"},
        {"UTF-32 given", "a\tb\r\nc\td\r\n", Usual(12000), "CSVSERVER:OPEN utf-32 not readable"},
    };
    Folder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture trace;
        CsvOptions o;
        o.delimiter = Usual();
        o.codePage = c.codePage;
        bool ok = true;
        Usual s = openCsv(dir.write("bad.txt", c.bytes), o, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(get(s, "Used").asLogic());
        EXPECT_TRUE(trace.has(c.trace)) << ::testing::PrintToString(trace.lines);
    }
}

TEST(CsvCrLines, ClassicMacFilesOpenRowByRow) {
    struct Case {
        const char* what;
        std::string bytes;
        Usual rowSeparator;
        Names names;
        Rows rows;
    } cases[] = {
        {"default separator", "id,name\r1,Anna\r2,Bruno\r", Usual(), {"id", "name"}, {{"1", "Anna"}, {"2", "Bruno"}}},
        {"CR given", "id,name\r1,Anna\r2,Bruno\r", Usual("\r"), {"id", "name"}, {{"1", "Anna"}, {"2", "Bruno"}}},
        {"no CR after the last row", "id,name\r1,Anna\r2,Bruno", Usual(), {"id", "name"},
         {{"1", "Anna"}, {"2", "Bruno"}}},
        {"a line break in a value", "id,name\r1,\"An\rna\"\r2,Bruno\r", Usual(), {"id", "name"},
         {{"1", "An\r\nna"}, {"2", "Bruno"}}},
        {"a CR LF among CR lines ends a row too", "id,name\r1,Anna\r\n2,Bruno\r", Usual("\r"), {"id", "name"},
         {{"1", "Anna"}, {"2", "Bruno"}}},
        {"a blank line joins the next", "id,name\r1,Anna\r\r2,Bruno\r", Usual(), {"id", "name"},
         {{"1", "Anna"}, {"\r\n2", "Bruno"}}},
    };
    Folder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CsvOptions o;
        o.header = true;
        o.delimiter = Usual(",");
        o.rowSeparator = c.rowSeparator;
        bool ok = false;
        Usual s = openCsv(dir.write("mac.csv", c.bytes), o, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(get(s, "FCount").asInt(), 2);
        EXPECT_EQ(names(s), c.names);
        EXPECT_EQ(get(s, "RecCount").asInt(), int(c.rows.size()));
        EXPECT_EQ(allRows(s), c.rows);
        EXPECT_EQ(rowsBackward(s), c.rows);
        send(s, "Close");
    }
}

// Random tables whose values hold delimiters, quotes, line breaks and characters
// whose UTF-16 units carry the bytes of a TAB, a CR, an LF or a quote: every line
// end and encoding gives the values of the UTF-8 CR LF file, forwards, backwards
// and by number.
TEST(CsvEncodings, EveryLineEndAndEncodingReadsAsUtf8CrLf) {
    if (!onPath("iconv")) GTEST_SKIP() << "iconv is not installed";
    const std::vector<std::string> pieces = {
        "plain", "a\tb", "say \"hi\"", "two\r\nlines", " padded ", "caf\xC3\xA9", "", "\"", "12.50",
        "\xE2\x82\xAC",           // euro sign, in 1252
        "\xC4\x8A",               // U+010A: a unit whose low byte is LF
        "\xE2\x80\x8A",           // U+200A
        "\xE0\xA8\x8D",           // U+0A0D: LF and CR
        "\xE2\x88\x89",           // U+2209: TAB and quote
        "\xE2\x88\x8D",           // U+220D: CR and quote
        "\xE0\xA8\xA2",           // U+0A22: quote and LF
        "\xE0\xA4\x89",           // U+0909: two TABs
        "\xF0\x9F\x98\x80",       // outside the basic plane: a surrogate pair
    };
    const struct Encoding {
        const char* iconvName;  // nullptr: the UTF-8 bytes with their mark
        const char* mark;
    } encodings[] = {{nullptr, "\xEF\xBB\xBF"}, {"UTF-16", ""}, {"UTF-16BE", "\xFE\xFF"}};
    const char* const lineEnds[] = {"\r\n", "\n", "\r"};
    std::mt19937 rng(20250611);
    Folder dir;
    for (int round = 0; round < 12; ++round) {
        // Two columns or more: every row holds a delimiter.
        const size_t columns = 2 + rng() % 3;
        Rows table(1);
        for (size_t c = 0; c < columns; ++c) table[0].push_back("Col" + std::to_string(c + 1));
        const size_t rows = 1 + rng() % 40;
        for (size_t r = 0; r < rows; ++r) {
            table.emplace_back();
            for (size_t c = 0; c < columns; ++c) {
                std::string v = pieces[rng() % pieces.size()];
                if (rng() % 3 == 0) v += pieces[rng() % pieces.size()];
                table.back().push_back(v);
            }
        }

        CsvOptions o;
        o.header = true;
        o.delimiter = Usual("\t");
        Usual oracle = openCsv(dir.write("oracle.csv", "\xEF\xBB\xBF" + delimited(table, "\t", "\r\n")), o);
        const Names expectedNames = names(oracle);
        const Rows expected = allRows(oracle);
        ASSERT_EQ(expected.size(), rows) << "round " << round;
        send(oracle, "Close");

        for (const Encoding& e : encodings)
            for (const char* lineEnd : lineEnds)
                for (bool given : {false, true}) {
                    std::string what = std::string("round ") + std::to_string(round) + " " +
                                       (e.iconvName ? e.iconvName : "UTF-8") + " line end " +
                                       ::testing::PrintToString(std::string(lineEnd)) + (given ? " given" : "");
                    SCOPED_TRACE(what);
                    std::string text = delimited(table, "\t", lineEnd);
                    std::string bytes = e.iconvName ? recoded(dir, "t.csv", text, e.iconvName) : text;
                    ASSERT_FALSE(bytes.empty());
                    CsvOptions v = o;
                    v.rowSeparator = given ? Usual(lineEnd) : Usual();
                    bool ok = false;
                    Usual s = openCsv(dir.write("t.csv", e.mark + bytes), v, &ok);
                    ASSERT_TRUE(ok);
                    ASSERT_EQ(names(s), expectedNames);
                    ASSERT_EQ(allRows(s), expected);
                    ASSERT_EQ(rowsBackward(s), expected);
                    for (int k = 0; k < 3; ++k) {
                        int n = 1 + int(rng() % expected.size());
                        send(s, "GoTo", {Usual(n)});
                        ASSERT_EQ(values(s), expected[size_t(n) - 1]) << "row " << n;
                    }
                    send(s, "Close");
                }
    }
}

}  // namespace

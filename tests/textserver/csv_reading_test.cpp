/*
 * Opens CSV files of many shapes through openCsv and checks the column names and row values the
 * server produces. It covers header names made unique, line separators chosen by default or given,
 * qualifier handling, short and long rows, byte-order marks and code pages, and columns typed by a
 * given structure. Most tests run a table of cases, each writing a file into a temporary Folder,
 * opening it with CsvOptions, and comparing names(s) and allRows(s). A randomized test compares
 * the header names with an oracle built on the runtime's loose comparison, with SET EXACT on and
 * off.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <iterator>
#include <random>

#include "csv_test_support.h"

using namespace texttest;

namespace {

using Names = std::vector<std::string>;

struct HeaderCase {
    const char* what;
    std::string file;
    // The value of SET EXACT while the file opens. It is set back to false right after.
    bool exact;
    // NIL uses the default qualifier, and an empty string turns qualifier handling off.
    Usual qualifier;
    Names names;
    int rows;
};

TEST(CsvHeader, NamesAreMadeUniqueAndQualifiersTrimmed) {
    // In "CODE;COD;X", COD equals the earlier CODE while SET EXACT is off, so it becomes COD_1.
    // With SET EXACT on, it stays COD.
    const HeaderCase cases[] = {
        {"a repeated last name takes _", "Code;Name;Code\r\n1;2;3\r\n", false, Usual(), {"Code", "Name", "Code_"}, 1},
        {"a repeated name takes _1", "Code;Code;Name\r\n1;2;3\r\n", false, Usual(), {"Code", "Code_1", "Name"}, 1},
        {"a prefix counts as taken", "CODE;COD;X\r\n", false, Usual(), {"CODE", "COD_1", "X"}, 0},
        {"not under SET EXACT", "CODE;COD;X\r\n", true, Usual(), {"CODE", "COD", "X"}, 0},
        {"an empty name is C and its place", ";Name\r\na;b\r\n", false, Usual(), {"C1", "Name"}, 1},
        {"blanks around a qualified name go", "  \"Price\"  ;X\r\n1;2\r\n", false, Usual(), {"Price", "X"}, 1},
        {"without a qualifier the name stays", "  \"Price\"  ;X\r\n1;2\r\n", false, Usual(""), {"  \"Price\"  ", "X"}, 1},
        {"a qualified name may hold the delimiter", "\"a;b\";c\r\n1;2\r\n", false, Usual(), {"a;b", "c"}, 1},
        {"lines above the header are skipped", "Title\r\nNote\r\nA;B\r\n1;2\r\n", false, Usual(), {"A", "B"}, 1},
        {"a file of one line opens with no rows", "A;B", false, Usual(), {"A", "B"}, 0},
        {"no delimiter at all: one column", "Only\r\nx\r\n", false, Usual(), {"Only"}, 1},
    };
    Folder dir;
    for (const auto& c : cases) {
        // SET EXACT matters only inside openCsv, where names are made unique. It is reset before
        // the assertions, so a failed case cannot leave it on.
        rt::Set(rt::SET_EXACT, Usual(c.exact));
        CsvOptions o;
        o.header = true;
        o.qualifier = c.qualifier;
        bool ok = false;
        Usual s = openCsv(dir.write("h.csv", c.file), o, &ok);
        rt::Set(rt::SET_EXACT, Usual(false));
        ASSERT_TRUE(ok) << c.what;
        EXPECT_EQ(names(s), c.names) << c.what;
        EXPECT_EQ(get(s, "RecCount").asInt(), c.rows) << c.what;
        send(s, "Close");
    }
}

// The header names as the runtime's "=" would make them unique, one comparison
// with every earlier name per try: the oracle for the server's own look-ups.
Names uniqueNamesOracle(const Names& fields, bool exact) {
    Names out;
    auto taken = [&](const std::string& c) {
        for (const std::string& n : out)
            if (rt::looseEquals(Usual(n), Usual(c), exact)) return true;
        return false;
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        // An empty field becomes C followed by its one-based place, for example C1 for the first
        // column.
        std::string name = fields[i].empty() ? "C" + std::to_string(out.size() + 1) : fields[i];
        // Any name but the last tries the field plus _1, _2 and so on until one is free. The last
        // appends underscores instead, so "Code;Name;Code" ends in Code_ while "Code;Code;Name"
        // gives Code_1.
        if (i + 1 < fields.size()) {
            for (int k = 1; taken(name); ++k) name = fields[i] + "_" + std::to_string(k);
        } else {
            while (taken(name)) name += "_";
        }
        out.push_back(name);
    }
    return out;
}

TEST(CsvHeader, RandomHeadersGetTheNamesOfOneComparisonPerEarlierName) {
    // The pieces are chosen to collide: prefixes of each other, names already ending in _1, _2 or
    // _, a blank before or after, another case, and the empty name.
    const char* const pieces[] = {"a", "ab", "abc", "b", "a_1", "ab_1", "a_", "", "a ", " a", "A", "a_2"};
    // TEXTSERVER_SEED replays a given run, and the fixed default keeps runs repeatable.
    unsigned seed = ::getenv("TEXTSERVER_SEED") ? unsigned(std::strtoul(::getenv("TEXTSERVER_SEED"), nullptr, 10)) : 41;
    std::mt19937 rng(seed);
    Folder dir;
    for (int round = 0; round < 60; ++round) {
        Names fields(1 + rng() % 40);
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) {
            fields[i] = pieces[rng() % std::size(pieces)];
            line += (i ? ";" : "") + fields[i];
        }
        // Odd rounds run with SET EXACT on and even rounds with it off.
        const bool exact = round % 2 == 1;
        rt::Set(rt::SET_EXACT, Usual(exact));
        CsvOptions o;
        o.header = true;
        // With the qualifier empty, header text is taken as written, blanks included.
        o.qualifier = Usual("");
        bool ok = false;
        Usual s = openCsv(dir.write("r.csv", line + "\r\n1\r\n"), o, &ok);
        rt::Set(rt::SET_EXACT, Usual(false));
        ASSERT_TRUE(ok) << line;
        EXPECT_EQ(names(s), uniqueNamesOracle(fields, exact)) << "seed " << seed << " header " << line;
        send(s, "Close");
    }
}

// The lines of a file that a Linux tool writes: a header and `rows` rows, each
// line ending in a bare LF.
std::string lfFile(int rows) {
    // Commas separate the ten columns, so callers have to pass "," as the delimiter.
    std::string f = "a,b,c,d,e,f,g,h,i,j\n";
    for (int i = 1; i <= rows; ++i) f += std::to_string(i) + ",x,x,x,x,x,x,x,x,x\n";
    return f;
}

struct SeparatorCase {
    const char* what;
    std::string file;
    // NIL lets the server choose the separator, and a string is used as given.
    Usual separator;
    bool header;
    Names names;
    Rows rows;
};

TEST(CsvHeader, TheDefaultSeparatorReadsBareLfFilesByLf) {
    // In the last case the given CR LF never occurs, so the whole file is one header line. Its
    // bare LFs become CR LF inside the names, and no rows remain.
    const SeparatorCase cases[] = {
        {"bare LF lines", "A;B\na;b\nc;d\n", Usual(), true, {"A", "B"}, {{"a", "b"}, {"c", "d"}}},
        {"bare LF lines without a header", "a;b\nc;d", Usual(), false, {"C1", "C2"}, {{"a", "b"}, {"c", "d"}}},
        {"a byte-order mark first", "\xEF\xBB\xBF" "A;B\na;b\n", Usual(), true, {"A", "B"}, {{"a", "b"}}},
        {"lines above the header", "Title\nA;B\na;b\n", Usual(), true, {"A", "B"}, {{"a", "b"}}},
        {"a later CR LF line ends there too", "A;B\na;b\r\nc;d\n", Usual(), true, {"A", "B"}, {{"a", "b"}, {"c", "d"}}},
        {"a first CR LF line keeps the CR LF reading", "A;B\r\na\nb;c\r\n", Usual(), true, {"A", "B"},
         {{"a\r\nb", "c"}}},
        {"LF given", "A;B\na;b\n", Usual("\n"), true, {"A", "B"}, {{"a", "b"}}},
        {"CR LF given is used as given", "A;B\na;b\n", Usual("\r\n"), true, {"A", "B\r\na", "b\r\n"}, {}},
    };
    Folder dir;
    for (const auto& c : cases) {
        CsvOptions o;
        o.header = c.header;
        o.rowSeparator = c.separator;
        bool ok = false;
        Usual s = openCsv(dir.write("lf.csv", c.file), o, &ok);
        ASSERT_TRUE(ok) << c.what;
        EXPECT_EQ(names(s), c.names) << c.what;
        EXPECT_EQ(allRows(s), c.rows) << c.what;
        send(s, "Close");
    }

    // The file of the report: ten columns and 400 rows, not 3,610 columns.
    CsvOptions o;
    o.header = true;
    o.delimiter = Usual(",");
    bool ok = false;
    // Opened with the default separator, the bare LF lines split into ten columns and 400 rows.
    Usual s = openCsv(dir.write("t.csv", lfFile(400)), o, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(names(s), (Names{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    EXPECT_EQ(get(s, "RecCount").asInt(), 400);
    send(s, "GoBottom");
    EXPECT_EQ(values(s), (std::vector<std::string>{"400", "x", "x", "x", "x", "x", "x", "x", "x", "x"}));
}

TEST(CsvHeader, AWholeFileReadAsOneHeaderLineOpens) {
    // CR LF given for a bare-LF file: every field of the file is a column name.
    Folder dir;
    CsvOptions o;
    o.header = true;
    o.delimiter = Usual(",");
    o.rowSeparator = Usual("\r\n");
    bool ok = false;
    Usual s = openCsv(dir.write("t.csv", lfFile(400)), o, &ok);
    ASSERT_TRUE(ok);
    Names got = names(s);
    // The count is 3610 = 10 + 400 × 9. Each LF joins the last field of one line to the first
    // field of the next, as in "j\r\n1" and "x\r\n2".
    ASSERT_EQ(got.size(), 3610u);
    EXPECT_EQ(got[9], "j\r\n1");
    // Repeated names that are not last take _1, _2 and so on. The last name, "x\r\n", equals the
    // earlier "x\r\n2" under the prefix rule, so it takes an underscore.
    EXPECT_EQ((Names{got[10], got[11], got[12]}), (Names{"x", "x_1", "x_2"}));
    EXPECT_EQ(got[18], "x\r\n2");
    EXPECT_EQ(got.back(), "x\r\n_");
    // No name begins with a name that comes after it.
    for (size_t j = 1; j < got.size(); ++j)
        for (size_t i = 0; i < j; ++i)
            ASSERT_NE(got[i].compare(0, got[j].size(), got[j]), 0) << got[i] << " and " << got[j];
}

TEST(CsvHeader, WithoutHeaderTheDataStartAtTheTop) {
    Folder dir;
    bool ok = false;
    // Without the header option the columns are named C1 and C2, and the Title line counts as
    // data.
    Usual s = openCsv(dir.write("t.csv", "Title\r\nA;B\r\n1;2"), {}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(names(s), (Names{"C1", "C2"}));
    // The line without a delimiter is joined with the next one.
    EXPECT_EQ(allRows(s), (Rows{{"Title\r\nA", "B"}, {"1", "2"}}));
    // A single line is one row.
    s = openCsv(dir.write("one.csv", "x;y"), {}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(allRows(s), (Rows{{"x", "y"}}));
}

TEST(CsvHeader, FilesThatCannotOpen) {
    Folder dir;
    TraceCapture trace;
    bool ok = true;
    // A missing file fails, with an fopen trace.
    openCsv(dir.file("missing.csv"), {}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(trace.has("CSVSERVER:OPEN fopen err"));
    // An empty file has no columns. The open fails, the server is not Used and DBStruct is empty.
    Usual s = openCsv(dir.write("empty.csv", ""), {}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(trace.has("CSVSERVER:OPEN nMaxCols<=0"));
    EXPECT_FALSE(get(s, "Used").asLogic());
    EXPECT_TRUE(get(s, "DBStruct").array().empty());
}

struct SplitCase {
    const char* what;
    std::string file;
    Usual qualifier;
    Rows rows;
};

TEST(CsvRows, QualifierRules) {
    // In "a qualifier inside a field", a value that starts unqualified keeps its quotes as
    // characters. In "never closed", the open quote runs to the end of the file, so that row's
    // second value is blank.
    const SplitCase cases[] = {
        {"delimiter inside", "\"a;b\";c\r\n", Usual(), {{"a;b", "c"}}},
        {"two delimiters inside", "\"a;;b\";c\r\n", Usual(), {{"a;;b", "c"}}},
        {"as many as it holds", "\"a;b;c\";d\r\nx;y\r\n", Usual(), {{"a;b;c", "d"}, {"x", "y"}}},
        {"a doubled qualifier reads as one", "\"He said \"\"hi\"\"\";x\r\n", Usual(), {{"He said \"hi\"", "x"}}},
        {"a qualifier inside a field is a character", "a\"b;c\"\r\n", Usual(), {{"a\"b", "c\""}}},
        {"text after the closing qualifier is kept", "\"ab\"cd;e\r\n", Usual(), {{"abcd", "e"}}},
        {"empty qualified values", "\"\";\"\"\r\n", Usual(), {{"", ""}}},
        {"a line break inside a value", "\"multi\r\nline\";x\r\ny;z\r\n", Usual(), {{"multi\r\nline", "x"}, {"y", "z"}}},
        {"a bare LF inside a value reads as CR LF", "\"a\nb\";x\r\n", Usual(), {{"a\r\nb", "x"}}},
        {"a bare LF in an unqualified value", "a\nb;c\r\n", Usual(), {{"a\r\nb", "c"}}},
        {"never closed: the rest of the file", "x;y\r\n\"open;q\r\nrest\r\n", Usual(),
         {{"x", "y"}, {"open;q\r\nrest\r\n", ""}}},
        {"no qualifier handling", "\"a;b\";c\r\n", Usual(""), {{"\"a", "b\"", "c"}}},
        {"another qualifier", "'a;b';\"c\"\r\n", Usual("'"), {{"a;b", "\"c\""}}},
        {"a blank line is joined with the next", "a;b\r\n\r\nc;d\r\n", Usual(), {{"a", "b"}, {"\r\nc", "d"}}},
    };
    Folder dir;
    for (const auto& c : cases) {
        CsvOptions o;
        o.qualifier = c.qualifier;
        bool ok = false;
        Usual s = openCsv(dir.write("q.csv", c.file), o, &ok);
        ASSERT_TRUE(ok) << c.what;
        Rows forward = allRows(s);
        EXPECT_EQ(forward, c.rows) << c.what;
        // Read again from the row index, backwards: the same values.
        Rows backward;
        send(s, "GoBottom");
        // Each row is reached by GoTo from the last one back to 1, so no row is read as part of a
        // forward scan.
        for (int i = get(s, "RecNo").asInt(); i >= 1; --i) {
            send(s, "GoTo", {Usual(i)});
            backward.insert(backward.begin(), values(s));
        }
        EXPECT_EQ(backward, c.rows) << c.what << " (again)";
    }
}

TEST(CsvRows, ShortAndLongRows) {
    Folder dir;
    TraceCapture trace;
    // Without a header, the first line sets three columns, and the fourth value of row 2 is
    // dropped.
    Usual s = openCsv(dir.write("s.csv", "a;b;c\r\nx;y;z;extra\r\n"));
    send(s, "Skip", {Usual(1)});
    EXPECT_EQ(values(s), (std::vector<std::string>{"x", "y", "z"}));
    // A row that ends early at the end of the file lacks its last fields.
    s = openCsv(dir.write("t.csv", "a;b;c\r\nx;y"));
    send(s, "Skip", {Usual(1)});
    // Column 3 exists, but this row ends after y. The value is blank, and a trace reports the
    // index and the row's contents.
    EXPECT_EQ(send(s, "FieldGet", {Usual(3)}).str(), "");
    EXPECT_TRUE(trace.hasPrefix("index out of range 3 "));
    EXPECT_TRUE(trace.has("rec[2] = y (C)"));
    // Column numbers outside the columns.
    for (int n : {0, 4, -1}) EXPECT_TRUE(send(s, "FieldGet", {Usual(n)}).isNil());
    EXPECT_TRUE(trace.has("CSVSERVER:FIELDGET"));
    EXPECT_TRUE(trace.has("NO FIELD:         4"));
    EXPECT_TRUE(send(s, "FieldGet", {Usual(Symbol("NOPE"))}).isNil());
    EXPECT_TRUE(trace.has("NO FIELD:NOPE"));
}

TEST(CsvRows, LongLinesAreReadWhole) {
    Folder dir;
    std::string big(5000, 'v');
    std::string file = std::string(20, 'h') + ";H\r\n" + big + ";1\r\n" + "w;2\r\n";
    CsvOptions o;
    o.header = true;
    // The record size of 16 is shorter than both the 20-character header name and the
    // 5000-character value, yet both come back whole.
    o.recSize = Usual(16);
    bool ok = false;
    Usual s = openCsv(dir.write("long.csv", file), o, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(names(s), (Names{std::string(20, 'h'), "H"}));
    EXPECT_EQ(allRows(s), (Rows{{big, "1"}, {"w", "2"}}));
}

TEST(CsvRows, BareLfFilesGiveTheSameValuesOnEveryReading) {
    Folder dir;
    CsvOptions o;
    o.rowSeparator = Usual("\n");
    o.header = true;
    Usual s = openCsv(dir.write("lf.csv", "A;B\na;b\n\"c\nd\";e\r\nf;g"), o);
    Rows expected{{"a", "b"}, {"c\r\nd", "e"}, {"f", "g"}};
    // Two full readings and a GoTo give the same values. The bare LF inside the quoted value reads
    // as CR LF every time.
    EXPECT_EQ(allRows(s), expected);
    EXPECT_EQ(allRows(s), expected);
    send(s, "GoTo", {Usual(2)});
    EXPECT_EQ(values(s), expected[1]);
}

TEST(CsvRows, Utf8WithByteOrderMark) {
    Folder dir;
    Usual s = openCsv(dir.write("bom.csv", "\xEF\xBB\xBF" "caf\xC3\xA9;\xCE\xA9\r\nx;y\r\n"));
    // With no code page given, the UTF-8 after the byte-order mark becomes one byte per character,
    // and a character with no such byte becomes ?.
    EXPECT_EQ(allRows(s), (Rows{{"caf\xE9", "?"}, {"x", "y"}}));
    CsvOptions o;
    o.header = true;
    s = openCsv(dir.write("bomh.csv", "\xEF\xBB\xBF" "Citt\xC3\xA0;N\r\n\xC3\xA8;1\r\n"), o);
    EXPECT_EQ(names(s), (Names{"Citt\xE0", "N"}));
    // FieldGet by name ignores the case of the name.
    EXPECT_EQ(send(s, "FieldGet", {Usual("citt\xE0")}).str(), "\xE8");
}

TEST(CsvRows, Cp850FileMadeWithIconv) {
    if (!onPath("iconv")) GTEST_SKIP() << "iconv is not installed";
    Folder dir;
    std::string utf8 = dir.write("u.csv", "Citt\xC3\xA0;Perch\xC3\xA9\r\n\xC3\xA0;\xC3\xA9\xC3\xA8\r\n");
    std::string script = "iconv -f UTF-8 -t CP850 u.csv > c.csv";
    ASSERT_EQ(run({"sh", "-c", script}, dir.path()), 0);
    // iconv's output bytes are checked before the open, so a failure here points at the tool
    // rather than the server.
    ASSERT_EQ(dir.read("c.csv"), "Citt\x85;Perch\x82\r\n\x85;\x82\x8A\r\n");
    CsvOptions o;
    o.header = true;
    o.codePage = Usual(850);
    Usual s = openCsv(dir.file("c.csv"), o);
    EXPECT_EQ(names(s), (Names{"Citt\xE0", "Perch\xE9"}));
    EXPECT_EQ(allRows(s), (Rows{{"\xE0", "\xE9\xE8"}}));
    // An unknown code page number makes the open fail.
    o.codePage = Usual(77777);
    bool ok = true;
    openCsv(dir.file("c.csv"), o, &ok);
    EXPECT_FALSE(ok);
}

TEST(CsvRows, LatinFilesMadeWithIconv) {
    if (!onPath("iconv")) GTEST_SKIP() << "iconv is not installed";
    struct Case {
        const char* iconvName;
        uint32_t codePage;
        Names names;
        Rows rows;
    } cases[] = {
        {"ISO-8859-1", 28591, {"Citt\xE0", "Jos\xE9"}, {{"\xE8", "\xF1"}}},
        {"ISO-8859-15", 28605, {"Citt\xE0", "Jos\xE9"}, {{"\xE8", "\x80"}}},
    };
    Folder dir;
    for (const auto& c : cases) {
        // The second value is the euro sign where Latin-9 has it, n tilde in Latin-1.
        std::string euro = c.codePage == 28605 ? "\xE2\x82\xAC" : "\xC3\xB1";
        // Bare LF line ends, opened with the default separator.
        dir.write("u.csv", "Citt\xC3\xA0;Jos\xC3\xA9\n\xC3\xA8;" + euro + "\n");
        ASSERT_EQ(run({"iconv", "-f", "UTF-8", "-t", c.iconvName, "-o", "l.csv", "u.csv"}, dir.path()), 0);
        CsvOptions o;
        o.header = true;
        o.codePage = Usual(int32_t(c.codePage));
        bool ok = false;
        Usual s = openCsv(dir.file("l.csv"), o, &ok);
        ASSERT_TRUE(ok) << c.iconvName;
        EXPECT_EQ(names(s), c.names) << c.iconvName;
        EXPECT_EQ(allRows(s), c.rows) << c.iconvName;
        send(s, "Close");
    }
    TraceCapture trace;
    CsvOptions o;
    // A code page the server does not support makes the open fail with a trace that names the
    // number.
    o.codePage = Usual(28602);
    bool ok = true;
    openCsv(dir.file("l.csv"), o, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(trace.has("CSVSERVER:OPEN codepage err 28602: no code page 28602")) << ::testing::PrintToString(trace.lines);
}

TEST(CsvRows, FieldPosAndTypedColumns) {
    Folder dir;
    CsvOptions o;
    o.header = true;
    Usual s = openCsv(dir.write("p.csv", "Code;Name;Label\r\n1;x;y\r\n"), o);
    // FieldPos accepts a symbol or a string in any case. A number comes back unchanged, even past
    // the last column, and an unknown name gives 0.
    EXPECT_EQ(send(s, "FieldPos", {Usual(Symbol("NAME"))}).asInt(), 2);
    EXPECT_EQ(send(s, "FieldPos", {Usual("name")}).asInt(), 2);
    EXPECT_EQ(send(s, "FieldPos", {Usual(7)}).asInt(), 7);
    EXPECT_EQ(send(s, "FieldPos", {Usual("Nope")}).asInt(), 0);
    // A column reached as a property, where the class has no member of that name.
    EXPECT_EQ(get(s, "LABEL").str(), "y");
    // A given structure: numbers read with Val, and the defaults past the end.
    o.header = false;
    // The given structure names and types the columns: QTY is numeric with width 5, and LABEL is
    // character with width 4.
    o.structure = Usual(rt::Array{Usual(rt::Array{Usual("QTY"), Usual("N"), Usual(5), Usual(0)}),
                                  Usual(rt::Array{Usual("LABEL"), Usual("C"), Usual(4), Usual(0)})});
    s = openCsv(dir.write("n.csv", "007;a\r\n"), o);
    // The text 007 read with Val gives 7.
    EXPECT_EQ(send(s, "FieldGet", {Usual("QTY")}).asInt(), 7);
    send(s, "Skip", {Usual(1)});
    EXPECT_TRUE(get(s, "EOF").asLogic());
    // At EOF the numeric column gives 0 and the character column gives four blanks, its given
    // width.
    EXPECT_EQ(send(s, "FieldGet", {Usual(1)}).asInt(), 0);
    EXPECT_EQ(send(s, "FieldGet", {Usual(2)}).str(), "    ");
    Usual st = get(s, "DBStruct");
    ASSERT_EQ(st.array().size(), 2u);
    EXPECT_EQ(st.array()[0].array()[0].str(), "QTY");
    // DBStruct reports 3 as QTY's length, not the 5 given, while LABEL keeps its 4.
    EXPECT_EQ(st.array()[0].array()[1].asInt(), 3);
    EXPECT_EQ(st.array()[1].array()[2].asInt(), 4);
}

}  // namespace

/*
 * Tests the CSV server's CopyDelimited, which writes the header and the rows of an open file to a
 * new delimited file. Header names lose their spaces and line breaks, and line breaks inside
 * values become a space. A value is qualified only when it holds the delimiter or the qualifier,
 * and its inner qualifiers are doubled. Numbers keep the text they were read as, and only rows
 * passing the filter are written. Copies onto the source file, into a missing folder, or from a
 * closed server fail and return false.
 */
#include <gtest/gtest.h>

#include "csv_test_support.h"

using namespace texttest;

namespace {

TEST(CsvCopy, WritesOneLinePerRowAndQualifiesWhatNeedsIt) {
    Folder dir;
    CsvOptions o;
    o.header = true;
    Usual s = openCsv(dir.write("src.csv",
                                "First Name;City\r\n"
                                "\"a\r\nb\";Rome\r\n"
                                "\"x;y\";\"say \"\"hi\"\"\"\r\n"
                                "plain;\r\n"),
                      o);
    // Skipping first shows that the copy still writes every row from the first one.
    send(s, "Skip", {Usual(2)});
    ASSERT_TRUE(send(s, "CopyDelimited", {Usual(dir.file("out.csv"))}).asLogic());
    EXPECT_EQ(dir.read("out.csv"),
              "FirstName;City\r\n"
              "a b;Rome\r\n"
              "\"x;y\";\"say \"\"hi\"\"\"\r\n"
              "plain;\r\n");
    // After the copy the server stands on row 1, not on the row reached by Skip.
    EXPECT_EQ(get(s, "RecNo").asInt(), 1);

    // Read back by the server itself.
    Usual back = openCsv(dir.file("out.csv"), o);
    EXPECT_EQ(names(back), (std::vector<std::string>{"FirstName", "City"}));
    EXPECT_EQ(allRows(back), (Rows{{"a b", "Rome"}, {"x;y", "say \"hi\""}, {"plain", ""}}));

    // Another delimiter; with no qualifier the double quote qualifies.
    CsvOptions bare = o;
    // An empty qualifier still lets the double quote qualify on output. The second CopyDelimited
    // argument sets the output delimiter, so "x,y" is quoted and "q\"z" becomes "\"q\"\"z\"".
    bare.qualifier = Usual("");
    Usual t = openCsv(dir.write("tab.csv", "A;B\r\nx,y;q\"z\r\n"), bare);
    ASSERT_TRUE(send(t, "CopyDelimited", {Usual(dir.file("tab.out")), Usual(",")}).asLogic());
    EXPECT_EQ(dir.read("tab.out"), "A,B\r\n\"x,y\",\"q\"\"z\"\r\n");
}

// A qualified value is read whole, its doubled qualifiers as one, and written
// back in the bytes it was read from.
TEST(CsvCopy, QualifiedValuesReadWholeAndAreWrittenBackAsTheyWere) {
    Folder dir;
    CsvOptions o;
    o.header = true;
    o.delimiter = Usual(",");
    const std::string file = "NAME,CODES,CITY\r\n"
                             "\"The \"\"Blue\"\" Inn\",\"a,b,c\",Rome\r\n";
    Usual s = openCsv(dir.write("q.csv", file), o);
    EXPECT_EQ(allRows(s), (Rows{{"The \"Blue\" Inn", "a,b,c", "Rome"}}));
    ASSERT_TRUE(send(s, "CopyDelimited", {Usual(dir.file("q.out"))}).asLogic());
    EXPECT_EQ(dir.read("q.out"), file);
}

// Line breaks inside qualified header names are dropped together with the spaces around them, so
// "Town \r\n name" becomes "Townname" and the header stays on one line.
TEST(CsvCopy, HeaderNamesWithLineBreaksStayOnTheHeaderLine) {
    struct Case {
        const char* what;
        std::string file;
        std::string header;
    } cases[] = {
        {"CR LF inside a qualified name", "\"First\r\nName\";City\r\na;b\r\n", "FirstName;City"},
        {"a bare LF inside a qualified name", "\"Post\ncode\";\"Town \r\n name\"\r\na;b\r\n", "Postcode;Townname"},
    };
    Folder dir;
    for (const auto& c : cases) {
        CsvOptions o;
        o.header = true;
        bool ok = false;
        Usual s = openCsv(dir.write("h.csv", c.file), o, &ok);
        ASSERT_TRUE(ok) << c.what;
        ASSERT_TRUE(send(s, "CopyDelimited", {Usual(dir.file("h.out"))}).asLogic()) << c.what;
        EXPECT_EQ(dir.read("h.out"), c.header + "\r\na;b\r\n") << c.what;
    }
}

// "007" and "0042" are written as read, not as the numbers 7 and 42. The filter keeps only rows
// whose second field is 'a', so "1.50;b" is left out. A FILESPEC object is accepted as the target
// in place of a path string.
TEST(CsvCopy, NumbersAsReadAndOnlyTheFilteredRows) {
    Folder dir;
    CsvOptions o;
    o.structure = Usual(rt::Array{Usual(rt::Array{Usual("QTY"), Usual("N"), Usual(5), Usual(0)}),
                                  Usual(rt::Array{Usual("TAG"), Usual("C"), Usual(2), Usual(0)})});
    Usual s = openCsv(dir.write("n.csv", "007;a\r\n1.50;b\r\n0042;a\r\n"), o);
    ASSERT_TRUE(send(s, "SetFilter", {Usual("Row:FieldGet(2) == 'a'")}).asLogic());
    ASSERT_TRUE(send(s, "CopyDelimited", {make("FILESPEC", {Usual(dir.file("n.out"))})}).asLogic());
    EXPECT_EQ(dir.read("n.out"), "QTY;TAG\r\n007;a\r\n0042;a\r\n");
}

TEST(CsvCopy, ReportsWhatItCannotDo) {
    Folder dir;
    TraceCapture trace;
    std::string src = dir.write("src.csv", "A;B\r\n1;2\r\n");
    Usual s = openCsv(src);
    // Copying onto the source file is refused and leaves its bytes unchanged.
    EXPECT_FALSE(send(s, "CopyDelimited", {Usual(src)}).asLogic());
    EXPECT_EQ(dir.read("src.csv"), "A;B\r\n1;2\r\n");
    // The same file reached through "/./" is refused too.
    EXPECT_FALSE(send(s, "CopyDelimited", {Usual(dir.path() + "/./src.csv")}).asLogic());
    // A missing folder makes the create fail, which leaves the "fcreate err" trace.
    EXPECT_FALSE(send(s, "CopyDelimited", {Usual(dir.file("no/such/folder.csv"))}).asLogic());
    EXPECT_TRUE(trace.hasPrefix("CSVSERVER:COPYDELIMITED fcreate err"));
    send(s, "Close");
    // Once the server is closed there is nothing to copy, so the call returns false.
    EXPECT_FALSE(send(s, "CopyDelimited", {Usual(dir.file("after.csv"))}).asLogic());
}

}  // namespace

/*
 * Unit tests of the COBOL record reader and the COBOL text server built on it. A COBOLRECORDREADER
 * is driven directly: SET loads its buffer, __ReadValue and __WriteValue convert one field by
 * position, and RecordBuffer and WritePending show the effect. COBOLSERVER tests work on files in
 * a temporary folder and move with Skip, Goto, GoBottom and Append. Those moves write pending
 * field changes when a record is left, report a change that cannot be written, and drop it on the
 * next move. Captured trace lines check the message each refusal or drop leaves.
 */
#include <gtest/gtest.h>

#include "cobol_test_support.h"
#include "platform/os/file_handles.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/setfuncs.h"
#include "platform/runtime/text.h"

using namespace texttest;

namespace {

// A reader with the single definition d as field 1, the record tag (default "A") and a record size
// (default 20).
Usual reader(Usual d, const char* tag = "A", int size = 20) {
    return make("COBOLRECORDREADER", {Usual(rt::Array{d}), Usual(tag), Usual(size)});
}

// One reading: the field definition, the raw record loaded with SET, and the expected value. A NIL
// value means the text is no number.
struct ReadCase {
    const char* what;
    Usual def;
    std::string record;
    Usual value;
};

TEST(CobolRecord, ReadsByType) {
    // Worked case: AMOUNT at 10, length 8 with 2 decimals, takes "00012345" from the record and
    // reads 12345 / 100 = 123.45. For overpunch, the last character carries both the final digit
    // and the sign: "000123t" reads -12.34. "000123{" reads +12.30, because that character carries
    // a 0 digit with a plus. A declared sign clause does not stop a trailing '-' from being read.
    const ReadCase cases[] = {
        {"implied decimals", def("AMOUNT", "N", 10, 8, 2), "         00012345", Usual(123.45)},
        {"whole number", def("QTY", "N", 1, 5), "00042", Usual(42)},
        {"YYYYMMDD", def("DATE", "D", 1, 8), "20240131", date(2024, 1, 31)},
        {"picture with separators", def("DATE", "D", 1, 10, 0, "DD/MM/YYYY"), "31/01/2024", date(2024, 1, 31)},
        {"two-digit year", def("DATE", "D", 1, 6, 0, "DDMMYY"), "310124", date(2024, 1, 31)},
        {"blank date", def("DATE", "D", 1, 8), "        ", Usual::date(0)},
        {"text with its blanks", def("NAME", "C", 5, 6), "    Bob   ", Usual("Bob   ")},
        {"a field past the record's end reads what exists", def("NAME", "C", 3, 6), "abcd", Usual("cd")},
        {"trailing overpunch, negative", def("AMOUNT", "N", 1, 7, 2), "000123t", Usual(-12.34)},
        {"trailing overpunch, negative zero digit", def("AMOUNT", "N", 1, 7, 2), "000123p", Usual(-12.3)},
        {"trailing overpunch, negative letter", def("AMOUNT", "N", 1, 7, 2), "000123M", Usual(-12.34)},
        {"trailing overpunch, positive letter", def("AMOUNT", "N", 1, 7, 2), "000123D", Usual(12.34)},
        {"trailing overpunch, positive brace", def("AMOUNT", "N", 1, 7, 2), "000123{", Usual(12.3)},
        {"trailing overpunch, negative zero", def("QTY", "N", 1, 5), "0000}", Usual(0)},
        {"trailing overpunch of a whole number", def("QTY", "N", 1, 5), "0004r", Usual(-42)},
        {"leading separate, negative", def("AMOUNT", "N", 1, 8, 2), "-0001234", Usual(-12.34)},
        {"leading separate, positive", def("AMOUNT", "N", 1, 8, 2), "+0001234", Usual(12.34)},
        {"trailing separate, negative", def("AMOUNT", "N", 1, 8, 2), "0001234-", Usual(-12.34)},
        {"trailing separate, positive", def("AMOUNT", "N", 1, 8, 2), "0001234+", Usual(12.34)},
        {"a declared sign changes no reading", def("AMOUNT", "N", 1, 8, 2, "LEADING SEPARATE"), "0001234-",
         Usual(-12.34)},
        {"blanks read 0", def("AMOUNT", "N", 1, 7, 2), "       ", Usual(0)},
        {"a sign inside the digits is no number", def("AMOUNT", "N", 1, 7, 2), "00-1234", Usual()},
        {"letters inside the digits", def("AMOUNT", "N", 1, 7, 2), "12AB34", Usual()},
        {"two signs", def("AMOUNT", "N", 1, 8, 2), "-000123-", Usual()},
        {"a sign alone", def("QTY", "N", 1, 1), "-", Usual()},
    };
    for (const auto& c : cases) {
        // A fresh reader per case, so no buffer carries over from one case to the next.
        Usual r = reader(c.def);
        send(r, "SET", {Usual(c.record)});
        // The capture starts after SET, so only what the reading itself traces is checked.
        TraceCapture trace;
        Usual v = send(r, "__ReadValue", {Usual(1)});
        EXPECT_TRUE(rt::exactEquals(v, c.value)) << c.what << ": " << rt::asStringText(v);
        // What reads as no number is named in the trace.
        EXPECT_EQ(trace.hasPrefix("COBOLRECORDREADER:__READVALUE not a number in"), c.value.isNil()) << c.what;
    }
}

// before is loaded with SET, and after is the expected buffer. When the two are equal the write
// must be refused, so every refusal must leave the buffer untouched.
struct WriteCase {
    const char* what;
    Usual def;
    Usual value;
    std::string before, after;  // after == before: refused
};

TEST(CobolRecord, WritesByTypeAndRefusesWhatDoesNotFit) {
    const std::string blank(20, ' ');
    // Worked cases: 0.005 with 2 decimals rounds up to 00000001. -123456.78 needs 8 digits plus a
    // separate sign in 8 bytes and is refused, while -99999.99 overpunched fits 7 digits in 7
    // bytes. -0.001 rounds to zero and gets '+'. Sign clauses such as "s trailing", "SEPARATE" and
    // "SIGN IS ... CHARACTER" are all accepted. Writing to "ab" pads it with blanks up to the
    // field.
    const WriteCase cases[] = {
        {"implied decimals", def("AMOUNT", "N", 10, 8, 2), Usual(67.8), blank, "         00006780   "},
        {"a whole number with decimals", def("AMOUNT", "N", 10, 8, 2), Usual(5), blank, "         00000500   "},
        {"a fraction is rounded", def("AMOUNT", "N", 10, 8, 2), Usual(0.005), blank, "         00000001   "},
        {"zero padding", def("QTY", "N", 1, 5), Usual(42), blank, "00042" + std::string(15, ' ')},
        {"negative without a sign", def("QTY", "N", 1, 5), Usual(-1), blank, blank},
        {"trailing overpunch", def("AMOUNT", "N", 1, 7, 2, "S"), Usual(-12.34), blank, "000123t" + std::string(13, ' ')},
        {"trailing overpunch, positive", def("AMOUNT", "N", 1, 7, 2, "S"), Usual(12.34), blank,
         "0001234" + std::string(13, ' ')},
        {"trailing overpunch, zero digit", def("QTY", "N", 1, 5, 0, "s trailing"), Usual(-10), blank,
         "0001p" + std::string(15, ' ')},
        {"leading separate", def("AMOUNT", "N", 1, 8, 2, "LEADING SEPARATE"), Usual(-12.34), blank,
         "-0001234" + std::string(12, ' ')},
        {"leading separate, positive", def("AMOUNT", "N", 1, 8, 2, "SIGN IS LEADING SEPARATE CHARACTER"), Usual(5),
         blank, "+0000500" + std::string(12, ' ')},
        {"trailing separate", def("AMOUNT", "N", 1, 8, 2, "TRAILING SEPARATE"), Usual(-0.01), blank,
         "0000001-" + std::string(12, ' ')},
        {"a negative that rounds to zero", def("AMOUNT", "N", 1, 8, 2, "SEPARATE"), Usual(-0.001), blank,
         "0000000+" + std::string(12, ' ')},
        {"a separate sign takes a place", def("AMOUNT", "N", 1, 8, 2, "LEADING SEPARATE"), Usual(-123456.78), blank,
         blank},
        {"an overpunch takes none", def("AMOUNT", "N", 1, 7, 2, "S"), Usual(-99999.99), blank,
         "999999y" + std::string(13, ' ')},
        {"wider than the field", def("QTY", "N", 1, 5), Usual(123456), blank, blank},
        {"not a number", def("QTY", "N", 1, 5), Usual("12"), blank, blank},
        {"YYYYMMDD", def("DATE", "D", 1, 8), date(2024, 1, 31), blank, "20240131" + std::string(12, ' ')},
        {"with its picture and length", def("DATE", "D", 1, 10, 0, "DD/MM/YYYY"), date(2024, 1, 31), blank,
         "31/01/2024" + std::string(10, ' ')},
        {"two-digit year", def("DATE", "D", 1, 6, 0, "DDMMYY"), date(2024, 1, 31), blank,
         "310124" + std::string(14, ' ')},
        {"empty date is blanks", def("DATE", "D", 1, 8), Usual::date(0), std::string(20, 'x'),
         std::string(8, ' ') + std::string(12, 'x')},
        {"padded text", def("NAME", "C", 5, 6), Usual("Bob"), blank, "    Bob   " + std::string(10, ' ')},
        {"over-long text is cut", def("NAME", "C", 5, 6), Usual("Roberto"), blank, "    Robert" + std::string(10, ' ')},
        {"a line break is refused", def("NAME", "C", 5, 6), Usual("a\r\nb"), blank, blank},
        {"a short record grows to the field", def("NAME", "C", 5, 3), Usual("xyz"), "ab", "ab  xyz"},
    };
    for (const auto& c : cases) {
        // Here the capture starts before the reader is made, so anything traced while making it
        // also counts.
        TraceCapture trace;
        Usual r = reader(c.def);
        send(r, "SET", {Usual(c.before)});
        bool refused = c.after == c.before;
        // 0 for a write, as the class answers it; a refusal is no 0.
        Usual answer = send(r, "__WriteValue", {Usual(1), c.value});
        // A write answers exactly 0 and a refusal exactly -1.
        EXPECT_TRUE(rt::exactEquals(answer, Usual(refused ? -1 : 0))) << c.what << ": " << rt::asStringText(answer);
        EXPECT_EQ(get(r, "RecordBuffer").str(), c.after) << c.what;
        // WritePending turns TRUE only for an accepted write; it marks the buffer as changed for
        // the server to write later.
        EXPECT_EQ(get(r, "WritePending").asLogic(), !refused) << c.what;
        if (refused) {
            EXPECT_TRUE(trace.hasPrefix("COBOLRECORDREADER:__WRITEVALUE refused")) << c.what;
        }
    }
}

// Test compares the TAG field's text, taken at its declared length of 2, with the tag exactly. "A
// xxxx" yields "A " and fails. "A" yields only "A", since a field past the end reads what exists,
// and matches. The two-letter tag "AB" matches "ABxxxx".
TEST(CobolRecord, TestsTagsAndFindsNamesExactly) {
    Usual r = make("COBOLRECORDREADER",
                   {Usual(rt::Array{def("TAG", "C", 1, 2), def("NAME", "C", 3, 4)}), Usual("A"), Usual(6)});
    EXPECT_FALSE(send(r, "Test", {Usual("A xxxx")}).asLogic());
    EXPECT_TRUE(send(r, "Test", {Usual("A")}).asLogic());
    Usual rb = make("COBOLRECORDREADER", {Usual(rt::Array{def("TAG", "C", 1, 2)}), Usual("AB"), Usual(6)});
    EXPECT_TRUE(send(rb, "Test", {Usual("ABxxxx")}).asLogic());
    // FieldPos finds NAME as field 2 by string or by a Symbol made from "name". The lowercase
    // string "name" finds nothing and answers 0.
    EXPECT_EQ(send(r, "FieldPos", {Usual("NAME")}).asInt(), 2);
    EXPECT_EQ(send(r, "FieldPos", {Usual(Symbol("name"))}).asInt(), 2);
    EXPECT_EQ(send(r, "FieldPos", {Usual("name")}).asInt(), 0);
    // SET with NIL fills the buffer with RecSize blanks.
    send(r, "SET", {Usual()});
    EXPECT_EQ(get(r, "RecordBuffer").str(), std::string(6, ' '));
    EXPECT_EQ(get(r, "FCount").asInt(), 2);
    EXPECT_EQ(get(r, "Type").str(), "A");
    EXPECT_EQ(get(r, "RecSize").asInt(), 6);
}

TEST(CobolRecord, DatesByPicture) {
    struct Case {
        const char* text;
        const char* picture;
        Usual date;
    } cases[] = {
        {"31/01/2024", "DD/MM/YYYY", date(2024, 1, 31)},
        {"2024-01-31", "YYYY-MM-DD", date(2024, 1, 31)},
        {"013124", "MMDDYY", date(2024, 1, 31)},
        {"023124", "MMDDYY", Usual::date(0)},
        {"31/01", "DD/MM", Usual::date(0)},
        {"32/01/2024", "DD/MM/YYYY", Usual::date(0)},
        {"31/01/2024", "dd/mm/yyyy", Usual::date(0)},
    };
    // CToDFormat needs the text to fit the picture exactly. Feb 31, day 32, a picture without a
    // year and a lowercase picture all give the empty date 0.
    for (const auto& c : cases)
        EXPECT_EQ(rt::CallFunction("CToDFormat", {Usual(c.text), Usual(c.picture)}).asDate(), c.date.asDate())
            << c.text << " " << c.picture;
}

// A two-digit year reads back as the year that was written: the hundred years that
// SET EPOCH starts when the program set one, else the hundred around today; a date
// outside them is refused. Every year from 70 before today to 70 after, both ways.
TEST(CobolRecord, TwoDigitYearsReadBackAsWritten) {
    int thisYear = 0, m = 0, d = 0;
    // thisYear is read once, and the default window's first year is derived from it.
    rt::ymdFromJulian(rt::today(), thisYear, m, d);
    struct Window {
        Usual epoch;  // NIL: the runtime's default is left alone
        int first;
    } windows[] = {{Usual(), thisYear - 49}, {Usual(1950), 1950}, {Usual(2001), 2001}};
    for (const Window& w : windows) {
        if (!w.epoch.isNil()) rt::SetEpoch(w.epoch);
        for (int year = thisYear - 70; year <= thisYear + 70; ++year) {
            SCOPED_TRACE("epoch " + rt::asStringText(w.epoch) + " year " + std::to_string(year));
            Usual r = reader(def("DATE", "D", 3, 6, 0, "DDMMYY"));
            // "x:" occupies positions 1-2 before the field at 3, and "nnnnnn" holds its place, so
            // a refusal shows as the exact original buffer.
            send(r, "SET", {Usual("x:nnnnnn")});
            TraceCapture trace;
            const bool fits = year >= w.first && year < w.first + 100;
            Usual answer = send(r, "__WriteValue", {Usual(1), date(year, 2, 28)});
            EXPECT_EQ(answer.asInt(), fits ? 0 : -1);
            if (fits) {
                EXPECT_EQ(send(r, "__ReadValue", {Usual(1)}).asDate(), date(year, 2, 28).asDate());
                // The picture "..DDMMYY" skips the "x:" prefix, so the field must hold plain
                // DDMMYY text that reads back to the same date.
                EXPECT_EQ(rt::CallFunction("CToDFormat", {get(r, "RecordBuffer"), Usual("..DDMMYY")}).asDate(),
                          date(year, 2, 28).asDate());
            } else {
                EXPECT_EQ(get(r, "RecordBuffer").str(), "x:nnnnnn");
                // The refusal line names the field, the year and the window, e.g. "year 1949
                // outside 1950-2049" under epoch 1950.
                EXPECT_TRUE(trace.has("COBOLRECORDREADER:__WRITEVALUE refused DATE: year " + std::to_string(year) +
                                      " outside " + std::to_string(w.first) + "-" + std::to_string(w.first + 99)))
                    << ::testing::PrintToString(trace.lines);
            }
        }
    }
    // The epoch is set to 1900 once the last window has left it at 2001.
    rt::SetEpoch(Usual(1900));
}

// A records are 16 characters and B records 17, each ended by CR LF. Record 2 therefore starts at
// byte 18.
std::string fiveRecords() {
    return "AALPHA     00001\r\n"
           "B0001234520240131\r\n"
           "ABETA      00002\r\n"
           "AGAMMA     00003\r\n"
           "B0000010020231231\r\n";
}

// RecCount stays -1 until the end has been read. After two Skips on the three-record file the
// count is 3. A Skip from the last record sets EOF but stays on record 3, whose fields remain
// readable. Skip(-1) from record 1 sets BOF and stays there.
TEST(CobolServer, MovesAndCounts) {
    Folder dir;
    Usual s = serverAB(dir.write("three.dat", "AONE       00001\r\nATWO       00002\r\nATHREE     00003\r\n"));
    ASSERT_TRUE(send(s, "Open").asLogic());
    EXPECT_EQ(get(s, "RecNo").asInt(), 1);
    EXPECT_EQ(get(s, "RecCount").asInt(), -1);
    send(s, "Skip");
    send(s, "Skip");
    EXPECT_EQ(get(s, "RecCount").asInt(), 3);
    EXPECT_FALSE(get(s, "EOF").asLogic());
    send(s, "Skip");
    EXPECT_EQ(get(s, "RecNo").asInt(), 3);
    EXPECT_TRUE(get(s, "EOF").asLogic());
    EXPECT_EQ(send(s, "FieldGet", {Usual(Symbol("NAME"))}).str(), "THREE     ");

    send(s, "Goto", {Usual(1)});
    send(s, "Skip", {Usual(-1)});
    EXPECT_EQ(get(s, "RecNo").asInt(), 1);
    EXPECT_TRUE(get(s, "BOF").asLogic());
    send(s, "Skip", {Usual(1)});
    EXPECT_FALSE(get(s, "BOF").asLogic());

    // Past an end not read yet: the last record, EOF, the true count.
    s = serverAB(dir.file("three.dat"));
    send(s, "Open");
    send(s, "Goto", {Usual(50)});
    EXPECT_EQ(get(s, "RecNo").asInt(), 3);
    EXPECT_TRUE(get(s, "EOF").asLogic());
    EXPECT_EQ(get(s, "RecCount").asInt(), 3);
    send(s, "Goto", {Usual(0)});
    EXPECT_EQ(get(s, "RecNo").asInt(), 1);
    EXPECT_TRUE(get(s, "BOF").asLogic());
    s = serverAB(dir.file("three.dat"));
    send(s, "Open");
    send(s, "Skip", {Usual(9)});
    EXPECT_EQ(get(s, "RecNo").asInt(), 3);
    EXPECT_TRUE(get(s, "EOF").asLogic());
    // GoBottom lands on the last record and clears EOF.
    send(s, "GoBottom");
    EXPECT_EQ(get(s, "RecNo").asInt(), 3);
    EXPECT_FALSE(get(s, "EOF").asLogic());
}

TEST(CobolServer, RecordTypesByTag) {
    Folder dir;
    TraceCapture trace;
    // The file holds an undeclared tag C, and its last record has no line end.
    Usual s = serverAB(dir.write("ab.dat", "AALPHA     00001\r\nB0001234520240131\r\nCUNKNOWN\r\nAZ         00009"));
    ASSERT_TRUE(send(s, "Open").asLogic());
    // Field 3 of the A layout is QTY.
    EXPECT_EQ(send(s, "FieldGet", {Usual(3)}).asInt(), 1);
    send(s, "Skip");
    EXPECT_EQ(send(s, "FieldGet", {Usual("AMT")}).asDouble(), 123.45);
    EXPECT_EQ(send(s, "FieldGet", {Usual("DATE")}).asDate(), date(2024, 1, 31).asDate());
    EXPECT_EQ(get(s, "FCount").asInt(), 3);
    send(s, "Skip");
    // The undeclared record's raw text is traced. For it FieldGet answers NIL, FieldPos and FCount
    // 0, and FieldPut and Commit FALSE.
    EXPECT_TRUE(trace.has("CUNKNOWN"));
    EXPECT_TRUE(send(s, "FieldGet", {Usual(1)}).isNil());
    EXPECT_EQ(send(s, "FieldPos", {Usual("TAG")}).asInt(), 0);
    EXPECT_EQ(get(s, "FCount").asInt(), 0);
    EXPECT_FALSE(send(s, "FieldPut", {Usual(1), Usual("A")}).asLogic());
    EXPECT_FALSE(send(s, "Commit").asLogic());
    send(s, "Skip");
    EXPECT_EQ(send(s, "FieldGet", {Usual("QTY")}).asInt(), 9);
    EXPECT_TRUE(send(s, "FieldGet", {Usual(0)}).isNil());
    // Position 0 reads NIL, and a write to an unknown name answers NIL rather than FALSE.
    EXPECT_TRUE(send(s, "FieldPut", {Usual("NOPE"), Usual(1)}).isNil());
}

TEST(CobolServer, WritesInPlaceAndAppends) {
    Folder dir;
    std::string path = dir.write("five.dat", fiveRecords());
    Usual s = serverAB(path);
    ASSERT_TRUE(send(s, "Open").asLogic());
    send(s, "Skip", {Usual(2)});
    send(s, "Goto", {Usual(1)});
    send(s, "Skip", {Usual(3)});
    EXPECT_EQ(send(s, "FieldGet", {Usual("NAME")}).str(), "GAMMA     ");

    send(s, "Goto", {Usual(2)});
    // Code that tests the answer against 0 sees the write and the refusal.
    Usual putAnswersZero = rt::MacroCompile("{|o, n| o:FieldPut('AMT', n) == 0}");
    EXPECT_TRUE(rt::Eval(putAnswersZero, {s, Usual(67.8)}).asLogic());
    EXPECT_FALSE(rt::Eval(putAnswersZero, {s, Usual(-3)}).asLogic());
    EXPECT_TRUE(rt::exactEquals(send(s, "FieldPut", {Usual("AMT"), Usual(-3)}), Usual(-1)));
    EXPECT_TRUE(send(s, "Skip").asLogic());
    std::string expected = fiveRecords();
    // Record 2 starts at byte 18 (16 bytes plus CR LF). AMT at position 2 is byte 19, and it is 8
    // bytes long.
    expected.replace(18 + 1, 8, "00006780");
    EXPECT_EQ(dir.read("five.dat"), expected);
    send(s, "Goto", {Usual(2)});
    EXPECT_DOUBLE_EQ(send(s, "FieldGet", {Usual("AMT")}).asDouble(), 67.8);

    EXPECT_TRUE(send(s, "Append", {Usual("B")}).asLogic());
    // Append places the record after the last one, at RecCount + 1 = 6. It is blank apart from its
    // tag, so AMT reads 0.
    EXPECT_EQ(get(s, "RecNo").asInt(), 6);
    EXPECT_EQ(get(s, "RecCount").asInt(), 6);
    EXPECT_EQ(send(s, "FieldGet", {Usual(1)}).str(), "B");
    EXPECT_EQ(send(s, "FieldGet", {Usual("AMT")}).asInt(), 0);
    TraceCapture trace;
    // An undeclared tag or a NIL tag is refused and the position stays on 6. For Z the tag is also
    // named in the trace.
    EXPECT_FALSE(send(s, "Append", {Usual("Z")}).asLogic());
    EXPECT_TRUE(trace.has("Z"));
    EXPECT_EQ(get(s, "RecNo").asInt(), 6);
    EXPECT_FALSE(send(s, "Append", {Usual()}).asLogic());
    EXPECT_TRUE(send(s, "Close").asLogic());
    // The appended record is written at its full 18 characters plus CR LF, while the older lines
    // keep their own lengths.
    EXPECT_EQ(dir.read("five.dat"), expected + "B" + std::string(17, ' ') + "\r\n");

    // After Close nothing touches the file; Used stays TRUE.
    EXPECT_TRUE(get(s, "Used").asLogic());
    // After Close every move, Commit, Stable and a second Close answer FALSE.
    for (const char* m : {"Skip", "GoBottom", "Commit", "Stable", "Close"}) EXPECT_FALSE(send(s, m).asLogic()) << m;
    EXPECT_FALSE(send(s, "Goto", {Usual(1)}).asLogic());
    EXPECT_FALSE(send(s, "Append", {Usual("A")}).asLogic());
}

// The only line has no CR LF, so appending must first end it. A field left unset, here QTY, is
// written as blanks rather than zeros.
TEST(CobolServer, AppendsAfterALastLineWithoutItsEnd) {
    Folder dir;
    Usual s = serverAB(dir.write("open.dat", "AONE       00001"));
    ASSERT_TRUE(send(s, "Open").asLogic());
    ASSERT_TRUE(send(s, "Append", {Usual("A")}).asLogic());
    send(s, "FieldPut", {Usual("NAME"), Usual("TWO")});
    send(s, "Close");
    EXPECT_EQ(dir.read("open.dat"), "AONE       00001\r\nATWO              \r\n");
}

// An empty file opens at EOF with count 0. Append("") is accepted and writes 18 blanks plus CR LF.
TEST(CobolServer, EmptyMissingAndUndeclared) {
    Folder dir;
    Usual s = serverAB(dir.write("empty.dat", ""));
    ASSERT_TRUE(send(s, "Open").asLogic());
    EXPECT_TRUE(get(s, "EOF").asLogic());
    EXPECT_EQ(get(s, "RecCount").asInt(), 0);
    EXPECT_TRUE(send(s, "FieldGet", {Usual(1)}).isNil());
    ASSERT_TRUE(send(s, "Append", {Usual("")}).asLogic());
    EXPECT_EQ(get(s, "RecNo").asInt(), 1);
    send(s, "Close");
    EXPECT_EQ(dir.read("empty.dat"), std::string(18, ' ') + "\r\n");

    // A missing file does not open, and Used stays FALSE.
    s = serverAB(dir.file("missing.dat"));
    EXPECT_FALSE(send(s, "Open").asLogic());
    EXPECT_FALSE(get(s, "Used").asLogic());
    // Given only a FILESPEC and no AddRecTypeInfo call, the server refuses to open even an
    // existing file.
    Usual none = make("COBOLSERVER", {make("FILESPEC", {Usual(dir.file("empty.dat"))})});
    EXPECT_FALSE(send(none, "Open").asLogic());
    EXPECT_FALSE(get(none, "Used").asLogic());

    // Create makes the missing file. The appended record gets QTY 00005 and blanks elsewhere.
    s = serverAB(dir.file("made.dat"));
    ASSERT_TRUE(send(s, "Create").asLogic());
    ASSERT_TRUE(send(s, "Append", {Usual("A")}).asLogic());
    send(s, "FieldPut", {Usual("QTY"), Usual(5)});
    send(s, "Close");
    EXPECT_EQ(dir.read("made.dat"), "A          00005  \r\n");
}

TEST(CobolServer, LineSequentialRecordsAreWrittenUpToTheirLineEnd) {
    Folder dir;
    // The fixture holds records of declared size 30 stored as shorter LF-ended lines, 78 bytes in
    // all.
    std::string fixture = Folder::readFile(std::string(ZOR_COBOL_FIXTURES) + "/ls_records.dat");
    ASSERT_EQ(fixture.size(), 78u);
    dir.write("ls.dat", fixture);
    Usual s = make("COBOLSERVER", {Usual(dir.file("ls.dat"))});
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("NAME", "C", 2, 10), def("QTY", "N", 12, 5),
                                               def("NOTE", "C", 17, 14)}),
                               Usual("A"), Usual(30)});
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("AMT", "N", 2, 8, 2), def("DATE", "D", 10, 8),
                                               def("CITY", "C", 18, 13)}),
                               Usual("B"), Usual(30)});
    ASSERT_TRUE(send(s, "Open").asLogic());
    EXPECT_EQ(send(s, "FieldGet", {Usual("NAME")}).str(), "BOB       ");
    // NOTE, bytes 17-30, lies past record 1's line end and reads "".
    EXPECT_EQ(send(s, "FieldGet", {Usual("NOTE")}).str(), "");
    // Inside the line: written up to the line end, the LF stays.
    send(s, "FieldPut", {Usual("QTY"), Usual(8)});
    EXPECT_TRUE(send(s, "Skip").asLogic());
    EXPECT_EQ(send(s, "FieldGet", {Usual("CITY")}).str(), "ROMA");
    // Past the line end a text cannot be written in place: the move fails and the
    // change waits; a change that fits again goes through.
    send(s, "FieldPut", {Usual("CITY"), Usual("MILANO")});
    TraceCapture trace;
    EXPECT_FALSE(send(s, "Skip").asLogic());
    EXPECT_FALSE(send(s, "Commit").asLogic());
    EXPECT_TRUE(trace.hasPrefix("COBOLSERVER:COMMIT record 2 longer than its line"));
    EXPECT_EQ(get(s, "RecNo").asInt(), 2);
    EXPECT_TRUE(rt::exactEquals(send(s, "FieldPut", {Usual("CITY"), Usual("ROMA")}), Usual(0)));
    EXPECT_TRUE(send(s, "GoBottom").asLogic());
    EXPECT_EQ(get(s, "RecNo").asInt(), 4);
    EXPECT_TRUE(send(s, "Close").asLogic());
    std::string expected = fixture;
    // QTY at positions 12-16 of record 1 is bytes 11-15 of the file.
    expected.replace(11, 5, "00008");
    EXPECT_EQ(dir.read("ls.dat"), expected);
}

// The fixture's four line-sequential records of 30 characters, record 1 a line of
// 16 bytes: its field NOTE (17 to 30) lies past the line's end.
Usual lineSequentialServer(const Folder& dir) {
    std::string fixture = Folder::readFile(std::string(ZOR_COBOL_FIXTURES) + "/ls_records.dat");
    Usual s = make("COBOLSERVER", {Usual(dir.write("ls.dat", fixture))});
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("NAME", "C", 2, 10), def("QTY", "N", 12, 5),
                                               def("NOTE", "C", 17, 14)}),
                               Usual("A"), Usual(30)});
    // B records declare only TAG; only record 1's A layout is changed in these tests.
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1)}), Usual("B"), Usual(30)});
    return s;
}

// For each move: FieldPut answers 0 for a NOTE change past record 1's line. The first move then
// fails, reports the change and stays, and Commit fails too. The same move repeated drops the
// change under the move's name and goes. The file stays as the fixture, except that Append adds
// its 30-character record and CR LF.
TEST(CobolServer, AChangeThatCannotBeWrittenIsDroppedByAMoveOnceReported) {
    struct Case {
        const char* move;
        std::vector<Usual> args;
        int recNo;
        std::string appended;
    } cases[] = {
        {"Skip", {}, 2, ""},
        {"Goto", {Usual(3)}, 3, ""},
        {"GoBottom", {}, 4, ""},
        {"Append", {Usual("A")}, 5, "A" + std::string(29, ' ') + "\r\n"},
    };
    const std::string fixture = Folder::readFile(std::string(ZOR_COBOL_FIXTURES) + "/ls_records.dat");
    for (const auto& c : cases) {
        // A new folder and server per case, so one case's dropped change cannot reach the next.
        Folder dir;
        Usual s = lineSequentialServer(dir);
        ASSERT_TRUE(send(s, "Open").asLogic());
        send(s, "Goto", {Usual(1)});
        EXPECT_EQ(send(s, "FieldPut", {Symbol("NOTE"), Usual("urgent")}).asInt(), 0) << c.move;
        std::vector<Usual> args = c.args;
        TraceCapture trace;
        // The first move reports the failure and stays; so does Commit.
        EXPECT_FALSE(rt::Send(s, Symbol(c.move), args).asLogic()) << c.move;
        EXPECT_EQ(get(s, "RecNo").asInt(), 1) << c.move;
        EXPECT_TRUE(trace.has("COBOLSERVER:COMMIT record 1 longer than its line")) << c.move;
        EXPECT_FALSE(send(s, "Commit").asLogic()) << c.move;
        // The next move drops the change and goes.
        EXPECT_TRUE(rt::Send(s, Symbol(c.move), args).asLogic()) << c.move;
        EXPECT_EQ(get(s, "RecNo").asInt(), c.recNo) << c.move;
        EXPECT_TRUE(trace.has("COBOLSERVER:" + rt::upper(c.move) + " change to record 1 dropped"))
            << c.move << ::testing::PrintToString(trace.lines);
        send(s, "Goto", {Usual(1)});
        // The dropped change is gone from the record too: NOTE reads "" again.
        EXPECT_EQ(send(s, "FieldGet", {Usual("NOTE")}).str(), "") << c.move;
        EXPECT_TRUE(send(s, "Close").asLogic()) << c.move;
        EXPECT_EQ(dir.read("ls.dat"), fixture + c.appended) << c.move;
    }
}

// A Close that cannot write the pending change still releases the file handle and answers FALSE.
// Used stays TRUE, later calls fail, and the file is unchanged.
TEST(CobolServer, CloseClosesTheFileWhenAChangeCannotBeWritten) {
    Folder dir;
    // The handle count is read before the server exists, so the +1 after Open is the server's own
    // handle.
    const size_t before = os::openHandleCount();
    Usual s = lineSequentialServer(dir);
    const std::string fixture = dir.read("ls.dat");
    ASSERT_TRUE(send(s, "Open").asLogic());
    EXPECT_EQ(os::openHandleCount(), before + 1);
    send(s, "FieldPut", {Symbol("NOTE"), Usual("urgent")});
    TraceCapture trace;
    EXPECT_FALSE(send(s, "Close").asLogic());
    EXPECT_EQ(os::openHandleCount(), before);
    EXPECT_TRUE(trace.has("COBOLSERVER:CLOSE change to record 1 dropped"));
    EXPECT_TRUE(get(s, "Used").asLogic());
    EXPECT_FALSE(send(s, "Skip").asLogic());
    EXPECT_FALSE(send(s, "Close").asLogic());
    EXPECT_EQ(dir.read("ls.dat"), fixture);
}

}  // namespace

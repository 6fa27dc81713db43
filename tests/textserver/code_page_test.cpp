/*
 * Tests three runtime services of the text server: code page conversion, line reading with
 * FReadLine0, and the trace output of XShowArray and XQOut. Each conversion case goes through both
 * the direct C++ function and the by-name call through rt::CallFunction, so the two entry points
 * must give the same bytes. A code page with no converter yields an empty string and a trace line
 * that names the number. Line reading writes each case to a fresh file, reads the expected lines
 * in turn, then checks that the position sits at the end and that one more read returns nothing.
 */
#include <gtest/gtest.h>

#include "platform/os/file_handles.h"
#include "text_test_support.h"

using namespace texttest;

namespace {

struct ConvertCase {
    const char* what;
    std::string in;
    uint32_t from, to;
    std::string out;
};

// Each case is converted on its own. A character that cannot be read or written becomes the
// target's default character ("?" or U+FFFD) rather than emptying the result, so "\xFF" "A\xC3"
// from 65001 to 1252 gives "?A?". Only an unknown code page gives an empty string.
TEST(CodePages, ConvertsAsWindowsDoesWithoutFailingAsAWhole) {
    const ConvertCase cases[] = {
        {"UTF-8 e acute to 1252", "\xC3\xA9", 65001, 1252, "\xE9"},
        {"a longer result is complete", "\xE9x", 1252, 65001, "\xC3\xA9x"},
        {"one byte is converted too", "\x82", 850, 1252, "\xE9"},
        {"code page 0 is 1252", "\xE9", 0, 65001, "\xC3\xA9"},
        {"empty stays empty", "", 65001, 0, ""},
        {"invalid UTF-8 bytes become the default character", "\xFF" "A\xC3", 65001, 1252, "?A?"},
        {"a character 850 lacks becomes its default", "\x80" "b", 1252, 850, "?b"},
        {"a character 1252 lacks", "\xCE\xA9", 65001, 0, "?"},
        {"an invalid byte into UTF-8 becomes U+FFFD", "\xC3" "a", 65001, 65001, "\xEF\xBF\xBD" "a"},
        {"a stray UTF-16 byte", std::string("A\0B", 3), 1200, 1252, "A?"},
        {"unknown code page", "abc", 99999, 1252, ""},
        {"Latin-1", "Jos\xE9", 28591, 65001, "Jos\xC3\xA9"},
        {"Latin-9 has the euro", "\xA4" "5", 28605, 1252, "\x80" "5"},
        {"ASCII", "abc", 20127, 65001, "abc"},
        {"Mac Roman", "\x8E" "t\x8E", 10000, 1252, "\xE9t\xE9"},
        {"KOI8-R", "\xC1\xC2", 20866, 65001, "\xD0\xB0\xD0\xB1"},
        {"KOI8-U", "\xA4\xA6", 21866, 65001, "\xD1\x94\xD1\x96"},
        {"UTF-16 big-endian", std::string("\0A\0\xE9", 4), 1201, 1252, "A\xE9"},
        {"UTF-32 little-endian", std::string("A\0\0\0\xE9\0\0\0", 8), 12000, 1252, "A\xE9"},
        {"GB18030", "\xC4\xE3\xBA\xC3", 54936, 65001, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"ISO-2022-JP ends in ASCII", "\xE6\x97\xA5\xE6\x9C\xAC", 65001, 50220, "\x1B$BF|K\\\x1B(B"},
        {"and reads back", "\x1B$BF|K\\\x1B(B", 50220, 65001, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"Central European", "\x8A" "a", 1250, 65001, "\xC5\xA0" "a"},
        {"Cyrillic", "\xE0\xE1", 1251, 65001, "\xD0\xB0\xD0\xB1"},
        {"DOS Cyrillic", "\xA0\xA1", 866, 65001, "\xD0\xB0\xD0\xB1"},
        {"EBCDIC", "\xC1\xC2", 37, 1252, "AB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textserver::ConvertFromCodePageToCodePage(c.in, c.from, c.to), c.out) << c.what;
        // The by-name function takes the code pages as signed 32-bit numbers, so the unsigned case
        // values are cast before the call.
        Usual byName = rt::CallFunction("ConvertFromCodePageToCodePage",
                                        {Usual(c.in), Usual(int32_t(c.from)), Usual(int32_t(c.to))});
        EXPECT_EQ(byName.str(), c.out) << c.what << " (by name)";
    }
}

// The missing code page is named whether it is the source (99999) or the target (28602).
TEST(CodePages, ACodePageWithoutAConverterIsNamed) {
    TraceCapture trace;
    EXPECT_EQ(textserver::ConvertFromCodePageToCodePage("abc", 99999, 1252), "");
    EXPECT_TRUE(trace.has("CONVERTFROMCODEPAGETOCODEPAGE: no code page 99999")) << ::testing::PrintToString(trace.lines);
    EXPECT_EQ(textserver::ConvertFromCodePageToCodePage("abc", 1252, 28602), "");
    EXPECT_TRUE(trace.has("CONVERTFROMCODEPAGETOCODEPAGE: no code page 28602"));
}

struct LineCase {
    const char* what;
    std::string bytes;
    int nMax;
    std::vector<std::string> lines;  // read in turn; then the position is the end
};

// A line ends only at LF, and a CR just before it is dropped. A bare CR stays inside the line.
// nMax caps the bytes returned by one read. For "abcdefgh\r\n" with nMax 4, the reads give "abcd"
// and "efgh", and then "" as the CR LF that is left is consumed as an empty line.
TEST(LineReading, ReadLine0KeepsEveryByteOfEveryLine) {
    const LineCase cases[] = {
        {"bare LF lines", "a;b\nc;d\n", 256, {"a;b", "c;d"}},
        {"CR LF line", "a;b\r\n", 256, {"a;b"}},
        {"LF and CR LF mixed", "a\nb\r\nc\nd", 256, {"a", "b", "c", "d"}},
        {"a bare CR is not cut", "a\rb\nc\n", 256, {"a\rb\nc\n"}},
        {"longer than nMax, no LF among the bytes", "abcdefgh\r\n", 4, {"abcd", "efgh", ""}},
        {"longer than nMax, an LF among them", "ab\ncdefg\n", 4, {"ab", "cdef", "g"}},
        {"no line end at the end", "x;y", 256, {"x;y"}},
    };
    Folder dir;
    for (const auto& c : cases) {
        std::string path = dir.write("lines.txt", c.bytes);
        int h = os::FOpen(path);
        ASSERT_GT(h, 0);
        for (const auto& expected : c.lines) {
            Usual got = rt::CallFunction("FReadLine0", {Usual(h), Usual(c.nMax)});
            EXPECT_EQ(got.str(), expected) << c.what;
        }
        // After the last expected line the position equals the file size, so no bytes are left
        // unread.
        EXPECT_EQ(os::FTell(h), int64_t(c.bytes.size())) << c.what;
        // A read at the end returns "" and does not move the position, as the next check confirms.
        EXPECT_EQ(textserver::FReadLine0(h, 256), "") << c.what;
        EXPECT_EQ(os::FTell(h), int64_t(c.bytes.size())) << c.what;
        os::FClose(h);
    }
}

// XShowArray returns the count of top-level elements (3) but writes one trace line per element
// plus one per nested element. The 5000-character string is written uncut. Only the prefix of the
// nested array's own line is checked.
TEST(Traces, XQOutAndXShowArrayWriteWholeValues) {
    TraceCapture trace;
    std::string longText(5000, 'x');
    rt::Array inner{Usual(1)};
    rt::Array a{Usual(longText), Usual(inner), Usual()};
    Usual n = rt::CallFunction("XShowArray", {Usual(a), Usual("rec")});
    EXPECT_EQ(n.asInt(), 3);
    ASSERT_EQ(trace.lines.size(), 4u);
    EXPECT_EQ(trace.lines[0], "rec[1] = " + longText + " (C)");
    EXPECT_EQ(trace.lines[1].substr(0, 9), "rec[2] = ");
    EXPECT_EQ(trace.lines[2], "rec[2][1] =          1 (N)");
    EXPECT_EQ(trace.lines[3], "rec[3] = NIL (U)");
    // XQOut with NIL writes a line holding a single space.
    rt::CallFunction("XQOut", {Usual()});
    EXPECT_EQ(trace.lines.back(), " ");
}

}  // namespace

// Seeded random files for the CSV splitter and the COBOL line reader: bounded in
// count and size, so that they also run under the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "cobol_test_support.h"
#include "csv_test_support.h"

using namespace texttest;

namespace {

// Picks a target length from 0 to maxLen and appends whole alphabet pieces until the text reaches
// it, so a multi-byte piece can overshoot. For example, a target of 599 whose last piece is
// "\xEF\xBB\xBF" gives 601 bytes; a target of 0 gives an empty text.
std::string randomBytes(std::mt19937& rng, const std::vector<std::string>& alphabet, size_t maxLen) {
    std::string out;
    size_t len = rng() % (maxLen + 1);
    while (out.size() < len) out += alphabet[rng() % alphabet.size()];
    return out;
}

// Whether a file of these bytes opens: it has something besides its byte-order
// mark, is no UTF-32, and, when it is UTF-16, whole 2-byte units.
bool opens(const std::string& bytes) {
    // compare on a prefix longer than the text compares the shorter text against the mark and
    // never reports equal, so a short or empty file never leads with a mark.
    const auto leads = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    // The UTF-32 marks are checked first because the little-endian one begins with the UTF-16 mark
    // "\xFF\xFE". The explicit length 4 keeps the NUL bytes, which a view built from a plain char
    // pointer would cut off.
    if (leads(std::string_view("\xFF\xFE\0\0", 4)) || leads(std::string_view("\0\0\xFE\xFF", 4))) return false;
    // A file holding only the 3-byte UTF-8 mark does not open.
    if (leads("\xEF\xBB\xBF")) return bytes.size() > 3;
    // For example, "\xFF\xFE" followed by 3 bytes is 5 bytes long, which is odd, so it must not
    // open.
    if (leads("\xFF\xFE") || leads("\xFE\xFF")) return bytes.size() > 2 && bytes.size() % 2 == 0;
    return !bytes.empty();
}

TEST(RandomInput, CsvRowsReadTheSameForwardsBackwardsAndByNumber) {
    // The fixed seed makes every round reproducible, so the round number in a failure message is
    // enough to replay it.
    std::mt19937 rng(20240527);
    const std::vector<std::string> alphabet = {"a", "b", ";", ",", "\t", "\"", "'", "\r", "\n", "\r\n",
                                               " ", "\xC3", "\xA9", "\xFF", "\xEF\xBB\xBF", "\"\"",
                                               std::string(1, '\0'), "\xFE"};
    // Every fifth file begins with a UTF-16 mark, so that its bytes are read in pairs.
    const char* const utf16Marks[] = {"\xFF\xFE", "\xFE\xFF"};
    // ";;" checks a delimiter of two characters.
    const Usual delimiters[] = {Usual(";"), Usual(","), Usual("\t"), Usual(";;")};
    // The choices are NIL, which means the default double quote, then an empty text, a single
    // quote and a two-character qualifier.
    const Usual qualifiers[] = {Usual(), Usual(""), Usual("'"), Usual("\"\"")};
    const Usual codePages[] = {Usual(), Usual(65001), Usual(850), Usual(1252)};
    Folder dir;
    for (int round = 0; round < 150; ++round) {
        // Rounds 0, 5, …, 145 get a UTF-16 mark, which is 30 of the 150 rounds.
        std::string bytes = (round % 5 == 0 ? utf16Marks[rng() % 2] : "") + randomBytes(rng, alphabet, 600);
        CsvOptions o;
        o.header = rng() % 2;
        o.delimiter = delimiters[rng() % 4];
        o.qualifier = qualifiers[rng() % 4];
        const Usual separators[] = {Usual(), Usual("\n"), Usual("\r"), Usual("\r\n")};
        o.rowSeparator = separators[rng() % 4];
        o.codePage = codePages[rng() % 4];
        // RecSize ranges from 1 to 64.
        o.recSize = Usual(int32_t(1 + rng() % 64));
        bool opened = false;
        Usual s = openCsv(dir.write("r.csv", bytes), o, &opened);
        // Whether Open succeeded must agree with opens(). Files that must not open go on to the
        // next round.
        ASSERT_EQ(opened, opens(bytes)) << "round " << round;
        if (!opened) continue;
        // The 2000 cap bounds the walk even if EOF were never reached.
        Rows forward = allRows(s, 2000);
        ASSERT_EQ(int(forward.size()), get(s, "RecCount").asInt()) << "round " << round;
        Rows backward;
        send(s, "GoBottom");
        // The walk ends on BOF once it has stepped back past the first row. The EOF test also ends
        // it when GoBottom leaves the server at EOF.
        while (!get(s, "BOF").asLogic() && !get(s, "EOF").asLogic()) {
            // Inserting at the front turns the bottom-up walk back into file order, so it compares
            // directly with forward.
            backward.insert(backward.begin(), values(s));
            send(s, "Skip", {Usual(-1)});
        }
        ASSERT_EQ(backward, forward) << "round " << round;
        // Row numbers are 1-based: n runs from 1 to forward.size().
        for (int k = 0; k < 5 && !forward.empty(); ++k) {
            int n = 1 + int(rng() % forward.size());
            send(s, "GoTo", {Usual(n)});
            ASSERT_EQ(values(s), forward[size_t(n) - 1]) << "round " << round << " row " << n;
        }
        // Close comes before the next round, which overwrites the same r.csv.
        send(s, "Close");
    }
}

// The lines as the COBOL server reads them: an LF ends a line, a CR before it goes
// with it, and a line longer than 10,240 bytes goes on as the next record.
std::vector<std::string> referenceLines(const std::string& bytes) {
    // Longest record of the COBOL server.
    const size_t max = 10240;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t lf = bytes.find('\n', pos);
        size_t end = lf == std::string::npos ? bytes.size() : lf;
        size_t len = end - pos;
        // A CR is dropped only when an LF follows it. A final "ab\r" with no LF stays "ab\r".
        if (lf != std::string::npos && len > 0 && bytes[end - 1] == '\r') --len;
        // pos advances only by max, so the rest of a long line continues as the next record. For
        // example, 10245 'y' then LF gives 10240 y's, then 5. With 10241 'y' then CRLF, len is
        // 10241 after the CR is dropped, giving 10240 y's and then "y". With exactly 10240 'y'
        // then CRLF, the line is taken whole.
        if (len > max) {
            lines.push_back(bytes.substr(pos, max));
            pos += max;
        } else {
            lines.push_back(bytes.substr(pos, len));
            // A final LF adds no empty record: "a\n" gives {"a"}, while "a\n\n" gives {"a", ""}.
            pos = lf == std::string::npos ? bytes.size() : lf + 1;
        }
    }
    return lines;
}

TEST(RandomInput, CobolLinesAreTheFilesLines) {
    std::mt19937 rng(19991231);
    // "\n\n" produces empty lines, and "\r" alone stays inside a line.
    const std::vector<std::string> alphabet = {"x", "\r", "\n", "\r\n", " ", "\n\n", "\xFF"};
    Folder dir;
    for (int round = 0; round < 60; ++round) {
        std::string bytes = randomBytes(rng, alphabet, 300);
        // Rounds 0, 6, …, 54 get the long run, which is 10 of the 60.
        if (round % 6 == 0) {
            // Lines around the longest one.
            size_t run = 10236 + rng() % 10;
            bytes.insert(rng() % (bytes.size() + 1), std::string(run, 'y') + (rng() % 2 ? "\r\n" : "\n"));
        }
        std::vector<std::string> expected = referenceLines(bytes);
        Usual s = make("COBOLSERVER", {Usual(dir.write("r.dat", bytes))});
        // The test expects FieldGet(1) to answer each whole line under this single field
        // definition.
        send(s, "AddRecTypeInfo", {Usual(rt::Array{def("ALL", "C", 1, 20000)}), Usual(""), Usual(10)});
        ASSERT_TRUE(send(s, "Open").asLogic());
        std::vector<std::string> lines;
        // An empty file is at EOF right after Open, so lines stays empty, matching the empty
        // reference.
        if (!get(s, "EOF").asLogic()) {
            lines.push_back(send(s, "FieldGet", {Usual(1)}).string());
            // The loop ends when Skip fails or EOF is reached. The record is read only after both
            // checks pass.
            while (send(s, "Skip").asLogic() && !get(s, "EOF").asLogic())
                lines.push_back(send(s, "FieldGet", {Usual(1)}).string());
        }
        ASSERT_EQ(lines, expected) << "round " << round;
        ASSERT_EQ(get(s, "RecCount").asInt(), int(expected.size())) << "round " << round;
        std::vector<std::string> backward;
        if (!expected.empty()) {
            send(s, "GoBottom");
            // The do-while reads the bottom record before its first step back, which is why it is
            // guarded by the non-empty check.
            do backward.insert(backward.begin(), send(s, "FieldGet", {Usual(1)}).string());
            while (send(s, "Skip", {Usual(-1)}).asLogic() && !get(s, "BOF").asLogic());
        }
        ASSERT_EQ(backward, expected) << "round " << round;
        for (int k = 0; k < 4 && !expected.empty(); ++k) {
            int n = 1 + int(rng() % expected.size());
            send(s, "Goto", {Usual(n)});
            ASSERT_EQ(send(s, "FieldGet", {Usual(1)}).string(), expected[size_t(n) - 1]) << "round " << round;
        }
        send(s, "Close");
    }
}

}  // namespace

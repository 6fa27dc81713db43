// Files on which our reader and python3's csv module agree: every row full, values
// qualified wholly or not at all, no blanks around header names, line breaks in
// values as CR LF.
#include <gtest/gtest.h>

#include <sstream>

#include "csv_test_support.h"

using namespace texttest;

namespace {

// In write mode, the script turns each line of comma-separated hex values into one row and writes
// it with semicolons and CR LF line ends. Read mode does the reverse, one hex line per row. Hex on
// both sides keeps line breaks and every byte out of the line-based exchange.
const char* const kPython = R"PY(
import csv, sys
mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
if mode == "write":
    rows = [[bytes.fromhex(f).decode("latin-1") for f in line.rstrip("\n").split(",")]
            for line in open(src, encoding="ascii")]
    with open(dst, "w", newline="", encoding="latin-1") as out:
        csv.writer(out, delimiter=";", lineterminator="\r\n").writerows(rows)
else:
    with open(src, newline="", encoding="latin-1") as f, open(dst, "w", encoding="ascii") as out:
        for row in csv.reader(f, delimiter=";"):
            out.write(",".join(v.encode("latin-1").hex() for v in row) + "\n")
)PY";

// Two lower-case hex digits per byte, high nibble first, so the output is twice the input's
// length.
std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string unhex(const std::string& h) {
    std::string out;
    // Reads two characters at a time. A trailing odd character is dropped.
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::string toHexLines(const Rows& rows) {
    std::string out;
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + hex(r[i]);
        out += "\n";
    }
    return out;
}

Rows fromHexLines(const std::string& text) {
    Rows rows;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        std::vector<std::string> r;
        std::stringstream fs(line);
        std::string f;
        while (std::getline(fs, f, ',')) r.push_back(unhex(f));
        // Splitting with getline on ',' loses a trailing empty field, so a line that ends in a
        // comma gets its empty last value back.
        if (!line.empty() && line.back() == ',') r.push_back("");
        rows.push_back(r);
    }
    return rows;
}

// A table of awkward values: delimiters, qualifiers, line breaks, blanks, accents.
Rows table() {
    const std::vector<std::string> pieces = {"plain", "a;b", "say \"hi\"", "two\r\nlines", "  padded  ",
                                             "caf\xE9", "", "\"", ";", "x\"y;z\r\nw", "12.50"};
    Rows rows{{"Code", "Text", "More", "Last"}};
    // Each column picks from the eleven pieces with its own stride, so across the 40 rows the
    // columns vary independently of each other.
    for (size_t i = 0; i < 40; ++i)
        rows.push_back({std::to_string(i), pieces[i % pieces.size()], pieces[(i * 7 + 3) % pieces.size()],
                        pieces[(i * 5 + 1) % pieces.size()]});
    return rows;
}

// Debian's own interpreter when there is one: a version manager's shim costs seconds.
std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// The table as python's csv writer writes it, opened by our server.
class CsvPython : public ::testing::Test {
protected:
    // The table is written as hex, python turns it into py.csv, and the server opens py.csv with a
    // header, so every test starts from python's own output.
    void SetUp() override {
        if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed";
        dir.write("table.hex", toHexLines(t));
        ASSERT_EQ(run({python(), "-c", kPython, "write", "table.hex", "py.csv"}, dir.path()), 0);
        CsvOptions o;
        o.header = true;
        bool ok = false;
        s = openCsv(dir.file("py.csv"), o, &ok);
        ASSERT_TRUE(ok);
    }
    Folder dir;
    Rows t = table();
    Usual s;
};

TEST_F(CsvPython, ReadsWhatPythonWrites) {
    EXPECT_EQ(names(s), t[0]);
    EXPECT_EQ(allRows(s), Rows(t.begin() + 1, t.end()));
}

TEST_F(CsvPython, PythonReadsWhatWeCopy) {
    ASSERT_TRUE(send(s, "CopyDelimited", {Usual(dir.file("ours.csv"))}).asLogic());
    ASSERT_EQ(run({python(), "-c", kPython, "read", "ours.csv", "ours.hex"}, dir.path()), 0);
    Rows expected = t;
    for (auto& r : expected)
        for (auto& v : r)
            for (size_t p; (p = v.find("\r\n")) != std::string::npos;) v.replace(p, 2, " ");
    EXPECT_EQ(fromHexLines(dir.read("ours.hex")), expected);
}

}  // namespace

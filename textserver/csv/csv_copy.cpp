/*
 * Writes the open file's rows to another delimited file: first a header of column names, then one
 * line per row, read from the top to the end. Each value is qualified only when it must be, and
 * lines collect in a LineWriter buffer that writes at 64 KiB and at the end. The walk uses goTop
 * and skip with notifications suspended and ends back at the top. There is no copy when no file is
 * open, when the target path is empty or when the target is the source.
 */
#include <filesystem>
#include <string>

#include "platform/os/file_handles.h"
#include "platform/os/path_map.h"
#include "platform/runtime/convert.h"
#include "textserver/csv/csv_server.h"
#include "textserver/textserver.h"

namespace textserver::csv {
namespace {

using rt::Usual;

// The buffer is written once it reaches this size; lines are never split, so a single write can
// exceed it by one line.
constexpr size_t kFlushAt = 64 * 1024;

// One row per line: a CR LF inside a value becomes one blank.
std::string oneLine(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // Only the pair becomes a blank ("a\r\nb" gives "a b"). A lone CR or LF is kept, and
        // appendValue then qualifies the value.
        if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Qualified when the value holds the delimiter, the qualifier or a line-end byte;
// the qualifier inside is doubled.
void appendValue(std::string& line, const std::string& value, const std::string& delim, const std::string& qual) {
    // A qualifier inside the value is doubled inside the outer pair: with the qualifier ", the
    // value 5"x is written as "5""x".
    bool needs = value.find(delim) != std::string::npos || value.find(qual) != std::string::npos ||
                 value.find_first_of("\r\n") != std::string::npos;
    if (!needs) {
        line += value;
        return;
    }
    line += qual;
    for (size_t i = 0; i < value.size();) {
        if (value.compare(i, qual.size(), qual) == 0) {
            line += qual;
            line += qual;
            i += qual.size();
        } else {
            line += value[i++];
        }
    }
    line += qual;
}

class LineWriter {
public:
    explicit LineWriter(int handle) : handle_(handle) {}
    bool put(const std::string& line) {
        buf_ += line;
        buf_ += "\r\n";
        // Nothing is written until the buffer reaches kFlushAt; from then on, the result is the
        // result of the flush.
        return buf_.size() < kFlushAt || flush();
    }
    bool flush() {
        // The buffer is cleared even after a short write, so those bytes are dropped and only the
        // false result reports them.
        bool ok = buf_.empty() || os::FWrite(handle_, buf_) == buf_.size();
        buf_.clear();
        return ok;
    }

private:
    int handle_;
    std::string buf_;
};

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Empty paths never match, and a comparison that reports an error counts as different files.
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool CsvServer::copyDelimited(const Usual& target, const Usual& delimArg) {
    // The delimiter argument counts only when it is a non-empty string; otherwise the server's own
    // delimiter is used.
    std::string delim = delimArg.isString() && !delimArg.str().empty() ? delimArg.string() : delimiter;
    std::string path = target.isObject() ? rt::asStringText(rt::IVarGet(target, rt::Symbol("FULLPATH")))
                                         : (target.isString() ? target.string() : std::string());
    const std::string qual = qualifier.empty() ? std::string("\"") : qualifier;
    if (handle == 0 || path.empty()) {
        XQOut(Usual("CSVSERVER:COPYDELIMITED no file"));
        return false;
    }
    // Maps the target path the same way the open handle's path is known, so the two forms can be
    // compared.
    if (sameFile(os::mapPath(path), os::handlePath(handle))) {
        XQOut(Usual("CSVSERVER:COPYDELIMITED target is the source " + path));
        return false;
    }
    // goTop runs before the suspension, so clients can refuse the move; in that case no file is
    // created.
    if (!goTop()) return false;
    // Keeps each skip in the loop from asking clients or notifying them; every path from here on
    // undoes it at the end.
    ++suspended;
    bool ok = false;
    int out = os::FCreate(path);
    if (out == os::F_ERROR) {
        XQOut(Usual("CSVSERVER:COPYDELIMITED fcreate err " + path));
    } else {
        LineWriter writer(out);
        std::string line;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c) line += delim;
            // Blanks go, and a line break reads as a blank: the header stays one line.
            std::string name;
            // Blanks are dropped: "First Name" becomes FirstName.
            for (char ch : oneLine(columns[c].name))
                if (ch != ' ') name += ch;
            appendValue(line, name, delim, qual);
        }
        ok = writer.put(line);
        while (ok && !eof()) {
            line.clear();
            for (size_t c = 0; c < columns.size(); ++c) {
                if (c) line += delim;
                // A value as read, numbers included; what the row lacks, as FieldGet gives it.
                Usual v = rowExists && c < row.size() ? row[c] : fieldGet(Usual(int32_t(c + 1)));
                appendValue(line, oneLine(v.isString() ? v.str() : std::string_view()), delim, qual);
            }
            ok = writer.put(line);
            skip(Usual(1));
        }
        // Flush and close always run, even after a failed write, and ok stays false if any step
        // failed.
        ok = writer.flush() && ok;
        ok = os::FClose(out) && ok;
        if (!ok) XQOut(Usual("CSVSERVER:COPYDELIMITED write err " + path));
    }
    // Still suspended here, so clients are not told of the move back to the top.
    goTop();
    --suspended;
    return ok;
}

}  // namespace textserver::csv

/*
 * Reads the rows of an opened delimited file on demand. splitRowAt feeds physical lines from the
 * file window to the splitter until a row is complete. extendIndex walks forward from the last
 * indexed row end, or from the first data byte, and records each row's byte range. loadRow reuses
 * a known range or extends the index, then takeRow turns the split fields into `row`. readRec and
 * readBackward move `current` past rows the filter block rejects, and fieldGet counts every row
 * before it answers its first value.
 */
#include <limits>
#include <string>

#include "platform/runtime/codeblock.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/strfuncs.h"
#include "textserver/csv/csv_server.h"
#include "textserver/text/physical_line.h"
#include "textserver/textserver.h"

namespace textserver::csv {
namespace {

using rt::Usual;

bool typeIs(const std::string& type, const char* letter) {
    return rt::looseEquals(Usual(type), Usual(letter), rt::setExact());
}

}  // namespace

// The row ends when the splitter answers TRUE. Otherwise the window's end, or a line that moved
// nothing, ends it through finish(), so an unclosed qualified value takes every remaining line.
// `end` is where the next row begins, and the answer is always TRUE.
bool CsvServer::splitRowAt(int64_t offset, size_t columnCount, bool headerMode, int64_t& end, int64_t stop) {
    splitter_.begin(fileDialect_, columnCount, headerMode);
    int64_t pos = offset;
    for (;;) {
        PhysicalLine line = readPhysicalLine(window_, pos, lineEnd_, std::numeric_limits<size_t>::max(), units_, stop);
        const bool more = line.next < window_.size();
        const bool done = splitter_.feed(lineText(line.content), line.terminated, more);
        // A line that leaves `pos` where it was, as at `stop`, would feed the same bytes again and
        // again; it ends the row instead.
        const bool advanced = line.next > pos;
        pos = line.next;
        if (done) break;
        if (!more || !advanced) {
            splitter_.finish();
            break;
        }
    }
    end = pos;
    return true;
}

void CsvServer::takeRow() {
    rt::Array values;
    values.reserve(splitter_.count());
    for (size_t i = 0; i < splitter_.count(); ++i) {
        std::string& f = splitter_.field(i);
        // Fields leave the text's code page only when one is known; otherwise the split bytes are
        // copied as they stand.
        values.push_back(Usual(textCodePage_ ? convert(std::string(f)) : f));
    }
    row = std::move(values);
}

bool CsvServer::extendIndex(size_t target) {
    if (eofReached || handle == 0) return false;
    // Each row is split once while indexing: the walk resumes at the last indexed row's end.
    // `reached` is TRUE only if the walk stops on exactly `target` rows.
    int64_t pos = rowEnd_.empty() ? dataBegin_ : rowEnd_.back();
    bool reached = false;
    while (pos < window_.size() && rowStart_.size() < target) {
        int64_t end = pos;
        rowStart_.push_back(pos);
        splitRowAt(pos, columns.size(), false, end);
        rowEnd_.push_back(end);
        pos = end;
        reached = rowStart_.size() == target;
    }
    position_ = pos;
    // Only reaching the window's end fixes `rows`. Example: indexAll on a 3-row file leaves rows =
    // 3 and answers FALSE, because 3 never equals kUnknownRows.
    if (pos >= window_.size()) {
        eofReached = true;
        rows = int32_t(rowStart_.size());
    }
    return reached;
}

bool CsvServer::loadRow(int32_t i) {
    bool found = false;
    if (i >= 1 && handle != 0) {
        if (size_t(i) <= rowStart_.size()) {
            // The row's bytes are known: one read at most, whichever way the reader
            // moves, and nothing past them is looked at.
            const int64_t from = rowStart_[size_t(i) - 1], to = rowEnd_[size_t(i) - 1];
            window_.hold(from, to);
            int64_t end = 0;
            // With `to` as the stop, the reader cannot join lines past the row's recorded end.
            splitRowAt(from, columns.size(), false, end, to);
            position_ = end;
            found = true;
        } else {
            found = extendIndex(size_t(i));
        }
    }
    if (found) {
        takeRow();
    } else {
        // A missing row (i below 1, a closed file, or past the end) reads as each column's default
        // value, with rowExists FALSE.
        rt::Array blank;
        for (size_t c = 1; c <= columns.size(); ++c) blank.push_back(defaultValue(int64_t(c)));
        row = std::move(blank);
    }
    rowExists = found;
    return found;
}

// With kUnknownRows as the target, the walk runs to the window's end.
void CsvServer::indexAll() { extendIndex(size_t(kUnknownRows)); }

bool CsvServer::accepted() {
    Usual self{rt::ObjectRef(this)};
    Usual verdict = rt::Eval(filterBlock, {self});
    // Anything but a logical TRUE from the filter block rejects the row.
    return verdict.isLogic() && verdict.asLogic();
}

void CsvServer::readRec() {
    // A loop, not a recursion: a filter may reject a million rows in a row.
    while (loadRow(current) && filterBlock.isBlock() && !accepted()) {
        // At INT32_MAX the loop stops rather than overflow `current`.
        if (current == INT32_MAX) break;
        ++current;
    }
}

// When no row down to 1 is accepted, hitBof is set and row 1 is read forward under the filter.
void CsvServer::readBackward() {
    for (; current >= 1; --current)
        if (loadRow(current) && (!filterBlock.isBlock() || accepted())) return;
    hitBof = true;
    current = 1;
    readRec();
}

int32_t CsvServer::recCount() {
    if (!eofReached) indexAll();
    return rows;
}

// Before the end is found, eof asks whether the last row read ended at the window's end.
bool CsvServer::eof() const { return eofReached ? current > rows : position_ >= window_.size(); }

Usual CsvServer::fieldPos(const Usual& field) const {
    if (field.isNumeric()) return field;
    rt::Symbol s = field.isSymbol() ? field.asSymbol() : rt::AsSymbol(field).asSymbol();
    auto it = columnBySymbol_.find(s);
    return Usual(int32_t(it == columnBySymbol_.end() ? 0 : it->second));
}

Usual CsvServer::fieldGet(const Usual& field) {
    Usual pos = fieldPos(field);
    long long n = pos.isNumeric() ? pos.toInt64() : 0;
    if (n < 1 || n > (long long)columns.size()) {
        XQOut(Usual("CSVSERVER:FIELDGET"));
        XQOut(Usual("NO FIELD:" + rt::asStringText(field)));
        return Usual();
    }
    // The first value read counts the rows (one reading of the rest of the file),
    // so that every later move knows where the file ends.
    if (!rowExists || current > recCount()) return defaultValue(n);
    if (size_t(n) <= row.size()) {
        const Usual& value = row[size_t(n) - 1];
        const Column& c = columns[size_t(n) - 1];
        // SET EXACT picks which comparison with "N" marks the column numeric; numeric text goes
        // through rt::Val.
        return (rt::setExact() ? c.numericExact : c.numeric) ? rt::Val(value) : value;
    }
    // A row with fewer fields than columns is traced and answers the default value.
    XQOut(Usual("index out of range " + std::to_string(n) + " " + rt::asStringText(Usual(row))));
    XShowArray(Usual(row), Usual("rec"));
    return defaultValue(n);
}

Usual CsvServer::defaultValue(int64_t column) const {
    if (column < 1 || column > int64_t(columns.size())) return Usual("");
    const Column& c = columns[size_t(column) - 1];
    // A "C" column defaults to blanks of its length: length 10 gives ten blanks, and a length of 0
    // or less gives "".
    if (typeIs(c.type, "C")) return Usual(std::string(size_t(c.length > 0 ? c.length : 0), ' '));
    if (typeIs(c.type, "D")) return Usual::date(0);
    if (typeIs(c.type, "L")) return Usual(false);
    if (typeIs(c.type, "N")) return Usual(0);
    return Usual("");
}

}  // namespace textserver::csv

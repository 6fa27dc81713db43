// Splitting delimited text into fields, one physical line at a time, so that a row
// may span lines. The rules:
//   - fields are separated by the delimiter text;
//   - the qualifier (when not empty) opens a qualified value only as the first
//     bytes of a field; inside it delimiters and line breaks belong to the value, a
//     doubled qualifier reads as one, a single one closes the value, and what
//     follows up to the next delimiter is appended as it stands; a value never
//     closed runs to the end of the file with every byte kept;
//   - a row whose line ends before it has (columns - 1) delimiters outside
//     qualified values is joined with the next line while the file has more bytes;
//   - every line break inside a value reads as CR LF (a bare LF within a CR LF
//     line included);
//   - fields are not trimmed, except in header mode with a qualifier: blanks around
//     a field (and around a qualified value) are dropped.
// The splitter never reads a file; its caller feeds it lines. Not thread-safe; one
// splitter per reader, reused from row to row.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textserver::csv {

struct Dialect {
    std::string delimiter;  // never empty
    std::string qualifier;  // empty: no qualified values
};

class RowSplitter {
public:
    // `columns` 0: rows are never joined.
    void begin(const Dialect& dialect, size_t columns, bool headerMode);
    // One physical line without its line end; `terminated` is FALSE for a last line
    // that has none; `moreBytes` tells whether the file goes on after this line.
    // Answers TRUE when the row is complete.
    bool feed(std::string_view line, bool terminated, bool moreBytes);
    // Ends the row at the end of the file (after a fed line answered FALSE).
    void finish();

    size_t count() const { return count_; }
    std::string& field(size_t i) { return fields_[i]; }
    // The row's text held the delimiter somewhere (qualified or not).
    bool sawDelimiter() const { return sawDelimiter_; }

private:
    enum class State { Start, Plain, Quoted, AfterQuote };
    void endField();

    const Dialect* d_ = nullptr;
    size_t columns_ = 0;
    bool header_ = false;
    State state_ = State::Start;
    bool quoted_ = false;
    size_t afterQuote_ = 0;
    bool sawDelimiter_ = false;
    std::string cur_;
    std::vector<std::string> fields_;  // reused: only the first count_ are this row's
    size_t count_ = 0;
};

// Every LF that no CR precedes becomes CR LF.
void normaliseLineBreaks(std::string& s);

}  // namespace textserver::csv

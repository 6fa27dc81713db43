/*
 * Runs the splitter's state machine. begin resets it for one row. Then feed walks each line
 * through the Start, Plain, Quoted and AfterQuote states and stores every finished field through
 * endField. finish closes the last field at the end of the file. The fields live in a reused
 * vector, so only the first count() belong to the current row.
 */
#include "textserver/csv/row_splitter.h"

namespace textserver::csv {

void normaliseLineBreaks(std::string& s) {
    size_t lf = s.find('\n');
    if (lf == std::string::npos) return;
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size(); ++i) {
        // "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is; an LF at index 0 also gets a CR.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    s.swap(out);
}

void RowSplitter::begin(const Dialect& dialect, size_t columns, bool headerMode) {
    d_ = &dialect;
    columns_ = columns;
    // Without a qualifier, header mode trims nothing.
    header_ = headerMode && !dialect.qualifier.empty();
    state_ = State::Start;
    quoted_ = false;
    afterQuote_ = 0;
    sawDelimiter_ = false;
    cur_.clear();
    count_ = 0;
}

bool RowSplitter::feed(std::string_view line, bool terminated, bool moreBytes) {
    const std::string& delim = d_->delimiter;
    const std::string& qual = d_->qualifier;
    if (!sawDelimiter_ && line.find(delim) != std::string_view::npos) sawDelimiter_ = true;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        switch (state_) {
            case State::Start:
                if (header_) {
                    while (i < n && line[i] == ' ') ++i;
                    if (i == n) break;
                }
                if (!qual.empty() && line.compare(i, qual.size(), qual) == 0) {
                    state_ = State::Quoted;
                    quoted_ = true;
                    i += qual.size();
                } else {
                    state_ = State::Plain;
                }
                break;
            case State::Plain:
            case State::AfterQuote: {
                size_t p = line.find(delim, i);
                if (p == std::string_view::npos) {
                    cur_.append(line.substr(i));
                    i = n;
                } else {
                    cur_.append(line.substr(i, p - i));
                    endField();
                    i = p + delim.size();
                }
                break;
            }
            case State::Quoted: {
                size_t p = line.find(qual, i);
                if (p == std::string_view::npos) {
                    cur_.append(line.substr(i));
                    i = n;
                } else {
                    cur_.append(line.substr(i, p - i));
                    // A doubled qualifier adds one: `"a""b"` reads as a"b.
                    if (line.compare(p + qual.size(), qual.size(), qual) == 0) {
                        cur_ += qual;
                        i = p + 2 * qual.size();
                    } else {
                        state_ = State::AfterQuote;
                        // afterQuote_ marks the value's end, so header trimming keeps blanks
                        // inside the qualifiers.
                        afterQuote_ = cur_.size();
                        i = p + qual.size();
                    }
                }
                break;
            }
        }
    }
    // A last line without a line end ends the row in any state, even inside an unclosed value.
    if (!terminated) {
        endField();
        return true;
    }
    if (state_ == State::Quoted) {
        cur_ += "\r\n";
        return false;
    }
    // With 3 columns, "a,b" then "c,d" give the fields a, "b\r\nc" and d. Switching Start to Plain
    // stops a line that begins the joined field from opening a qualified value.
    if (columns_ > 0 && count_ + 1 < columns_ && moreBytes) {
        cur_ += "\r\n";
        if (state_ == State::Start) state_ = State::Plain;
        return false;
    }
    endField();
    return true;
}

void RowSplitter::finish() { endField(); }

void RowSplitter::endField() {
    if (header_) {
        size_t keep = quoted_ ? afterQuote_ : 0;
        while (cur_.size() > keep && cur_.back() == ' ') cur_.pop_back();
    }
    normaliseLineBreaks(cur_);
    if (fields_.size() <= count_) fields_.emplace_back();
    fields_[count_].swap(cur_);
    ++count_;
    cur_.clear();
    state_ = State::Start;
    quoted_ = false;
    afterQuote_ = 0;
}

}  // namespace textserver::csv

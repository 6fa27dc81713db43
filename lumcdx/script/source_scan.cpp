/*
 * Implements the quote-aware scans on top of rt::walkOutsideQuotes, which calls a visitor for each
 * position outside string literals, passing the current bracket depth. The walk stops at the first
 * position where the visitor returns true and answers that position. The finders return that
 * position. The replacers and the upper-caser make their visitors always return false, so the walk
 * covers the whole text and the output is built as a side effect.
 */
#include "lumcdx/script/source_scan.h"

#include "platform/runtime/text.h"

namespace lumcdx::script {
namespace {

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool matchesAt(std::string_view text, size_t i, std::string_view needle) {
    return text.compare(i, needle.size(), needle) == 0;
}

// A match counts as a word only when neither the character before it nor the one after it is a
// letter, digit or underscore. "TO" matches in "A TO B" but not in "TOTAL" or "UPTO".
bool wordAt(std::string_view text, size_t i, std::string_view word) {
    if (!matchesAt(text, i, word)) return false;
    if (i > 0 && isWordChar(text[i - 1])) return false;
    size_t end = i + word.size();
    return end >= text.size() || !isWordChar(text[end]);
}

// Copies the text between matches and puts `with` in place of each match. skipUntil stops a match
// from starting inside the previous one: replacing "AA" in "AAA" makes one replacement, giving the
// replacement followed by "A".
template <class Match>
std::string replaceAll(std::string_view text, std::string_view needle, std::string_view with, Match match) {
    std::string out;
    size_t copied = 0;
    size_t skipUntil = 0;
    rt::walkOutsideQuotes(text, 0, [&](size_t i, int) {
        if (i < skipUntil || !match(i)) return false;
        out.append(text.substr(copied, i - copied));
        out.append(with);
        copied = skipUntil = i + needle.size();
        return false;
    });
    // This appends the tail after the last match, or the whole text when nothing matched.
    out.append(text.substr(copied));
    return out;
}

}  // namespace

size_t findOutsideQuotes(std::string_view text, std::string_view needle, size_t from) {
    return rt::walkOutsideQuotes(text, from, [&](size_t i, int) { return matchesAt(text, i, needle); });
}

size_t findTopLevel(std::string_view text, std::string_view needle) {
    return rt::walkOutsideQuotes(text, 0, [&](size_t i, int depth) { return depth == 0 && matchesAt(text, i, needle); });
}

size_t findWord(std::string_view text, std::string_view word) {
    return rt::walkOutsideQuotes(text, 0, [&](size_t i, int) { return wordAt(text, i, word); });
}

std::string replaceWord(std::string_view text, std::string_view word, std::string_view with) {
    return replaceAll(text, word, with, [&](size_t i) { return wordAt(text, i, word); });
}

std::string replaceOutsideQuotes(std::string_view text, std::string_view needle, std::string_view with) {
    return replaceAll(text, needle, with, [&](size_t i) { return matchesAt(text, i, needle); });
}

std::string upperOutsideQuotes(std::string_view text) {
    std::string out(text);
    rt::walkOutsideQuotes(text, 0, [&](size_t i, int) {
        // Positions inside literals are never visited, so their case is kept: a := "abc" becomes A
        // := "abc".
        out[i] = rt::upperChar(out[i]);
        return false;
    });
    return out;
}

// The keyword must stand at position 0. "IFX" does not match, while "IF", "IF(" and "IF x" do.
bool startsWithKeyword(std::string_view upperLine, std::string_view keyword) {
    if (!matchesAt(upperLine, 0, keyword)) return false;
    if (upperLine.size() == keyword.size()) return true;
    char next = upperLine[keyword.size()];
    return next == ' ' || next == '(';
}

}  // namespace lumcdx::script

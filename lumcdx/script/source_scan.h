// Scanning helpers for script source lines that know string literals ("..." and
// '...', which may hold any character) and bracket depth. Pure functions.
#pragma once
#include <string>
#include <string_view>

namespace lumcdx::script {

inline constexpr size_t npos = std::string_view::npos;

// First occurrence of `needle` outside string literals, from `from` on.
size_t findOutsideQuotes(std::string_view text, std::string_view needle, size_t from = 0);
// First occurrence of `needle` outside string literals at bracket depth 0 ("{[(" open, ")]}" close).
size_t findTopLevel(std::string_view text, std::string_view needle);
// First occurrence of `word` outside string literals, not touching a letter, digit or "_".
size_t findWord(std::string_view text, std::string_view word);
// Replaces every `word` found by findWord.
std::string replaceWord(std::string_view text, std::string_view word, std::string_view with);
// Replaces every `needle` outside string literals.
std::string replaceOutsideQuotes(std::string_view text, std::string_view needle, std::string_view with);
// Upper-cases a-z outside string literals.
std::string upperOutsideQuotes(std::string_view text);

// True when the upper-cased line starts with `keyword` as a whole word: followed by a
// blank, "(" or the end of the line.
bool startsWithKeyword(std::string_view upperLine, std::string_view keyword);

}  // namespace lumcdx::script

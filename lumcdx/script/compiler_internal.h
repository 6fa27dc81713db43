// Pieces of the script compiler shared by its source files: the source reader
// with its line fetch, the block wrapper and the entry builders. Internal.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/array.h"

namespace lumcdx::script {

// The script's source lines (memo lines of width 254, numbered from 1) and the
// line fetch that skips empty lines and comments.
class SourceReader {
public:
    explicit SourceReader(std::string_view source);
    int lineCount() const { return int(lines_.size()); }
    // Fetches the line `current`, skipping empty and comment lines; `current` then
    // names the line returned. Empty past the last line.
    std::string fetch(int& current) const;

private:
    std::string line(int number) const;
    std::vector<std::string> lines_;
};

// "{ || text }" unless the trimmed text is already braced.
std::string wrapBlock(std::string_view text);
rt::Usual makeEntry(int type, const rt::Usual& payload, int line);

// Compiles one statement starting at `current` (advanced past continuation lines)
// and appends its entries to the table. Sets the error text on a syntax error.
void compileStatement(const SourceReader& src, std::string text, int& current, rt::Array& table);

// Compiles a declaration line (its first word is `keyword`) into one entry.
void compileDeclaration(std::string_view keyword, std::string_view text, int line, rt::Array& table);

void setSyntaxError(std::string_view logicalLine);

}  // namespace lumcdx::script

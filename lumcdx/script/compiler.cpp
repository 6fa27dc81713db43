// The script compiler: source text to the line table, serialised as object code.
// Expressions are not compiled here; each is kept as the text of a codeblock.
#include "lumcdx/script/compiler_internal.h"
#include "lumcdx/script/line_types.h"
#include "lumcdx/script/object_code.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "lumcdx/script/source_scan.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/text.h"
#include "platform/runtime/memoline.h"

namespace lumcdx::script {
namespace {

// The width at which source lines are split into memo lines.
constexpr size_t kLineWidth = 254;

// If writing the object code fails, the error text is set and an empty table's code is returned
// instead, so the caller always gets object code.
std::string serialise(const rt::Array& table) {
    std::string code;
    if (writeObjectCode(table, code)) return code;
    state().errorText = "Object code overflow";
    writeObjectCode(rt::Array(), code);
    return code;
}

// The header: "FUNCTION Name(a, b)" and its kin. False when there is none.
bool compileHeader(std::string_view text, int line, rt::Array& table) {
    // Keywords match as a case-blind prefix of the line; the name is whatever follows the first
    // blank.
    std::string up = rt::upper(text);
    bool found = false;
    for (std::string_view kw : {"FUNCTION", "PROCEDURE", "METHOD", "SCRIPT"})
        if (up.compare(0, kw.size(), kw) == 0) found = true;
    if (!found) return false;
    size_t blank = text.find(' ');
    std::string_view rest = blank == npos ? std::string_view() : rt::rtrimView(text.substr(blank + 1));
    size_t paren = rest.find('(');
    // Without "(" only the name entry is added, with no parameters entry, so the next entry is
    // whatever statement follows.
    if (paren == npos) {
        table.push_back(rt::Usual(rt::upper(rest)));
        return true;
    }
    table.push_back(rt::Usual(rt::upper(rest.substr(0, paren))));
    std::string params(rest.substr(paren + 1));
    // Turning ")" into "," ends the last name. "FUNCTION F(a, b)" gives the names "a" and "b", and
    // "F()" gives one empty name. Text after the last ")" is dropped.
    for (char& c : params)
        if (c == ')') c = ',';
    rt::Array names;
    size_t start = 0;
    for (size_t comma; (comma = params.find(',', start)) != npos; start = comma + 1)
        names.push_back(rt::Usual(rt::trimView(std::string_view(params).substr(start, comma - start))));
    table.push_back(makeEntry(kParameters, rt::Usual(names), line));
    return true;
}

// Matches exact words only; the caller has already upper-cased the word.
bool isDeclarationKeyword(std::string_view word) {
    for (std::string_view kw : {"PARAMETERS", "LOCAL", "STATIC", "PRIVATE", "PUBLIC", "GLOBAL"})
        if (word == kw) return true;
    return false;
}

}  // namespace

SourceReader::SourceReader(std::string_view source) : lines_(rt::memoLines(source, kLineWidth)) {}

// Numbers outside 1..lineCount give empty text. A "//" inside quotes is kept as part of the line.
std::string SourceReader::line(int number) const {
    if (number < 1 || number > lineCount()) return {};
    std::string_view t = rt::trimView(lines_[size_t(number - 1)]);
    size_t comment = findOutsideQuotes(t, "//");
    return std::string(comment == npos ? t : t.substr(0, comment));
}

std::string SourceReader::fetch(int& current) const {
    std::string text = line(current);
    while ((text.empty() || text[0] == '*') && current < lineCount()) text = line(++current);
    // This is reached only when the last line is also a comment, which then reads as empty.
    if (!text.empty() && text[0] == '*') text.clear();
    rt::Usual pre = state().preprocessor;
    if (pre.isBlock()) {
        // The preprocessor block gets the line number and text; a non-string result leaves the
        // text unchanged.
        rt::Usual r = rt::Eval(pre, {rt::Usual(int32_t(current)), rt::Usual(text)});
        if (r.isString()) text = r.string();
    }
    return text;
}

std::string wrapBlock(std::string_view text) {
    std::string_view t = rt::trimView(text);
    // The test uses the trimmed text, but the text is returned as given. "x+1" becomes "{ || x+1
    // }".
    if (!t.empty() && t.front() == '{' && t.back() == '}') return std::string(text);
    return "{ || " + std::string(text) + " }";
}

rt::Usual makeEntry(int type, const rt::Usual& payload, int line) {
    // Entries are {type, payload, line}, the layout the executor reads through at(0) and at(2).
    return rt::Usual(rt::Array{rt::Usual(int32_t(type)), payload, rt::Usual(int32_t(line))});
}

void setSyntaxError(std::string_view logicalLine) {
    state().errorText = "Syntax Error: " + std::string(logicalLine);
}

}  // namespace lumcdx::script

namespace lumcdx {

std::string VOSCompile(std::string_view source) {
    using namespace script;
    state().errorText.clear();
    SourceReader src(source);
    rt::Array table;
    int current = 1;
    std::string header = src.fetch(current);
    // The first non-comment line must be the header; otherwise the result is an empty table's code
    // with "FUNCTION Missing" set.
    if (!compileHeader(header, current, table)) {
        state().errorText = "FUNCTION Missing";
        return serialise(rt::Array());
    }
    // `current` may also be advanced inside fetch (skipped lines) and compileStatement
    // (continuation lines), so each line is compiled only once.
    for (++current; current <= src.lineCount(); ++current) {
        std::string text = src.fetch(current);
        size_t blank = text.find(' ');
        // A line without a blank has no first word and is always compiled as a statement.
        std::string word = blank == npos ? std::string() : rt::upper(rt::trimView(std::string_view(text).substr(0, blank)));
        if (isDeclarationKeyword(word)) compileDeclaration(word, text, current, table);
        else compileStatement(src, std::move(text), current, table);
    }
    return serialise(table);
}

}  // namespace lumcdx

// The statement parser of the script compiler: continuation lines, keyword
// statements, the FOR rewrite, assignments and expressions.
#include "lumcdx/script/compiler_internal.h"
#include "lumcdx/script/line_types.h"
#include "lumcdx/script/source_scan.h"
#include "platform/runtime/text.h"

namespace lumcdx::script {
namespace {

// Text after a keyword, one blank that follows it skipped.
std::string afterKeyword(std::string_view text, size_t keywordLength) {
    // min keeps substr in range when the text is shorter than keywordLength.
    std::string_view rest = text.substr(std::min(keywordLength, text.size()));
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    return std::string(rest);
}

// A logical line carries on to the next physical line when its trimmed text ends in ";".
bool endsWithContinuation(std::string_view text) {
    std::string_view t = rt::trimView(text);
    return !t.empty() && t.back() == ';';
}

// The cut is at the first ";" outside string literals, so a semicolon inside a literal stays part
// of the text.
std::string beforeContinuation(std::string_view text) {
    size_t semi = findOutsideQuotes(text, ";");
    return std::string(semi == npos ? text : text.substr(0, semi));
}

std::string trimmed(std::string_view s) { return std::string(rt::trimView(s)); }

// FOR v := start TO end [STEP k] becomes the start expression and the loop test.
bool compileFor(std::string_view line, int number, rt::Array& table) {
    // Worked example: FOR i := 1 TO 10 becomes the expression I:=1-1 and the while test (I:=I+1)
    // <= 10. The variable starts one step short, and the test advances it before each comparison.
    std::string up = upperOutsideQuotes(line);
    up = replaceOutsideQuotes(up, ":=", "=");
    up = replaceWord(up, "UPTO", "TO");
    // FOR I := 10 DOWNTO 1 becomes I:=10+1 and (I:=I+-1) >= 1. A leading minus on the step makes
    // the start go up by the magnitude and turns the test into >=.
    if (findWord(up, "DOWNTO") != npos) {
        up = replaceWord(up, "DOWNTO", "TO");
        if (findWord(up, "STEP") == npos) up += " STEP -1";
    }
    // Everything after the first blank, which drops the FOR keyword.
    size_t blank = up.find(' ');
    std::string rest = blank == npos ? std::string() : up.substr(blank + 1);
    size_t eq = findOutsideQuotes(rest, "=");
    if (eq == npos) return false;
    std::string var = trimmed(std::string_view(rest).substr(0, eq));
    rest.erase(0, eq + 1);
    size_t to = findWord(rest, "TO");
    if (var.empty() || to == npos) return false;
    std::string start = trimmed(std::string_view(rest).substr(0, to));
    // The + 2 removes the word TO itself. STEP is removed by the + 4 below in the same way.
    rest.erase(0, to + 2);
    std::string end, step = "1";
    if (size_t st = findWord(rest, "STEP"); st != npos) {
        end = trimmed(std::string_view(rest).substr(0, st));
        step = trimmed(std::string_view(rest).substr(st + 4));
    } else {
        end = trimmed(rest);
    }
    bool down = !step.empty() && step[0] == '-';
    std::string magnitude = down ? step.substr(1) : step;
    std::string init = var + ":=" + start + (down ? "+" : "-") + magnitude;
    std::string test = "(" + var + ":=" + var + "+" + step + ")" + (down ? " >= " : " <= ") + end;
    table.push_back(makeEntry(kExpression, rt::Usual(wrapBlock(init)), number));
    table.push_back(makeEntry(kWhile, rt::Usual(wrapBlock(test)), number));
    return true;
}

// hasCondition marks the keywords whose text after the word is wrapped into a block. The others
// store an empty payload.
struct Keyword {
    std::string_view word;
    int type;
    bool hasCondition;
};

// Keyword statements other than DO CASE, DO WHILE, WHILE, FOR and RETURN.
constexpr Keyword kKeywords[] = {
    {"IF", kIf, true},          {"CASE", kElseIf, true},     {"ELSEIF", kElseIf, true},
    {"ELSE", kElse, false},     {"OTHERWISE", kElse, false}, {"ENDCASE", kEndIf, false},
    {"ENDIF", kEndIf, false},   {"EXIT", kExit, false},      {"LOOP", kLoop, false},
    {"ENDDO", kEndDo, false},   {"NEXT", kEndDo, false},
};

void append(rt::Array& table, int type, std::string payload, int number) {
    table.push_back(makeEntry(type, rt::Usual(std::move(payload)), number));
}

}  // namespace

// Appends at least one entry for every statement. current is in and out: it is left on the last
// physical line consumed. A statement that cannot be parsed adds an empty-line entry and records a
// syntax error with its text.
void compileStatement(const SourceReader& src, std::string text, int& current, rt::Array& table) {
    if (endsWithContinuation(text)) {
        std::string logical;
        while (endsWithContinuation(text)) {
            // Each continued line loses its ";" and anything after it, while the final line is
            // added whole. For example, "A +;" followed by "B" gives "A +B".
            logical += beforeContinuation(text);
            ++current;
            text = src.fetch(current);
        }
        text = logical + text;
    }
    // The whole text is upper-cased, quotes included, but only for the keyword tests. Payloads are
    // taken from the original text.
    const std::string up = rt::upper(text);

    // DO CASE is merged with its first CASE line into one IF entry, numbered by that line. Later
    // CASE lines become ELSEIF entries through the keyword table.
    if (startsWithKeyword(up, "DO CASE")) {
        const int doCaseLine = current;
        ++current;
        std::string caseLine = src.fetch(current);
        if (!startsWithKeyword(rt::upper(caseLine), "CASE")) {
            // Without a CASE on the next line, current is moved back so that line is compiled on
            // its own.
            current = doCaseLine;
            append(table, kEmptyLine, "", current);
            setSyntaxError(text);
            return;
        }
        append(table, kIf, wrapBlock(afterKeyword(caseLine, 4)), current);
        return;
    }
    for (const Keyword& k : kKeywords) {
        if (startsWithKeyword(up, k.word)) {
            append(table, k.type, k.hasCondition ? wrapBlock(afterKeyword(text, k.word.size())) : "", current);
            return;
        }
    }
    if (startsWithKeyword(up, "DO WHILE")) {
        // substr(8) and substr(5) keep the condition in its original case. The keyword test
        // guarantees that the text is at least that long.
        append(table, kWhile, wrapBlock(text.substr(8)), current);
        return;
    }
    if (startsWithKeyword(up, "WHILE")) {
        append(table, kWhile, wrapBlock(text.substr(5)), current);
        return;
    }
    if (startsWithKeyword(up, "FOR")) {
        if (!compileFor(text, current, table)) {
            append(table, kEmptyLine, "", current);
            setSyntaxError(text);
        }
        return;
    }
    if (startsWithKeyword(up, "RETURN")) {
        std::string value(rt::rtrimView(std::string_view(text).substr(6)));
        // A bare RETURN, or one followed only by blanks, returns NIL.
        append(table, kReturn, wrapBlock(value.empty() ? "NIL" : value), current);
        return;
    }
    // When there is no ":=", the first " = " at bracket depth 0 is read as an assignment, so "X =
    // 5" becomes X:=5. An " = " inside brackets, as in F(a = b), stays a comparison.
    const bool hasAssign = findOutsideQuotes(text, ":=") != npos;
    if (!hasAssign) {
        if (size_t eq = findTopLevel(text, " = "); eq != npos) {
            append(table, kExpression, wrapBlock(text.substr(0, eq) + ":=" + text.substr(eq + 3)), current);
            return;
        }
    }
    // Otherwise a line is an expression only when it contains ":=" or has both "(" and ")". The
    // brackets are searched for anywhere, including inside literals.
    if (!text.empty() && ((text.find('(') != npos && text.find(')') != npos) || hasAssign)) {
        append(table, kExpression, wrapBlock(text), current);
        return;
    }
    append(table, kEmptyLine, "", current);
    // An empty line also adds an empty-line entry, but it records no error.
    if (!text.empty()) setSyntaxError(text);
}

}  // namespace lumcdx::script

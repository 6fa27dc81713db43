/*
 * Turns macro text into a Token vector in one pass with a single index i_, throwing CompileError
 * through syntaxError at the first byte it cannot read. The first byte chooses between number,
 * dotted word, name, string, symbol literal and operator. The previous token's kind decides
 * whether "[" and "#" start a literal or act as operators. Numbers become int32 when they fit and
 * have no decimals, else floats carrying their decimal count, and three dotted digit groups become
 * a Julian-day date. The throwing helpers declared with CompileError are defined here too.
 */
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

#include "platform/runtime/error.h"
#include "platform/runtime/macro/compile_error.h"
#include "platform/runtime/macro/token.h"
#include "platform/runtime/text.h"

namespace rt::macro {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Bytes that continue a name, looked up rather than compared: names are most of a text.
struct IdentBytes {
    bool table[256] = {};
    // Built at compile time: a byte is marked when it may start a name or is a digit; bytes 128 to
    // 255 stay false.
    constexpr IdentBytes() {
        for (int c = 0; c < 256; ++c) table[c] = isIdentStart(char(c)) || isDigit(char(c));
    }
};
constexpr IdentBytes kIdentBytes;
// The cast to uint8_t makes bytes above 127 index slots 128 to 255 rather than a negative slot.
inline bool isIdentChar(char c) { return kIdentBytes.table[uint8_t(c)]; }

// Julian day number of a proleptic Gregorian date.
int32_t julianDay(int y, int m, int d) {
    // January and February count as months 11 and 12 of the previous year: m = 1 gives a = 1, m2 =
    // 10 and y2 one lower, while m = 3 gives a = 0 and m2 = 0. Putting the leap day last in the
    // shifted year keeps the month term (153 * m2 + 2) / 5 exact.
    int a = (14 - m) / 12;
    int y2 = y + 4800 - a;
    int m2 = m + 12 * a - 3;
    return d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; dateLiteral checks that before calling.
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// Operators, longest first so that greedy matching works.
struct OpText {
    std::string_view text;
    Tok kind;
};
// Within one first byte, longer texts come first: "**=" before "**" before "*", so "**=" is never
// read as "*" then "*=". Both ^= and **= give PowAssign, and both != and <> give NotEq.
constexpr OpText kOperators[] = {
    {"**=", Tok::PowAssign}, {":=", Tok::Assign},  {"+=", Tok::PlusAssign}, {"-=", Tok::MinusAssign},
    {"*=", Tok::MulAssign},  {"/=", Tok::DivAssign}, {"%=", Tok::ModAssign}, {"^=", Tok::PowAssign},
    {"++", Tok::Inc},        {"--", Tok::Dec},     {"**", Tok::Pow},        {"==", Tok::ExactEq},
    {"!=", Tok::NotEq},      {"<>", Tok::NotEq},   {"<=", Tok::LessEq},     {">=", Tok::GreaterEq},
    {"->", Tok::Arrow},      {"+", Tok::Plus},     {"-", Tok::Minus},       {"*", Tok::Mul},
    {"/", Tok::Div},         {"%", Tok::Mod},      {"^", Tok::Pow},         {"=", Tok::Eq},
    {"<", Tok::Less},        {">", Tok::Greater},  {"$", Tok::Dollar},      {"!", Tok::Not},
    {"(", Tok::LParen},      {")", Tok::RParen},   {"]", Tok::RBracket},    {"{", Tok::LBrace},
    {"}", Tok::RBrace},      {",", Tok::Comma},    {"|", Tok::Pipe},        {":", Tok::Colon},
    {"@", Tok::At},          {"&", Tok::Amp},
};

// For each first byte, the operators that start with it, in the table's order.
struct OperatorsByFirstByte {
    // At most four operators share a first byte ("*" has "**=", "*=", "**" and "*"; "-" has four
    // too), and each byte's index row holds exactly that many.
    static constexpr size_t kMaxPerByte = 4;
    uint8_t count[256] = {};
    uint8_t index[256][kMaxPerByte] = {};
    constexpr OperatorsByFirstByte() {
        for (size_t i = 0; i < std::size(kOperators); ++i) {
            uint8_t c = uint8_t(kOperators[i].text[0]);
            // Indexes are appended in table order, so each byte's list keeps the longest-first
            // order.
            index[c][count[c]++] = uint8_t(i);
        }
    }
};
constexpr OperatorsByFirstByte kOperatorsByFirstByte;

// Dotted words: logical operators and literals.
struct DotWord {
    std::string_view text;
    Tok kind;
    bool value;
};
// Compared case-insensitively, so .and. and .t. are accepted too; .Y. and .N. are further
// spellings of true and false.
const DotWord kDotWords[] = {
    {".AND.", Tok::And, false}, {".OR.", Tok::Or, false}, {".NOT.", Tok::Not, false},
    {".T.", Tok::Logic, true},  {".F.", Tok::Logic, false}, {".Y.", Tok::Logic, true},
    {".N.", Tok::Logic, false},
};

// After these a "[" indexes; elsewhere it opens a string.
bool endsOperand(Tok k) {
    // Decides whether the previous token finished an operand. After one, x[2] indexes and #x is
    // not-equal. After an operator such as :=, [ab] is a string and #x a symbol.
    switch (k) {
        case Tok::Ident: case Tok::RParen: case Tok::RBracket: case Tok::RBrace:
        case Tok::Number: case Tok::String: case Tok::Date: case Tok::SymbolLit: case Tok::Logic:
            return true;
        default:
            return false;
    }
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    void run(std::vector<Token>& out) {
        out.clear();
        // Reserves a guess of one token per three bytes plus a few more, so typical texts do not
        // regrow the vector.
        out.reserve(s_.size() / 3 + 4);
        Tok prev = Tok::End;
        while (true) {
            skipBlanks();
            // The token is appended before the end check, so the vector always ends with a token
            // left as constructed at the text's length, even for an empty or blank text.
            Token& t = out.emplace_back();
            t.pos = uint32_t(i_);
            if (i_ >= s_.size()) return;
            read(t, prev);
            // prev starts as End, so a "[" or "#" at the very start opens a string or a symbol
            // literal.
            prev = t.kind;
        }
    }

private:
    void skipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }

    void read(Token& t, Tok prev) {
        char c = s_[i_];
        // A dot followed by a digit starts a number (.5); it is checked before dotted words so .5
        // is not an unexpected ".".
        if (isDigit(c) || (c == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) return number(t);
        if (c == '.') return dotWord(t);
        if (isIdentStart(c)) {
            size_t start = i_;
            while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
            t.kind = Tok::Ident;
            t.sym = Symbol(s_.substr(start, i_ - start));
            return;
        }
        if (c == '"' || c == '\'') return quoted(t, c);
        // Here "[" opens a string closed by the next "]"; after an operand it falls through to the
        // index bracket below.
        if (c == '[' && !endsOperand(prev)) return quoted(t, ']');
        if (c == '[') {
            t.kind = Tok::LBracket;
            ++i_;
            return;
        }
        if (c == '#' && !endsOperand(prev)) return symbolLiteral(t);
        if (c == '#') {
            t.kind = Tok::NotEq;
            ++i_;
            return;
        }
        // Only operators sharing the first byte are tried, in longest-first order, and the first
        // full match wins.
        uint8_t first = uint8_t(c);
        for (uint8_t k = 0; k < kOperatorsByFirstByte.count[first]; ++k) {
            const OpText& op = kOperators[kOperatorsByFirstByte.index[first][k]];
            if (startsWith(op.text)) {
                t.kind = op.kind;
                i_ += op.text.size();
                return;
            }
        }
        // Reached when no operator starts here; any byte outside the tables, including every byte
        // above 127, is an error at its column.
        syntaxError("unexpected character", i_);
    }

    void dotWord(Token& t) {
        for (const DotWord& w : kDotWords) {
            // The length is checked before taking the substring, so a dot near the end of the text
            // never reads past it.
            if (i_ + w.text.size() <= s_.size() && equalsIgnoreCase(s_.substr(i_, w.text.size()), w.text)) {
                t.kind = w.kind;
                if (w.kind == Tok::Logic) t.value = Usual(w.value);
                i_ += w.text.size();
                return;
            }
        }
        syntaxError("unexpected \".\"", i_);
    }

    void quoted(Token& t, char close) {
        size_t start = i_++;
        // There are no escapes: the string runs to the first closing byte, so a string cannot
        // contain its own delimiter.
        size_t end = s_.find(close, i_);
        if (end == std::string_view::npos) syntaxError("unterminated string", start);
        t.kind = Tok::String;
        // The value excludes both delimiters; i_ then resumes after the closing one.
        t.value = Usual(s_.substr(i_, end - i_));
        i_ = end + 1;
    }

    void symbolLiteral(Token& t) {
        size_t start = i_++;
        // "#" must be followed directly by a name start; "# x" or "#1" is an error pointing at the
        // "#".
        if (i_ >= s_.size() || !isIdentStart(s_[i_])) syntaxError("symbol name expected after \"#\"", start);
        size_t nameStart = i_;
        while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
        t.kind = Tok::SymbolLit;
        t.sym = Symbol(s_.substr(nameStart, i_ - nameStart));
        t.value = Usual(t.sym);
    }

    size_t digitsFrom(size_t p) const {
        size_t n = 0;
        while (p + n < s_.size() && isDigit(s_[p + n])) ++n;
        return n;
    }

    // Byte by byte: operators are one to three bytes, too short for a memcmp call.
    bool startsWith(std::string_view t) const {
        // Compared against s_.size() - i_ so the check cannot wrap; callers only reach it with i_
        // inside the text.
        if (t.size() > s_.size() - i_) return false;
        for (size_t k = 0; k < t.size(); ++k)
            if (s_[i_ + k] != t[k]) return false;
        return true;
    }

    bool dotDigitAt(size_t p) const { return p + 1 < s_.size() && s_[p] == '.' && isDigit(s_[p + 1]); }

    void number(Token& t) {
        size_t start = i_;
        // 0x or 0X sends the literal to hexNumber before any decimal digits are scanned.
        if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) return hexNumber(t);
        size_t intDigits = digitsFrom(i_);
        i_ += intDigits;
        size_t decDigits = 0;
        if (dotDigitAt(i_)) {
            decDigits = digitsFrom(i_ + 1);
            // At least one integer digit followed by two dot-digit groups makes a date and is
            // rescanned from start. A number that starts with a dot never becomes a date.
            if (intDigits > 0 && dotDigitAt(i_ + 1 + decDigits)) return dateLiteral(t, start);
            i_ += 1 + decDigits;
        }
        // A name byte right after the digits is refused rather than split into two tokens, so 12ab
        // and exponent forms like 1.5e3 are invalid.
        if (i_ < s_.size() && isIdentChar(s_[i_])) syntaxError("invalid number", start);
        t.kind = Tok::Number;
        // Fast path: up to nine digits always fit int32_t, so they are summed directly without
        // from_chars; e.g. "123" gives 123.
        if (decDigits == 0 && i_ == start + intDigits && intDigits <= 9) {
            int32_t n = 0;
            for (size_t k = start; k < i_; ++k) n = n * 10 + (s_[k] - '0');
            t.value = Usual(n);
            return;
        }
        // from_chars: the host's locale must not change what "1.5" means
        double v = 0;
        auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, v);
        // from_chars fails on a value outside double's range, and isfinite rejects infinities, so
        // both report "invalid number".
        if (ec != std::errc() || end != s_.data() + i_ || !std::isfinite(v)) syntaxError("invalid number", start);
        // Ten or more integer digits still become int32 when at most 2147483647; e.g. 2147483648
        // becomes a float with 0 decimals, and so does any literal with decimals.
        if (decDigits == 0 && v <= 2147483647.0) {
            t.value = Usual(int32_t(v));
        } else {
            // A literal carries its decimals only: Str gives it the default integer
            // positions (SET DIGITS), as it does for computed numbers.
            t.value = Usual::flt(v, 0, int(decDigits));
        }
    }

    void hexNumber(Token& t) {
        size_t start = i_;
        i_ += 2;
        size_t n = 0;
        while (i_ + n < s_.size() && isHexDigit(s_[i_ + n])) ++n;
        // One to sixteen hex digits always fit unsigned long long, and a name byte after them is
        // refused. Up to 0x7FFFFFFF the value stays int32; e.g. 0x80000000 becomes the float
        // 2147483648.
        if (n == 0 || n > 16 || (i_ + n < s_.size() && isIdentChar(s_[i_ + n]))) syntaxError("invalid number", start);
        unsigned long long v = 0;
        std::from_chars(s_.data() + i_, s_.data() + i_ + n, v, 16);
        i_ += n;
        t.kind = Tok::Number;
        t.value = v <= 0x7FFFFFFFull ? Usual(int32_t(v)) : Usual::flt(double(v), 0, 0);
    }

    // YYYY.MM.DD; 0000.00.00 is the empty date.
    void dateLiteral(Token& t, size_t start) {
        // Reads one group of minDigits to maxDigits digits at i_ and moves past it; the caller
        // steps over each dot.
        auto part = [&](size_t minDigits, size_t maxDigits) {
            size_t n = digitsFrom(i_);
            if (n < minDigits || n > maxDigits) syntaxError("invalid date literal", start);
            int v = 0;
            std::from_chars(s_.data() + i_, s_.data() + i_ + n, v);
            i_ += n;
            return v;
        };
        // Rescans from the literal's start, since number has already moved i_ past the first
        // group.
        i_ = start;
        int y = part(4, 4);
        ++i_;
        int m = part(1, 2);
        ++i_;
        int d = part(1, 2);
        // A trailing name byte or a fourth dot-digit group makes the literal invalid rather than
        // leaving extra tokens.
        if (i_ < s_.size() && (isIdentChar(s_[i_]) || dotDigitAt(i_))) syntaxError("invalid date literal", start);
        t.kind = Tok::Date;
        // Only the form with all three parts zero gives date value 0; a zero in just one part
        // fails the range check below.
        if (y == 0 && m == 0 && d == 0) {
            t.value = Usual::date(0);
            return;
        }
        // The day limit comes from daysInMonth, so day 29 of month 2 passes only in leap years:
        // year 1900 is refused, year 2000 accepted.
        if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) syntaxError("invalid date literal", start);
        t.value = Usual::date(julianDay(y, m, d));
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

void tokenize(std::string_view text, std::vector<Token>& out) { Lexer(text).run(out); }

// Gives the text for syntax messages: fixed names first, then the operator table's first spelling
// of the kind, so PowAssign gives "**=" and NotEq gives "!=".
std::string_view tokenName(Tok kind) {
    switch (kind) {
        case Tok::End: return "end of text";
        case Tok::Number: return "number";
        case Tok::String: return "string";
        case Tok::Date: return "date";
        case Tok::SymbolLit: return "symbol";
        case Tok::Logic: return "logical value";
        case Tok::Ident: return "name";
        case Tok::And: return "\".AND.\"";
        case Tok::Or: return "\".OR.\"";
        case Tok::Not: return "\".NOT.\"";
        case Tok::LBracket: return "\"[\"";
        default: break;
    }
    for (const OpText& op : kOperators)
        if (op.kind == kind) return op.text;
    return "token";
}

void syntaxError(const std::string& what, size_t pos) {
    // Columns are 1-based: pos 0 is reported as column 1.
    throw CompileError{EG_SYNTAX, "Syntax error: " + what + " at column " + std::to_string(pos + 1), {}};
}

void tooComplex(const std::string& what) { throw CompileError{EG_COMPLEXITY, what, {}}; }

void notAllowed(int gencode, const std::string& what, size_t pos) {
    // refused carries the bare construct, so MacroCompileConfined can hand it back apart from the
    // message.
    throw CompileError{gencode, what + " is not allowed at column " + std::to_string(pos + 1), what};
}

}  // namespace rt::macro

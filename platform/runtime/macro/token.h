// Token: one lexical unit of macro text. Internal to the macro compiler.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/usual.h"

namespace rt::macro {

enum class Tok : uint8_t {
    End,
    Number, String, Date, SymbolLit, Logic, Ident,
    Assign, PlusAssign, MinusAssign, MulAssign, DivAssign, ModAssign, PowAssign,
    Inc, Dec,
    Plus, Minus, Mul, Div, Mod, Pow,
    Eq, ExactEq, NotEq, Less, LessEq, Greater, GreaterEq, Dollar,
    And, Or, Not,
    LParen, RParen, LBracket, RBracket, LBrace, RBrace,
    Comma, Pipe, Colon, Arrow, At, Amp,
};

struct Token {
    Tok kind = Tok::End;
    uint32_t pos = 0;  // byte offset in the text
    Usual value;       // literals
    Symbol sym;        // identifiers and symbol literals
};

// Splits the text into `out` (emptied first); throws CompileError on a character
// or literal it cannot read. The last token is always Tok::End.
void tokenize(std::string_view text, std::vector<Token>& out);

// Shown in syntax errors: the token's text or a name for it.
std::string_view tokenName(Tok kind);

}  // namespace rt::macro

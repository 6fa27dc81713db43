// CompileError: what the lexer and the parser throw on text they cannot compile.
// Internal to the macro compiler; MacroCompile turns it into a raised error object.
#pragma once
#include <string>

namespace rt::macro {

struct CompileError {
    int gencode;              // EG_SYNTAX, or EG_COMPLEXITY for the limits
    std::string description;  // names the problem and where it is
    std::string refused;      // what a confinement refused, "" for other errors
};

// "Syntax error: <what> at column <pos + 1>".
[[noreturn]] void syntaxError(const std::string& what, size_t pos);
[[noreturn]] void tooComplex(const std::string& what);
// A construct a confinement does not allow ("MEMOWRIT()", "M->"), with its gen code.
[[noreturn]] void notAllowed(int gencode, const std::string& what, size_t pos);

}  // namespace rt::macro

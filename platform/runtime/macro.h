// The macro compiler: xBase expression text compiled at run time into codeblocks.
//
// A text "{|a, b| e1, e2}" compiles to that block; any other expression (or comma
// list) compiles to a block without parameters whose value is the expression's.
// Compiled code is kept as a tree and evaluated without reparsing; the blocks are
// ordinary codeblock values owned by whoever holds them. Compiling is thread-safe,
// and a compiled block may be evaluated on several threads at once: its parameters
// belong to each evaluation and names are looked up again every time (values it
// shares, such as arrays or a closure's captured parameters, are not synchronised).
//
// Names: a codeblock parameter; a field of the selected work area (through the
// FieldHook); a memory variable. Assigning a bare name goes to the parameter, else
// the visible memory variable, else the field of the selected area, else a new
// private in the innermost PrivateFrame.
//
// Errors: bad text raises EG_SYNTAX (subsystem "BASE", Description naming the
// problem, Operation the text) through the error block; limits on text length and
// nesting raise EG_COMPLEXITY. The functions then answer the error block's value.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/error.h"
#include "platform/runtime/field_hook.h"
#include "platform/runtime/usual.h"

namespace rt {

// Longest text accepted, in bytes.
inline constexpr size_t kMacroMaxText = 256 * 1024;
// Deepest nesting of an expression (brackets, operators, postfix chains).
inline constexpr int kMacroMaxDepth = 256;

// Compiles the text into a codeblock.
Usual MacroCompile(std::string_view text);
// Compiles and evaluates the text (the & operator): "{|x| x}" answers the block,
// "{1, 2}" a new array, "A + 1" the sum.
Usual MacroEval(std::string_view text);
// Compiles without raising: the block, or NIL with the error object in *error
// (when error is not null).
Usual MacroTryCompile(std::string_view text, ObjectRef* error = nullptr);
// Whether the value is a block that MacroCompile made from exactly this text of a
// plain expression (not a block literal), so that the text tells what it does.
bool MacroCompiledFrom(const Usual& block, std::string_view text);

// What a text from outside the program (a server's client) may reach when it is
// compiled confined: the functions, names and work areas the confinement allows,
// block parameters, literals and operators. A bare name must be a field (it never
// falls back to a memory variable, read or assigned); memory variables (M->,
// MEMVAR->), the & operator, messages and instance variables (obj:x) and work
// areas named by an expression ((x)->) are refused. Every check is made while
// compiling: the block runs as fast as an unconfined one.
class MacroConfinement {
public:
    virtual ~MacroConfinement() = default;
    // Whether the text may call the function of this (upper-case) name with that many arguments.
    virtual bool allowsCall(Symbol name, size_t argCount) const = 0;
    // Whether a bare name is a field the text may use.
    virtual bool allowsName(Symbol name) const = 0;
    // The work area "alias->" reaches, 0 when the text may not reach it.
    virtual int areaOfAlias(Symbol alias) const = 0;
    // Whether "n->" may reach work area n.
    virtual bool allowsArea(int area) const = 0;
};
// Compiles a text under a confinement without raising: the block, or NIL with the
// error object in *error. A refused construct is an error whose Description says
// what was refused ("MEMOWRIT() is not allowed"); `refused`, when given, receives
// its name ("MEMOWRIT()", "M->", "&", ":NAME", "5->") and is left empty for any
// other compile error.
Usual MacroCompileConfined(std::string_view text, const MacroConfinement& confinement, ObjectRef* error = nullptr,
                           std::string* refused = nullptr);

}  // namespace rt

// The xBase error model. An error is an object of class ERROR (or a subclass);
// raising it evaluates the thread's error block and hands its value back to the
// failing operation. Only BREAK unwinds: a BreakException carrying the value to the
// innermost sequence (see Sequence below). The default error block breaks.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/codeblock.h"

namespace rt {

// Generic error codes (Gencode).
enum GenCode : int {
    EG_ARG = 1,
    EG_BOUND = 2,
    EG_STROVERFLOW = 3,
    EG_NUMOVERFLOW = 4,
    EG_ZERODIV = 5,
    EG_NUMERR = 6,
    EG_SYNTAX = 7,
    EG_COMPLEXITY = 8,
    EG_MEM = 11,
    EG_NOFUNC = 12,
    EG_NOMETHOD = 13,
    EG_NOVAR = 14,
    EG_NOALIAS = 15,
    EG_NOVARMETHOD = 16,
    EG_BADALIAS = 17,
    EG_DUPALIAS = 18,
    EG_NOCLASS = 19,
    EG_CREATE = 20,
    EG_OPEN = 21,
    EG_CLOSE = 22,
    EG_READ = 23,
    EG_WRITE = 24,
    EG_PRINT = 25,
    EG_UNSUPPORTED = 30,
    EG_LIMIT = 31,
    EG_CORRUPTION = 32,
    EG_DATATYPE = 33,
    EG_DATAWIDTH = 34,
    EG_NOTABLE = 35,
    EG_NOORDER = 36,
    EG_SHARED = 37,
    EG_UNLOCKED = 38,
    EG_READONLY = 39,
    EG_APPENDLOCK = 40,
    EG_LOCK = 41,
    EG_WRONGCLASS = 42,
};

enum Severity : int { ES_WHOCARES = 0, ES_WARNING = 1, ES_ERROR = 2, ES_CATASTROPHIC = 3 };

// The message text of a generic code ("Argument error", ...); "" for unknown codes.
std::string_view genCodeText(int gencode);

// A new object of class ERROR with the runtime's defaults (Severity ES_ERROR).
ObjectRef makeError();
// Reads or sets an error field by name ("GENCODE", "DESCRIPTION", ...).
Usual errGet(const ObjectRef& err, std::string_view field);
void errSet(const ObjectRef& err, std::string_view field, const Usual& value);

struct ErrorInfo {
    int gencode = 0;
    int subcode = 0;
    std::string subsystem = "BASE";
    std::string description;  // "" takes the generic code's text
    std::string operation;
    std::string filename;
    Symbol funcSym;
    Usual args;  // array of the offending arguments, or NIL
    int severity = ES_ERROR;
    bool canDefault = false;
    bool canRetry = false;
    bool canSubstitute = false;
};
ObjectRef makeError(const ErrorInfo& info);

// Evaluates the error block with the error and answers its value.
Usual Raise(const ObjectRef& err);
// Shorthand: builds the error and raises it.
Usual Raise(const ErrorInfo& info);

// BREAK: unwinds to the innermost sequence with the value.
struct BreakException {
    Usual value;
};
[[noreturn]] void Break(const Usual& value);
// TRUE inside a sequence (a recover point is active).
bool CanBreak();

// BEGIN SEQUENCE ... RECOVER USING v ... END. The scope counts the depth for
// CanBreak; Sequence::run answers the body's value, or the break value through
// `recovered`.
class SequenceScope {
public:
    SequenceScope();
    ~SequenceScope();
    SequenceScope(const SequenceScope&) = delete;
    SequenceScope& operator=(const SequenceScope&) = delete;
};

template <class F>
bool Sequence(F&& body, Usual* recovered = nullptr) {
    SequenceScope scope;
    try {
        body();
        return true;
    } catch (BreakException& e) {
        if (recovered) *recovered = std::move(e.value);
        return false;
    }
}

// The thread's error block (a codeblock); setting answers the previous one.
Usual ErrorBlock();
Usual ErrorBlock(const Usual& block);
// The default block: breaks with the error.
Usual defaultErrorBlock();
// Puts `block` in force as the thread's error block (when it is one) for the
// scope's life, and the replaced one back at its end as it was: two moves,
// where setting and setting back by value copy the blocks four times.
class ErrorBlockScope {
public:
    explicit ErrorBlockScope(Usual block);
    ~ErrorBlockScope();
    ErrorBlockScope(const ErrorBlockScope&) = delete;
    ErrorBlockScope& operator=(const ErrorBlockScope&) = delete;

private:
    Usual saved_;
};

// Class name of the runtime's error class.
inline constexpr std::string_view kErrorClass = "ERROR";

}  // namespace rt

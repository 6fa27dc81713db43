/*
 * Builds and raises the runtime's error objects and keeps each thread's error block and sequence
 * depth. makeError creates an ERROR instance from the lazily defined class and fills its defaults,
 * and the ErrorInfo overload then overwrites the fields the caller describes; errGet and errSet
 * reach fields by name. Raise hands the error to the thread's error block, whose default throws
 * BreakException for Sequence to catch. ErrorBlockScope and SequenceScope change the thread
 * context for a scope's life and restore it in their destructors.
 */
#include "platform/runtime/error.h"

#include <mutex>

#include "platform/runtime/context.h"

namespace rt {
namespace {

// Constant-initialized: classes built while the library loads may raise errors
// before this file's dynamic initializers have run.
constexpr std::string_view kErrorFields[] = {
    "GENCODE",   "SUBCODE",   "SUBCODETEXT", "DESCRIPTION", "SUBSYSTEM", "SEVERITY",   "FUNCSYM",
    "CALLFUNCSYM", "ARG",     "ARGS",        "ARGNUM",      "ARGTYPE",   "ARGTYPEREQ", "FILENAME",
    "FILEHANDLE", "OPERATION", "OSCODE",     "TRIES",       "CANRETRY",  "CANDEFAULT", "CANSUBSTITUTE",
    "SUBSTITUTETYPE", "MAXSIZE", "FUNCPTR",  "METHODSELF",  "STACK"};

const ClassDef* errorClass() {
    // Built on first use and only once, since a static local is initialized a single time even
    // with several threads.
    static const ClassDef* cls = [] {
        ClassBuilder b(kErrorClass);
        for (std::string_view field : kErrorFields) b.ivar(field);
        return b.def();
    }();
    return cls;
}

void setDefaults(const ObjectRef& e) {
    errSet(e, "GENCODE", Usual(0));
    errSet(e, "SUBCODE", Usual(0));
    errSet(e, "SUBCODETEXT", Usual(""));
    errSet(e, "DESCRIPTION", Usual(""));
    errSet(e, "SUBSYSTEM", Usual(""));
    errSet(e, "SEVERITY", Usual(int(ES_ERROR)));
    errSet(e, "ARG", Usual(""));
    errSet(e, "ARGNUM", Usual(0));
    errSet(e, "FILENAME", Usual(""));
    errSet(e, "OPERATION", Usual(""));
    errSet(e, "OSCODE", Usual(0));
    errSet(e, "TRIES", Usual(0));
    errSet(e, "CANRETRY", Usual(false));
    errSet(e, "CANDEFAULT", Usual(false));
    errSet(e, "CANSUBSTITUTE", Usual(false));
    // Fields not set here, such as FUNCSYM, ARGS and STACK, keep whatever the new object gives
    // them.
    errSet(e, "MAXSIZE", Usual(0));
}

}  // namespace

std::string_view genCodeText(int gencode) {
    switch (gencode) {
        case EG_ARG: return "Argument error";
        case EG_BOUND: return "Bound error";
        case EG_STROVERFLOW: return "String overflow";
        case EG_NUMOVERFLOW: return "Numeric overflow";
        case EG_ZERODIV: return "Zero divide";
        case EG_NUMERR: return "Numeric error";
        case EG_SYNTAX: return "Syntax error";
        case EG_COMPLEXITY: return "Operation too complex";
        case EG_MEM: return "Memory low";
        case EG_NOFUNC: return "Undefined function";
        case EG_NOMETHOD: return "No exported method";
        case EG_NOVAR: return "Variable does not exist";
        case EG_NOALIAS: return "Alias does not exist";
        case EG_NOVARMETHOD: return "No exported variable";
        case EG_BADALIAS: return "Illegal characters in alias";
        case EG_DUPALIAS: return "Alias already in use";
        case EG_NOCLASS: return "Class does not exist";
        case EG_CREATE: return "Create error";
        case EG_OPEN: return "Open error";
        case EG_CLOSE: return "Close error";
        case EG_READ: return "Read error";
        case EG_WRITE: return "Write error";
        case EG_PRINT: return "Print error";
        case EG_UNSUPPORTED: return "Operation not supported";
        case EG_LIMIT: return "Limit exceeded";
        case EG_CORRUPTION: return "Corruption detected";
        case EG_DATATYPE: return "Data type error";
        case EG_DATAWIDTH: return "Data width error";
        case EG_NOTABLE: return "Workarea not in use";
        case EG_NOORDER: return "Workarea not indexed";
        case EG_SHARED: return "Exclusive required";
        case EG_UNLOCKED: return "Lock required";
        case EG_READONLY: return "Write not allowed";
        case EG_APPENDLOCK: return "Append lock failed";
        case EG_LOCK: return "Lock failure";
        case EG_WRONGCLASS: return "Wrong class";
        // A code not listed answers an empty text, which makeError(info) then stores as the
        // description.
        default: return "";
    }
}

ObjectRef makeError() {
    ObjectRef e = newObject(errorClass());
    setDefaults(e);
    return e;
}

Usual errGet(const ObjectRef& err, std::string_view field) {
    // A null reference or a field the class lacks answers a default Usual; errSet likewise ignores
    // both.
    if (!err) return Usual();
    Usual* slot = err->ivarSlot(Symbol(field));
    return slot ? *slot : Usual();
}

void errSet(const ObjectRef& err, std::string_view field, const Usual& value) {
    if (!err) return;
    if (Usual* slot = err->ivarSlot(Symbol(field))) *slot = value;
}

ObjectRef makeError(const ErrorInfo& info) {
    ObjectRef e = makeError();
    errSet(e, "GENCODE", Usual(info.gencode));
    errSet(e, "SUBCODE", Usual(info.subcode));
    errSet(e, "SUBSYSTEM", Usual(info.subsystem));
    // An empty description falls back to the gencode's text, so EG_ARG with none reads "Argument
    // error".
    errSet(e, "DESCRIPTION", Usual(info.description.empty() ? std::string(genCodeText(info.gencode)) : info.description));
    errSet(e, "OPERATION", Usual(info.operation));
    errSet(e, "FILENAME", Usual(info.filename));
    // FUNCSYM is written only when the symbol tests true, otherwise keeping its default.
    if (info.funcSym) errSet(e, "FUNCSYM", Usual(info.funcSym));
    errSet(e, "ARGS", info.args);
    errSet(e, "SEVERITY", Usual(info.severity));
    errSet(e, "CANDEFAULT", Usual(info.canDefault));
    errSet(e, "CANRETRY", Usual(info.canRetry));
    errSet(e, "CANSUBSTITUTE", Usual(info.canSubstitute));
    return e;
}

Usual defaultErrorBlock() {
    // Built once and shared; it breaks with its first argument, or a default Usual when called
    // with none.
    static const Usual block(makeBlock([](Args a) -> Usual { Break(a.empty() ? Usual() : a[0]); }, 1,
                                       "{|e| Break(e)}"));
    return block;
}

Usual ErrorBlock() {
    ThreadContext& ctx = threadContext();
    // A thread that never set a block gets the default one.
    return ctx.errorBlock.isNil() ? defaultErrorBlock() : ctx.errorBlock;
}

Usual ErrorBlock(const Usual& block) {
    Usual prev = ErrorBlock();
    // A non-codeblock argument leaves the current block in force but still answers it.
    if (block.isBlock()) threadContext().errorBlock = block;
    return prev;
}

ErrorBlockScope::ErrorBlockScope(Usual block) {
    ThreadContext& ctx = threadContext();
    if (block.isBlock()) {
        saved_ = std::move(ctx.errorBlock);
        ctx.errorBlock = std::move(block);
    } else {
        // Copied rather than moved so the current block stays in force and the destructor restores
        // the same one.
        saved_ = ctx.errorBlock;
    }
}

ErrorBlockScope::~ErrorBlockScope() { threadContext().errorBlock = std::move(saved_); }

Usual Raise(const ObjectRef& err) {
    Usual block = ErrorBlock();
    Usual a[1] = {Usual(err)};
    if (Codeblock* b = block.block()) {
        // Holds a reference to the block while it runs, in case its evaluation replaces the
        // thread's error block.
        BlockRef keep(b);
        return b->eval(a);
    }
    // With no codeblock, the error itself is broken with, as the default block would do.
    Break(a[0]);
}

Usual Raise(const ErrorInfo& info) { return Raise(makeError(info)); }

void Break(const Usual& value) { throw BreakException{value}; }

// Depth counts the open SequenceScopes on this thread, each adding one on entry and removing it on
// exit.
bool CanBreak() { return threadContext().sequenceDepth > 0; }

SequenceScope::SequenceScope() { ++threadContext().sequenceDepth; }
SequenceScope::~SequenceScope() { --threadContext().sequenceDepth; }

}  // namespace rt

/*
 * Defines ZORERROR on top of the runtime's ERROR and raises errors in three ways.
 * registerZorErrorClass binds INIT to initZorError and THROW to throwZorError, once per process.
 * raiseClientError registers the class, creates an instance, fills it through initZorError and
 * throws it. zorRaiseError starts a plain ERROR from the thread's last database error, then
 * overwrites its key fields before raising. doError traces its arguments, then raises a plain
 * ERROR.
 */
#include "zor40/diag/zor_error.h"

#include <mutex>

#include "platform/runtime/callstack.h"
#include "platform/runtime/context.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "zor40/diag/trace_out.h"
#include "zor40/diag/value_text.h"

namespace zor40 {
namespace {

// GENCODE used when the code argument is not numeric, NIL included.
constexpr int kDefaultGenCode = 35;

// Fields that the object lacks are skipped silently, so Init never fails on a missing instance
// variable.
void set(rt::Object& o, std::string_view field, const rt::Usual& v) {
    if (rt::Usual* slot = o.ivarSlot(rt::Symbol(field))) *slot = v;
}

// A hyperlabel (or any object with a description) gives its description.
rt::Usual descriptionText(const rt::Usual& d) {
    // Non-objects come back unchanged; a DESCRIPTION slot wins over an access method, and an
    // object with neither is returned as it is.
    if (!d.isObject()) return d;
    rt::Symbol name("DESCRIPTION");
    if (rt::Usual* slot = d.object()->ivarSlot(name)) return *slot;
    if (rt::IsAccess(d, name)) return rt::IVarGet(d, name);
    return d;
}

}  // namespace

// Positions: 0 owner, 1 function symbol, 2 code, 3 description; 4 and 5 are read only when the
// code is EG_ARG.
void initZorError(rt::Object& self, rt::Args args) {
    const rt::Usual& owner = rt::arg(args, 0);
    const rt::Usual& funcSym = rt::arg(args, 1);
    const rt::Usual& genCode = rt::arg(args, 2);
    const rt::Usual& description = rt::arg(args, 3);
    set(self, "SUBSYSTEM", rt::Usual(kSubSystem));
    if (!owner.isNil()) set(self, "METHODSELF", owner);
    if (!funcSym.isNil()) {
        set(self, "FUNCSYM", funcSym);
        set(self, "CALLFUNCSYM", funcSym);
    }
    int code = genCode.isNumeric() ? int(genCode.toInt64()) : kDefaultGenCode;
    set(self, "GENCODE", rt::Usual(code));
    if (!description.isNil()) set(self, "DESCRIPTION", descriptionText(description));
    // With EG_ARG, ARGS wraps argument 4 and ARG takes argument 5. Any other code gets an empty
    // ARGS and TRIES 1.
    if (code == rt::EG_ARG) {
        set(self, "ARGS", rt::Usual(rt::Array{rt::arg(args, 4)}));
        set(self, "ARG", rt::arg(args, 5));
    } else {
        set(self, "ARGS", rt::Usual(rt::Array()));
        set(self, "TRIES", rt::Usual(1));
    }
    set(self, "SEVERITY", rt::Usual(int(rt::ES_ERROR)));
}

rt::Usual throwZorError(const rt::Usual& self) {
    // With an active recover point Break leaves from here; otherwise Raise answers the value of
    // the error block.
    if (rt::CanBreak()) rt::Break(self);
    return rt::Raise(self.objectRef());
}

rt::Usual raiseClientError(const rt::Usual& owner, rt::Symbol funcSym, int genCode, const std::string& description,
                           const rt::Usual& argument) {
    registerZorErrorClass();
    // findClass can rely on the class existing because the line above registered it.
    rt::ObjectRef err = rt::newObject(rt::findClass(kZorErrorClass));
    rt::Usual args[] = {owner, rt::Usual(funcSym), rt::Usual(genCode), rt::Usual(description), argument};
    initZorError(*err, rt::Args(args));
    // The argument stays readable whatever the code: callers test for it.
    if (!argument.isNil()) set(*err, "ARGS", rt::Usual(rt::Array{argument}));
    return throwZorError(rt::Usual(err));
}

void registerZorErrorClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        rt::makeError();  // the runtime defines ERROR on first use
        rt::ClassBuilder(kZorErrorClass, rt::kErrorClass)
            .method("INIT",
                    [](rt::Object& self, rt::Args a) {
                        // Names the frame so that traces and stack listings report the method;
                        // INIT answers the object itself.
                        rt::CallFrame f("ZORERROR:INIT");
                        initZorError(self, a);
                        return rt::Usual(rt::ObjectRef(&self));
                    })
            .method("THROW", [](rt::Object& self, rt::Args) {
                rt::CallFrame f("ZORERROR:THROW");
                return throwZorError(rt::Usual(rt::ObjectRef(&self)));
            });
    });
}

rt::Usual zorRaiseError(rt::Symbol funcSym, const std::string& description, int subCode) {
    // The new error starts from the thread's last database error, when there is one.
    rt::ObjectRef err = rt::makeError();
    const rt::Usual& last = rt::threadContext().lastDbError;
    // Copies only from an object derived from ERROR, instance variable by position, up to the
    // smaller of the two counts; the fields below then overwrite the copy.
    if (rt::Object* src = last.object(); src && src->classDef()->derivesFrom(rt::Symbol(rt::kErrorClass))) {
        rt::Object& dst = *err;
        for (size_t i = 0; i < src->ivarCount() && i < dst.ivarCount(); ++i) dst.ivar(i) = src->ivar(i);
    }
    rt::errSet(err, "SUBSYSTEM", rt::Usual(kSubSystem));
    // A null symbol leaves FUNCSYM as NIL.
    rt::errSet(err, "FUNCSYM", funcSym ? rt::Usual(funcSym) : rt::Usual());
    rt::errSet(err, "DESCRIPTION", rt::Usual(description));
    rt::errSet(err, "SUBCODE", rt::Usual(subCode));
    return rt::Raise(err);
}

rt::Usual doError(int genCode, const std::string& text, rt::Symbol sym) {
    // doError(5, "X", FOO) traces "__DOERROR 5 X FOO"; the raised error carries "X" as SUBSYSTEM
    // and the symbol's name as a string in ARG.
    xqOut("__DOERROR " + std::to_string(genCode) + " " + text + " " + std::string(sym.name()));
    rt::ObjectRef err = rt::makeError();
    rt::errSet(err, "SUBSYSTEM", rt::Usual(text));
    rt::errSet(err, "GENCODE", rt::Usual(genCode));
    rt::errSet(err, "CANDEFAULT", rt::Usual(true));
    rt::errSet(err, "ARG", rt::Usual(std::string(sym.name())));
    return rt::Raise(err);
}

}  // namespace zor40

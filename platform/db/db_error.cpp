/*
 * Defines DBERROR as a subclass of the runtime's ERROR class and builds its instances. INIT first
 * copies the fields of a freshly made default error into the new object. It then fills the error
 * fields from six arguments in a fixed order: server, method symbol, general code, description,
 * argument and argument name. makeDbError registers the class and passes its values in that same
 * order.
 */
#include "platform/db/db_error.h"

#include <mutex>

#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"

namespace db {
namespace {

using rt::arg;
using rt::Usual;

void defineDbErrorClass() {
    rt::makeError();  // defines the runtime's ERROR class, the superclass
    rt::ClassBuilder b(kDbErrorClass, rt::kErrorClass);
    b.method("INIT", [](rt::Object& o, rt::Args a) {
        // Start from the runtime's defaults: the inherited fields come first, in order.
        rt::ObjectRef defaults = rt::makeError();
        // The copy stops at the shorter of the two ivar lists, so any ivars beyond the inherited
        // ones are not touched.
        for (size_t i = 0; i < defaults->ivarCount() && i < o.ivarCount(); ++i) o.ivar(i) = defaults->ivar(i);
        rt::ObjectRef self(&o);
        rt::errSet(self, "METHODSELF", arg(a, 0));
        // A method argument that is not a symbol leaves FuncSym as NIL.
        rt::errSet(self, "FUNCSYM", arg(a, 1).isSymbol() ? arg(a, 1) : Usual());
        rt::errSet(self, "GENCODE", Usual(int32_t(arg(a, 2).toInt64())));
        // Without a string description, the standard text for the general code is used.
        rt::errSet(self, "DESCRIPTION", arg(a, 3).isString() ? arg(a, 3)
                                                              : Usual(rt::genCodeText(int(arg(a, 2).toInt64()))));
        // The single argument is wrapped in a one-element array. An argument name that is not a
        // string becomes an empty string.
        rt::errSet(self, "ARGS", Usual(rt::Array{arg(a, 4)}));
        rt::errSet(self, "ARG", arg(a, 5).isString() ? arg(a, 5) : Usual(""));
        rt::errSet(self, "SUBSYSTEM", Usual(kDbErrorSubsystem));
        return Usual(self);
    });
}

}  // namespace

void registerDbErrorClass() {
    static std::once_flag once;
    std::call_once(once, defineDbErrorClass);
}

rt::ObjectRef makeDbError(const rt::Usual& server, rt::Symbol method, int gencode, std::string_view description,
                          const rt::Usual& argument, std::string_view argumentName) {
    registerDbErrorClass();
    Usual a[6] = {server, Usual(method), Usual(gencode), Usual(description), argument, Usual(argumentName)};
    return rt::CreateInstance(rt::Symbol(kDbErrorClass), a).objectRef();
}

}  // namespace db

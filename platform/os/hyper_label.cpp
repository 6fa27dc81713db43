/*
 * Defines the runtime class named by kHyperLabelClass and creates its instances. The class is
 * defined at most once per process. Its INIT method stores four arguments in instance variables,
 * turning a string name into a symbol, and its NAME access gives back that symbol's name as a
 * string.
 */
#include "platform/os/hyper_label.h"

#include <mutex>

namespace os {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;

void defineHyperLabelClass() {
    rt::ClassBuilder(kHyperLabelClass)
        .ivars({"NAMESYM", "CAPTION", "DESCRIPTION", "HELPCONTEXT"})
        .method("INIT",
                [](Object& self, Args a) {
                    const Usual& name = rt::arg(a, 0);
                    *self.ivarSlot(rt::Symbol("NAMESYM")) =
                        name.isSymbol() ? name : name.isString() ? Usual(rt::Symbol(name.str())) : Usual();
                    *self.ivarSlot(rt::Symbol("CAPTION")) = rt::arg(a, 1);
                    *self.ivarSlot(rt::Symbol("DESCRIPTION")) = rt::arg(a, 2);
                    *self.ivarSlot(rt::Symbol("HELPCONTEXT")) = rt::arg(a, 3);
                    // INIT answers the object itself.
                    return Usual(rt::ObjectRef(&self));
                })
        .access("NAME", [](Object& self, Args) {
            return Usual(std::string(self.ivarSlot(rt::Symbol("NAMESYM"))->asSymbol().name()));
        });
}

}  // namespace

void registerHyperLabelClass() {
    static std::once_flag once;
    // call_once makes concurrent first callers define the class only once.
    std::call_once(once, defineHyperLabelClass);
}

rt::ObjectRef makeHyperLabel(std::string_view name, std::string_view caption, std::string_view description,
                             std::string_view helpContext) {
    // The class must exist before CreateInstance looks it up by its symbol.
    registerHyperLabelClass();
    Usual a[4] = {Usual(rt::Symbol(name)), Usual(caption), Usual(description), Usual(helpContext)};
    return rt::CreateInstance(rt::Symbol(kHyperLabelClass), a).objectRef();
}

}  // namespace os

/*
 * Turns xBase calls that name classes, methods and variables by symbol or string into the
 * symbol-based calls of object.h. Any other kind, or an empty name, gets an argument error through
 * argError. The variadic forms pass the remaining arguments on as a subspan of the caller's span.
 * ASend instead copies them once for each element.
 */
#include "platform/runtime/object_functions.h"

#include <vector>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/registry.h"

namespace rt {
namespace {

// An empty string or symbol counts as no name. out may already be written when false is returned.
bool nameOf(const Usual& v, Symbol& out) {
    if (v.isSymbol()) out = v.asSymbol();
    else if (v.isString()) out = Symbol(v.str());
    else return false;
    return !out.empty();
}

}  // namespace

Usual CreateInstanceByName(Args args) {
    Symbol cls;
    // The arguments after the class name become Init's arguments.
    if (!nameOf(arg(args, 0), cls)) return argError("CREATEINSTANCE", {arg(args, 0)});
    return CreateInstance(cls, args.subspan(1));
}

Usual SendByName(Args args) {
    Symbol method;
    if (!nameOf(arg(args, 1), method)) return argError("SEND", {arg(args, 0), arg(args, 1)});
    // The method name is args[1], so the arguments passed on begin at index 2.
    return Send(args[0], method, args.subspan(2));
}

Usual IVarGetByName(const Usual& obj, const Usual& name) {
    Symbol s;
    if (!nameOf(name, s)) return argError("IVARGET", {obj, name});
    return IVarGet(obj, s);
}

Usual IVarPutByName(const Usual& obj, const Usual& name, const Usual& value) {
    Symbol s;
    if (!nameOf(name, s)) return argError("IVARPUT", {obj, name, value});
    IVarPut(obj, s, value);
    // Answers the value as passed, not what an assign method returned.
    return value;
}

Usual ClassNameOf(const Usual& obj) {
    if (!obj.isObject()) return argError("CLASSNAME", {obj});
    return Usual(obj.object()->className());
}

Usual IsInstanceOfByName(const Usual& obj, const Usual& cls) {
    Symbol s;
    if (!nameOf(cls, s)) return argError("ISINSTANCEOF", {obj, cls});
    return Usual(IsInstanceOf(obj, s));
}

Usual IsMethodByName(const Usual& obj, const Usual& name) {
    Symbol s;
    if (!nameOf(name, s)) return argError("ISMETHOD", {obj, name});
    return Usual(IsMethod(obj, s));
}

Usual ASend(const Usual& array, Symbol method, Args args) {
    Array a = array.array();
    // Each element gets its own copy of the arguments: a method may change them.
    for (size_t i = 0; i < a.size(); ++i) {
        std::vector<Usual> copy(args.begin(), args.end());
        Send(a.at(i), method, Args(copy));
    }
    return array;
}

Usual ASendByName(Args args) {
    Symbol method;
    // The first argument must be an array. Elements that are not objects each raise their own
    // error through Send.
    if (!arg(args, 0).isArray() || !nameOf(arg(args, 1), method)) return argError("ASEND", {arg(args, 0), arg(args, 1)});
    return ASend(args[0], method, args.subspan(2));
}

}  // namespace rt

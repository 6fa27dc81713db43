/*
 * Wraps native functions and class members so each body runs under a call-stack frame named after
 * it, with BREAK passed on and other C++ exceptions turned into NIL. The builder forwards ivars
 * and factories to its ClassBuilder. Each member is wrapped once by framed, and that same wrapped
 * body is both added to the class and registered as a module function, which checks that its first
 * argument is an object of the class before calling the body with the remaining arguments.
 */
#include "platform/runtime/class_exports.h"

#include <exception>

#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"

namespace rt {
namespace {

// The frame name lives as long as the process: symbols are never freed.
template <class Body>
Usual guarded(Symbol name, Body&& body) {
    CallFrame frame(name.name());
    try {
        return body();
    } catch (const BreakException&) {
        throw;
    } catch (const std::exception&) {
        return Usual();
    }
}

MethodFn framed(Symbol qualified, MethodFn fn) {
    return [qualified, fn = std::move(fn)](Object& self, Args args) {
        return guarded(qualified, [&] { return fn(self, args); });
    };
}

}  // namespace

void registerExportedFunction(std::string_view module, std::string_view name, NativeFn fn) {
    Symbol sym(name);
    registerFunction(module, name, [sym, fn = std::move(fn)](Args args) {
        return guarded(sym, [&] { return fn(args); });
    });
}

ExportedClassBuilder::ExportedClassBuilder(std::string_view module, std::string_view className,
                                           std::string_view super)
    : module_(module), className_(className), builder_(className, super) {}

ExportedClassBuilder& ExportedClassBuilder::ivars(std::initializer_list<std::string_view> names) {
    builder_.ivars(names);
    return *this;
}

ExportedClassBuilder& ExportedClassBuilder::factory(Factory f) {
    builder_.factory(std::move(f));
    return *this;
}

ExportedClassBuilder& ExportedClassBuilder::method(std::string_view name, MethodFn fn) {
    return add(Member::Method, name, std::move(fn));
}

ExportedClassBuilder& ExportedClassBuilder::access(std::string_view name, MethodFn fn) {
    return add(Member::Access, name, std::move(fn));
}

ExportedClassBuilder& ExportedClassBuilder::assign(std::string_view name, MethodFn fn) {
    return add(Member::Assign, name, std::move(fn));
}

ExportedClassBuilder& ExportedClassBuilder::add(Member kind, std::string_view name, MethodFn fn) {
    // Uses the class name as the caller spelled it, not the upper-case symbol, so "CsvServer" plus
    // access "Filter" gives "CsvServer:Filter:Access".
    std::string qualified = className_ + ":" + std::string(name);
    if (kind == Member::Access) qualified += ":Access";
    if (kind == Member::Assign) qualified += ":Assign";
    MethodFn body = framed(Symbol(qualified), std::move(fn));
    switch (kind) {
        case Member::Method: builder_.method(name, body); break;
        case Member::Access: builder_.access(name, body); break;
        case Member::Assign: builder_.assign(name, body); break;
    }
    // derivesFrom also accepts objects of subclasses, so the exported function works on them too.
    Symbol cls = builder_.def()->name;
    registerFunction(module_, qualified, [cls, body, qualified](Args args) -> Usual {
        Object* self = args.empty() ? nullptr : args[0].object();
        if (!self || !self->classDef()->derivesFrom(cls)) {
            ErrorInfo info;
            info.gencode = EG_ARG;
            info.operation = qualified;
            info.args = args.empty() ? Usual() : Usual(Array{args[0]});
            return Raise(info);
        }
        // Holds a reference for the length of the call, so the object stays alive even if the body
        // drops every other reference to it.
        ObjectRef keep(self);
        // The object is taken off the front, so the body sees only the member's own arguments.
        return body(*self, args.subspan(1));
    });
    return *this;
}

}  // namespace rt

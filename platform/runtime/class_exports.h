// The exports of a deliverable by name. registerExportedFunction registers a plain
// function whose body runs under a call-stack frame of its name; BREAK passes
// through to the caller's sequence, and any other C++ exception becomes the
// failure result NIL.
//
// A class builder for deliverables that export their classes' members by name:
// beside each method, access and assign that it adds to the class, it registers
// a function of the module under the class-qualified name ("CsvServer:FieldGet",
// "CsvServer:Filter:Access", "CsvServer:RecSize:Assign"). The function takes the
// object first, then the member's own arguments (an assign: the new value); a first
// argument that is not an object of the class raises EG_ARG and answers the raise's
// result. Every body, reached either way, runs under a call-stack frame of its
// qualified name; BREAK passes through, and any other C++ exception becomes the
// member's failure result, NIL. Registration is thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"

namespace rt {

void registerExportedFunction(std::string_view module, std::string_view name, NativeFn fn);

class ExportedClassBuilder {
public:
    // `className` is the class's own spelling ("CsvServer"); the class is defined
    // (or extended) as ClassBuilder does, under the upper-case symbol.
    ExportedClassBuilder(std::string_view module, std::string_view className, std::string_view super = {});
    ExportedClassBuilder& ivars(std::initializer_list<std::string_view> names);
    ExportedClassBuilder& method(std::string_view name, MethodFn fn);
    ExportedClassBuilder& access(std::string_view name, MethodFn fn);
    ExportedClassBuilder& assign(std::string_view name, MethodFn fn);
    ExportedClassBuilder& factory(Factory f);
    template <class T>
    ExportedClassBuilder& native() {
        builder_.native<T>();
        return *this;
    }
    const ClassDef* def() const { return builder_.def(); }

private:
    enum class Member { Method, Access, Assign };
    ExportedClassBuilder& add(Member kind, std::string_view name, MethodFn fn);

    std::string module_;
    std::string className_;
    ClassBuilder builder_;
};

}  // namespace rt

/*
 * Turns a runtime value into the typed argument a SupportLib function expects, or raises through
 * raise(), which throws Raised with the error block's value so that answer() returns it as the
 * result. NIL reads as the kind's empty value, except in stringElement; a value of any other wrong
 * kind raises the data type error.
 */
#include "supportlib/arguments.h"

#include "platform/runtime/argcheck.h"
#include "platform/runtime/array.h"

namespace supportlib {
namespace {

[[noreturn]] void conversionError(const rt::Usual& v, std::string_view function) {
    raise(rt::EG_DATATYPE, function, {v});
}

}  // namespace

// Whatever argError answers, the error block's value, is thrown, so a block that returns still
// ends the function.
void raise(int gencode, std::string_view function, std::initializer_list<rt::Usual> args) {
    throw Raised{rt::argError(function, args, gencode)};
}

std::string_view textArg(const rt::Usual& v, std::string_view function) {
    if (v.isNil()) return {};
    if (!v.isString()) conversionError(v, function);
    return v.str();
}

std::string_view stringElement(const rt::Usual& v, std::string_view function) {
    if (!v.isString()) conversionError(v, function);
    return v.str();
}

long long numberArg(const rt::Usual& v, std::string_view function) {
    if (v.isNil()) return 0;
    if (!v.isNumeric()) conversionError(v, function);
    return v.toInt64();
}

bool logicArg(const rt::Usual& v, std::string_view function) {
    if (v.isNil()) return false;
    if (!v.isLogic()) conversionError(v, function);
    return v.asLogic();
}

rt::Array arrayArg(const rt::Usual& v, std::string_view function) {
    if (v.isNil()) return rt::Array();
    if (!v.isArray()) conversionError(v, function);
    return v.array();
}

// The limit is inclusive: 65535 passes and 65536 raises, naming the size as a number.
void checkWord(size_t n, std::string_view function) {
    if (n > kWordMax) raise(rt::EG_NUMOVERFLOW, function, {rt::Usual(double(n))});
}

}  // namespace supportlib

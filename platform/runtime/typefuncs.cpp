/*
 * Implements the type predicates, ValType, Empty and Default as thin wrappers over Usual's kind
 * tests. Empty applies its own notion of an empty value for each kind.
 */
#include "platform/runtime/typefuncs.h"

#include "platform/runtime/array.h"

namespace rt {

bool IsNil(const Usual& v) { return v.isNil(); }
bool IsArray(const Usual& v) { return v.isArray(); }
bool IsString(const Usual& v) { return v.isString(); }
bool IsNumeric(const Usual& v) { return v.isNumeric(); }
bool IsLogic(const Usual& v) { return v.isLogic(); }
bool IsDate(const Usual& v) { return v.isDate(); }
bool IsObject(const Usual& v) { return v.isObject(); }
bool IsSymbol(const Usual& v) { return v.isSymbol(); }

Usual ValType(const Usual& v) { return Usual(std::string(1, valType(v))); }

bool Empty(const Usual& v) {
    switch (v.kind()) {
        case Kind::Nil: return true;
        case Kind::Integer:
        // Integer and Float compare as double, so -0.0 counts as empty too.
        case Kind::Float: return v.asDouble() == 0.0;
        case Kind::Date: return v.asDate() == 0;
        case Kind::Logic: return !v.asLogic();
        case Kind::Array: return v.array().empty();
        // A string is empty when every byte is a blank, tab, CR or LF; "" has no bytes and so is
        // empty.
        case Kind::String:
            for (char c : v.str())
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
            return true;
        case Kind::Symbol: return v.asSymbol().empty();
        case Kind::Pointer: return v.asPointer() == nullptr;
        // Objects and codeblocks are never empty, whatever they hold.
        case Kind::Object:
        case Kind::Codeblock: return false;
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

// Only NIL is replaced; an empty string, 0 or FALSE keeps its value.
void Default(Usual& var, const Usual& value) {
    if (var.isNil()) var = value;
}

}  // namespace rt

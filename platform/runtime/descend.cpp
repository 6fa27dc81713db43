/*
 * Builds descending-order keys: strings byte by byte through descendBytes, numbers, dates and
 * logic values by negation; other kinds answer argError.
 */
#include "platform/runtime/descend.h"

#include <cstdint>

#include "platform/runtime/argcheck.h"

namespace rt {

std::string descendBytes(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(uint8_t(256 - uint8_t(c)));
    return out;
}

Usual Descend(const Usual& v) {
    switch (v.kind()) {
        case Kind::String: return Usual(descendBytes(v.str()));
        case Kind::Integer:
            // Negating INT32_MIN would overflow an int32, so it answers a float.
            if (v.asInt() == INT32_MIN) return Usual::flt(2147483648.0, 0, 0);
            return Usual(-v.asInt());
        case Kind::Float: return Usual::flt(-v.asDouble(), v.width(), v.decimals());
        case Kind::Date: return Usual(-v.asDate());
        case Kind::Logic: return Usual(!v.asLogic());
        default: return argError("DESCEND", {v});
    }
}

}  // namespace rt

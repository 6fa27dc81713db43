/*
 * Resolves a field argument to its 1-based position, answering 0 for an out-of-range number, an
 * unknown name or an unusable argument.
 */
#include "platform/db/field_position.h"

#include "platform/rdd/core/workarea_functions.h"

namespace db {

uint32_t fieldPosition(const rt::Usual& field, uint32_t workArea, uint32_t fieldCount) {
    if (field.isNumeric()) {
        long long n = field.toInt64();
        return n >= 1 && n <= (long long)fieldCount ? uint32_t(n) : 0;
    }
    if (workArea == 0 || !(field.isString() || field.isSymbol())) return 0;
    std::string_view name = field.isSymbol() ? field.asSymbol().name() : field.str();
    // The previous selection is restored, so the caller's current work area is left unchanged.
    uint32_t previous = rdd::DbSetSelect(workArea);
    uint32_t n = rdd::Used() ? rdd::FieldPos(name) : 0;
    rdd::DbSetSelect(previous);
    return n <= fieldCount ? n : 0;
}

}  // namespace db

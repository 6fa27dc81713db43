// The database class library's field-position function: which field of a server
// (or of a work area) an argument names. Plain function; thread-safe as far as
// the work area is.
#pragma once
#include <cstdint>

#include "platform/runtime/usual.h"

namespace db {

// A number from 1 to fieldCount is that field. A name (string or symbol) is looked
// up in the work area `workArea` when it is not 0, and must also lie within
// fieldCount. Anything else answers 0.
uint32_t fieldPosition(const rt::Usual& field, uint32_t workArea, uint32_t fieldCount);

}  // namespace db

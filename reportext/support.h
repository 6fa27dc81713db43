// Small helpers the report functions share: the plain trace form XQOut, errors
// raised through the error block as the runtime raises them, element reads with
// the runtime's bound checks, the host application object's fields and methods.
// Stateless; the error block and the host object are the calling thread's.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "platform/runtime/usual.h"

namespace reportext {

// One value's text to the debugger output channel; NIL writes a single blank.
void XQOut(const rt::Usual& value);

// Raises an error of the generic code through the error block and answers its value.
rt::Usual raiseError(int gencode, std::string_view function, std::initializer_list<rt::Usual> args,
                     std::string_view description = {});
// Element i (1-based, a number) of an array; a non-array or an index out of
// range raises EG_ARG or EG_BOUND and answers the raise's value.
rt::Usual elementAt(const rt::Usual& array, const rt::Usual& index, std::string_view function);

// The host application object's field, and a message to it; a host without the
// member raises the runtime's error.
rt::Usual hostField(const char* name);
rt::Usual sendHost(const char* method, std::initializer_list<rt::Usual> args);

// The number of records of an area given by alias (a text or symbol; NIL: the
// selected area), read without changing the selected area; 0 when not open.
uint32_t recNoOfAlias(const rt::Usual& alias);
// Two aliases name the same area when their names match without case.
bool sameAlias(const rt::Usual& a, const rt::Usual& b);

// The ClearCache rule of the image and signature caches: NIL empties the cache,
// a record number removes that record's entries (the others keep their order).
template <class Entry>
void clearCacheEntries(std::vector<Entry>& cache, const rt::Usual& recno) {
    if (recno.isNil()) {
        cache.clear();
        return;
    }
    std::erase_if(cache, [&](const Entry& e) { return recno.isNumeric() && double(e.recno) == recno.asDouble(); });
}

}  // namespace reportext

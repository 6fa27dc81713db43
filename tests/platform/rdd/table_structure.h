// Table structure arrays written as a list, for the table-driver tests and the
// table benchmarks: {{"NAME", "C", 10, 0}, ...}. Header-only, no test framework.
#pragma once
#include <initializer_list>
#include <tuple>

#include "platform/runtime/array.h"
#include "platform/runtime/usual.h"

namespace rddtest {

inline rt::Usual structure(std::initializer_list<std::tuple<const char*, const char*, int, int>> fields) {
    rt::Array list;
    for (const auto& [name, type, len, dec] : fields)
        list.push_back(rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)}));
    return rt::Usual(list);
}

}  // namespace rddtest

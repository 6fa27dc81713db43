// COBOL test helpers: record-type definitions and a server opened on a file.
#pragma once
#include <string>

#include "text_test_support.h"

namespace texttest {

inline Usual def(const char* name, const char* type, int start, int length, int decimals = 0,
                 const char* picture = nullptr) {
    rt::Array d{Usual(name), Usual(type), Usual(start), Usual(length), Usual(decimals)};
    if (picture) d.push_back(Usual(picture));
    return Usual(d);
}

// Types A {TAG 1, NAME 2-11, QTY 12-16} and B {TAG 1, AMT 2-9 (2 decimals), DATE 10-17}.
inline Usual serverAB(const std::string& path, int size = 18) {
    Usual s = make("COBOLSERVER", {Usual(path)});
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("NAME", "C", 2, 10), def("QTY", "N", 12, 5)}),
                               Usual("A"), Usual(size)});
    send(s, "AddRecTypeInfo", {Usual(rt::Array{def("TAG", "C", 1, 1), def("AMT", "N", 2, 8, 2), def("DATE", "D", 10, 8)}),
                               Usual("B"), Usual(size)});
    return s;
}

inline Usual date(int y, int m, int d) { return Usual::date(rt::julianFromYmd(y, m, d)); }

}  // namespace texttest

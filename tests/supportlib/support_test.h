// Helpers of the SupportLib tests: token lists and tables written compactly, a
// value shown as text for comparisons, and the error code a call raises.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "supportlib/support_lib.h"

namespace supporttest {

using rt::Usual;

// {"a", "b"} as a runtime array of strings.
inline Usual tokens(const std::vector<std::string>& items) {
    rt::Array a;
    for (const std::string& s : items) a.push_back(Usual(s));
    return Usual(a);
}

inline Usual table(const std::vector<std::vector<std::string>>& rows) {
    rt::Array a;
    for (const auto& r : rows) a.push_back(tokens(r));
    return Usual(a);
}

// A value as text: strings quoted, arrays as {..., ...}, anything else by AsString.
inline std::string shown(const Usual& v) {
    if (v.isString()) return "'" + v.string() + "'";
    if (v.isArray()) {
        std::string out = "{";
        rt::Array a = v.array();
        for (size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + shown(a[i]);
        return out + "}";
    }
    return rt::asStringText(v);
}

// The generic code of the error that the body raises (the default error block
// breaks out with it); 0 when it raises none.
template <class F>
int raisedCode(F body) {
    Usual recovered;
    if (rt::Sequence(body, &recovered)) return 0;
    return recovered.isObject() ? int(rt::errGet(recovered.objectRef(), "GENCODE").toInt64()) : -1;
}

class SupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        supportlib::registerSupportLib();
        rt::resetSettings();
    }
    void TearDown() override { rt::resetSettings(); }
};

}  // namespace supporttest

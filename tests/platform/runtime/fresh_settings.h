// A test fixture that starts and ends every test with the default settings and
// the system's wall clock and error block, so that tests which change them cannot leak.
#pragma once
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"
#include "platform/runtime/stdfuncs.h"

inline const rt::Usual kNil;

// A computed text and the text it must be.
struct TextCase {
    rt::Usual result;
    const char* expected;
};

class FreshSettings : public ::testing::Test {
protected:
    void SetUp() override {
        restore();
        savedBlock = rt::ErrorBlock();
    }
    void TearDown() override {
        rt::ErrorBlock(savedBlock);
        restore();
    }

    static void restore() {
        rt::resetSettings();
        rt::setLocalClock({});
    }
    static rt::Usual ymd(int y, int m, int d) { return rt::Usual::date(rt::julianFromYmd(y, m, d)); }
    // Installs an error block that records the error and answers `substitute`.
    void catchErrors(rt::Usual substitute = rt::Usual()) {
        rt::ErrorBlock(rt::Usual(rt::makeBlock(
            [this, substitute](rt::Args a) {
                lastError = a.empty() ? rt::Usual() : a[0];
                return substitute;
            },
            1)));
    }
    int lastGencode() const { return rt::errGet(lastError.objectRef(), "GENCODE").asInt(); }
    rt::Usual lastError;
    rt::Usual savedBlock;
};

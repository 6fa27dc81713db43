// The macro compiler's test fixture: the test functions registered, a stub work area
// set installed as the field hook (CUSTOMER selected in area 1, ORDERS in area 2),
// a private frame with the memory variables MV1 and P (an object of class MACROPOINT),
// and helpers that evaluate texts and show values as "type:value" texts.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/runtime/runtime.h"
#include "tests/platform/runtime/macro/macro_test_functions.h"
#include "tests/platform/runtime/macro/stub_work_area.h"

namespace macrotest {

// "N:7", "N:3.50" (a float with its decimals), "C:abc", "D:20240131", "D:" (empty),
// "L:T", "U:NIL", "#:NAME", "A:{N:1,C:x}", "B", "O:CLASSNAME".
std::string show(const rt::Usual& v);

class MacroFixture : public ::testing::Test {
protected:
    struct Outcome {
        bool ok = false;   // no error reached the default error block
        rt::Usual value;   // the value, or the error object
        int gencode() const;
        std::string field(std::string_view name) const;  // a field of the error object, as text
    };

    void SetUp() override;
    void TearDown() override;
    // Back to the state SetUp makes: the tables as opened, a fresh private frame with
    // MV1 and P, SET EXACT off; for tables of cases that each start afresh.
    void reset();

    // MacroEval under a recover point: the value, or the error that broke out.
    Outcome run(std::string_view text);
    // Evaluates a compiled block under a recover point.
    Outcome evalBlock(const rt::Usual& block, std::initializer_list<rt::Usual> args = {});

    StubWorkAreas areas;

private:
    rt::FieldHook* previousHook_ = nullptr;
    std::unique_ptr<rt::PrivateFrame> frame_;
};

}  // namespace macrotest

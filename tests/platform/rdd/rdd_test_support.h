// Helpers of the table-driver tests: a fixture that starts every test with fresh
// settings and no open area, error capture, structures. The temporary folder
// and the file helpers are the OS layer tests'.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/runtime.h"
#include "tests/platform/os/os_test_support.h"
#include "tests/platform/rdd/table_structure.h"

namespace rddtest {

using ostest::childProgram;
using ostest::readFile;
using ostest::TempFolder;
using ostest::writeFile;

void copyFile(const std::string& from, const std::string& to);

// Errors raised while it lives are recorded (gencode, subcode, description) and
// answered with NIL instead of breaking.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    struct Caught {
        int gencode;
        int subcode;
        std::string description;
    };
    const std::vector<Caught>& errors() const { return errors_; }
    bool empty() const { return errors_.empty(); }
    void clear() { errors_.clear(); }
    int lastGenCode() const { return errors_.empty() ? 0 : errors_.back().gencode; }

private:
    rt::Usual saved_;
    std::vector<Caught> errors_;
};

// Every test starts with default settings and closes every area at its end.
class RddTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The test child program with these arguments: its process id, and its
    // exit code once it ended within the time given.
    int startChild(std::vector<std::string> args);
    int finishChild(int pid, uint32_t timeoutMs);
    TempFolder dir;
};

// Creates a table and opens it exclusively in a new area.
void createAndOpen(const std::string& path, const rt::Usual& structure, std::string_view alias = {},
                   std::string_view driver = "DBFCDX");

}  // namespace rddtest

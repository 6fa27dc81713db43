// The fixture of the report-function tests: a fresh temporary working folder,
// default settings, no open area, no host object and the trace lines of the test.
// Helpers make DBF/CDX tables, run report expressions through the macro compiler
// and stand in for the host application object.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "tests/common/temp_work_dir.h"

namespace reporttest {

using rt::Usual;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A report expression compiled by the macro compiler and evaluated.
    static Usual eval(const std::string& expression);
    // Each expression evaluated and its result checked: numbers by value, anything
    // else by its text (AsString).
    static void expectResults(const std::vector<std::pair<std::string, Usual>>& cases);
    // Creates a table (DBFCDX) with the structure {{name, type, len, dec}...} and
    // rows of field values, and tags {name, key}; closes it again.
    static void makeTable(const std::string& path, const std::vector<std::vector<Usual>>& structure,
                          const std::vector<std::vector<Usual>>& rows,
                          const std::vector<std::pair<std::string, std::string>>& tags = {});
    // Opens a table shared in a new area.
    static void open(const std::string& path, const std::string& alias);
    const std::vector<std::string>& traces() const { return traces_; }
    std::string dir() const { return work_->path().string() + "/"; }

private:
    std::unique_ptr<testcommon::TempWorkDir> work_;
    std::vector<std::string> traces_;
    rt::TraceSink previousSink_;
};

// A host application object: the fields PATHUTENTE, PATHTMP, DATIAZIENDA and
// LASTREPORTER, and the methods FIRMA2BITMAPSTREAM (answering "FIRMA:" and its
// first argument, counting its calls) and GETENUMITEMNAME. The class TESTREADHOST
// also has DBREADFROM, which answers {{cTable, lUnique}}.
Usual makeHost(bool withDbReadFrom = false);
int signatureRequests();

// A row of values as a runtime array.
Usual row(std::vector<Usual> values);

}  // namespace reporttest

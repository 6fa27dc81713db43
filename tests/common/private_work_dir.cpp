// Every test of a program that links this file runs in a private working
// directory, so that the client log, flag files and corruption reports the
// code writes there never land in the source tree or between programs.
#include <gtest/gtest.h>

#include <memory>

#include "tests/common/temp_work_dir.h"

namespace {

class PrivateWorkDir : public ::testing::Environment {
public:
    void SetUp() override { dir_ = std::make_unique<testcommon::TempWorkDir>("zor-tests"); }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<testcommon::TempWorkDir> dir_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateWorkDir);

}  // namespace

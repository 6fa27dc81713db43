// Every test of this program runs in a private working directory, so that the
// client log and the flag files of the library never land in the source tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateWorkDir : public ::testing::Environment {
public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zor40-tests-XXXXXX").string();
        if (mkdtemp(tmpl.data())) {
            dir_ = tmpl;
            std::filesystem::current_path(dir_);
        }
    }
    void TearDown() override {
        if (dir_.empty()) return;
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateWorkDir);

}  // namespace

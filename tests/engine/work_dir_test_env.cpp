// The engine tests run in a private working directory: the blob reader shared
// with the client library writes its corruption reports to "ZorClient.Log"
// in the working directory, and malformed input is what several tests send.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace {

class PrivateWorkDir : public ::testing::Environment {
public:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "engine-cwd-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path old_, dir_;
};

[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PrivateWorkDir);

}  // namespace

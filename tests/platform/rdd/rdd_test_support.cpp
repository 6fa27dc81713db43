/*
 * Shared fixture and helpers of the table-driver tests. ErrorCapture swaps in its own error block
 * for its lifetime and puts the previous one back when destroyed. SetUp and TearDown reset the
 * runtime settings and close every area around each test. startChild and finishChild run the test
 * child program and wait for its exit code.
 */
#include "rdd_test_support.h"

#include <filesystem>

#include "platform/os/process.h"

namespace rddtest {

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

ErrorCapture::ErrorCapture() {
    // The block stores each error's gencode, subcode and description and returns NIL. saved_ holds
    // the block it replaced, so nested captures must end in reverse order of creation.
    saved_ = rt::ErrorBlock(rt::Usual(rt::makeBlock(
        [this](rt::Args a) {
            rt::ObjectRef err = rt::arg(a, 0).objectRef();
            errors_.push_back({int(rt::errGet(err, "GENCODE").toInt64()), int(rt::errGet(err, "SUBCODE").toInt64()),
                               rt::errGet(err, "DESCRIPTION").string()});
            return rt::Usual();
        },
        1)));
}

ErrorCapture::~ErrorCapture() { rt::ErrorBlock(saved_); }

void RddTest::SetUp() {
    rt::resetSettings();
    rdd::DbCloseAll();
    // Every test starts in work area 1, whatever the test before it selected.
    rdd::DbSetSelect(1);
}

void RddTest::TearDown() {
    rdd::DbCloseAll();
    rt::resetSettings();
}

void createAndOpen(const std::string& path, const rt::Usual& st, std::string_view alias, std::string_view driver) {
    ASSERT_TRUE(rdd::DbCreate(path, st, driver));
    ASSERT_TRUE(rdd::DbUseArea(true, driver, path, alias, false, false));
}

int RddTest::startChild(std::vector<std::string> args) {
    // The child program goes first, so the child sees the command as argv[1] and the table path as
    // argv[2].
    args.insert(args.begin(), childProgram());
    int pid = os::startProcess(args);
    EXPECT_GT(pid, 0);
    return pid;
}

int RddTest::finishChild(int pid, uint32_t timeoutMs) {
    // Starts at -1, which the caller gets when the wait writes no exit code.
    int code = -1;
    EXPECT_EQ(os::waitProcess(pid, timeoutMs, &code), os::WaitResult::Exited);
    return code;
}

}  // namespace rddtest

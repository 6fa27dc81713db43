// The locked append-and-trim of driver logs: the limit is exclusive, the trim
// keeps the last bytes, and writers on several threads lose no line while the
// file is replaced under them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "os_test_support.h"
#include "platform/os/trimmed_log.h"

namespace {

using ostest::TempFolder;

TEST(TrimmedLog, TrimsOnlyPastTheLimitAndKeepsTheTail) {
    TempFolder dir;
    std::string log = dir / "x.log";
    os::LogTrim trim{100, 60, 7};
    std::string first(100, 'a');
    ASSERT_TRUE(os::appendTrimmedLog(log, first, trim));
    EXPECT_EQ(ostest::readFile(log), first);  // exactly the limit: kept whole
    ASSERT_TRUE(os::appendTrimmedLog(log, "0123456789", trim));
    std::string after = ostest::readFile(log);
    EXPECT_EQ(after, std::string(50, 'a') + "0123456789");
    EXPECT_FALSE(ostest::exists(log + ".new"));
}

TEST(TrimmedLog, AnUnwritableNewFileLeavesTheLogUntrimmed) {
    TempFolder dir;
    std::string log = dir / "y.log";
    // A folder in the way of the ".new" file.
    ASSERT_EQ(::mkdir((log + ".new").c_str(), 0700), 0);
    os::LogTrim trim{10, 5, 64};
    ASSERT_TRUE(os::appendTrimmedLog(log, "0123456789ABC", trim));
    EXPECT_EQ(ostest::readFile(log), "0123456789ABC");
}

TEST(TrimmedLog, AWriterThatWaitedAppendsToTheFileThatReplacedTheLog) {
    TempFolder dir;
    std::string log = dir / "w.log";
    ostest::writeFile(log, "old\r\n");
    int held = ::open(log.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread writer([&] { EXPECT_TRUE(os::appendTrimmedLog(log, "line\r\n")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Another writer's trim: a new file renamed over the log, then the lock goes.
    ostest::writeFile(log + ".new", "kept\r\n");
    ASSERT_EQ(::rename((log + ".new").c_str(), log.c_str()), 0);
    ::close(held);
    writer.join();
    EXPECT_EQ(ostest::readFile(log), "kept\r\nline\r\n");
}

TEST(TrimmedLog, ThreadsLoseNoLinesWhileTheFileIsReplaced) {
    TempFolder dir;
    std::string log = dir / "z.log";
    // Small limits: the file is replaced hundreds of times during the run.
    os::LogTrim trim{4000, 3000, 512};
    constexpr int kThreads = 4, kLines = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "w" + std::to_string(t) + " " + std::to_string(i) + "\r\n";
                ASSERT_TRUE(os::appendTrimmedLog(log, line, trim));
            }
        });
    for (auto& w : writers) w.join();
    // The file is a suffix of the appends in lock order: whole lines, and each
    // writer's lines in it a gapless run that ends with its last line.
    std::string text = ostest::readFile(log);
    size_t first = text.find("\r\nw");
    ASSERT_NE(first, std::string::npos);
    std::istringstream in(text.substr(first + 2));
    std::map<int, int> last;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r') << line;
        int w = -1, n = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d", &w, &n), 2) << line;
        if (last.count(w)) {
            EXPECT_EQ(n, last[w] + 1) << "a line of writer " << w << " is missing";
        }
        last[w] = n;
    }
    ASSERT_FALSE(last.empty());
    for (auto [w, n] : last) EXPECT_EQ(n, kLines - 1) << "writer " << w;
}

}  // namespace

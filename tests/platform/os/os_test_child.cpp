// The helper program that the platform/os tests start as a real child process.
//   argv OUT ARGS...           writes its arguments and working folder to OUT
//   open PATH MODE             exit 0 when FOpen succeeds, 1 on a sharing conflict, 2 otherwise
//   lock PATH OFFSET LENGTH    exit 0 when the region lock is granted, 1 when not
//   hold PATH MODE OFF LEN READY GO
//                              opens (and locks when LEN > 0), creates READY, waits for GO
//   sleep MS                   sleeps MS real milliseconds, exit 0
//   exit N                     exit N
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"

namespace {

bool exists(const char* p) { return ::access(p, F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    std::string cmd = argv[1];
    if (cmd == "argv" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
        char cwd[4096];
        out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << '\0';
        return 0;
    }
    if (cmd == "open" && argc == 4) {
        int h = os::FOpen(argv[2], std::atoi(argv[3]));
        if (h > 0) return 0;
        return os::FError() == os::FERR_SHARING_VIOLATION ? 1 : 2;
    }
    if (cmd == "lock" && argc == 5) {
        int h = os::FOpen(argv[2], os::FO_READWRITE | os::FO_SHARED);
        if (h <= 0) return 2;
        return os::FFLock(h, std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10)) ? 0 : 1;
    }
    if (cmd == "hold" && argc == 8) {
        int h = os::FOpen(argv[2], std::atoi(argv[3]));
        if (h <= 0) return 2;
        long long len = std::atoll(argv[5]);
        if (len > 0 && !os::FFLock(h, std::strtoull(argv[4], nullptr, 10), uint64_t(len))) return 3;
        std::ofstream(argv[6]) << "ready";
        for (int i = 0; i < 4000 && !exists(argv[7]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    }
    if (cmd == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (cmd == "exit" && argc == 3) return std::atoi(argv[2]);
    return 100;
}

#include "platform/os/process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace os {

std::optional<uint64_t> processStartTime(int pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) {
        // Without /proc, a process that exists reads as started at 0.
        if (::kill(pid, 0) == 0 || errno == EPERM) return 0;
        return std::nullopt;
    }
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    // After it come the state (field 3) and, as field 22, the start time.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string state, skipped;
    fields >> state;
    // A process that ended and waits to be reaped runs no more.
    if (state == "Z" || state == "X") return std::nullopt;
    for (int field = 4; field < 22 && fields >> skipped; ++field) {
    }
    uint64_t started = 0;
    if (!(fields >> started)) return std::nullopt;
    return started;
}

ProcessIdentity currentProcessIdentity() {
    static std::mutex lock;
    static ProcessIdentity self;
    std::lock_guard<std::mutex> guard(lock);
    // Read again in a child that a fork made.
    if (self.pid != int(::getpid())) self = {int(::getpid()), processStartTime(int(::getpid())).value_or(0)};
    return self;
}

}  // namespace os

#include "platform/os/process_identity.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

namespace {

// Forks made so far in this process's line: a child counts one more than its
// parent had, so that the identity kept below is read again there. Asking the
// system for the id on every call would cost a system call per writer mark.
std::atomic<uint64_t> forkGeneration{0};

void countFork() { forkGeneration.fetch_add(1); }

}  // namespace

ProcessIdentity currentProcessIdentity() {
    static std::mutex lock;
    static ProcessIdentity self;
    static bool known = false;
    static uint64_t knownGeneration = 0;
    static const bool watching = ::pthread_atfork(nullptr, nullptr, countFork) == 0;
    std::lock_guard<std::mutex> guard(lock);
    const uint64_t generation = forkGeneration.load();
    // Without the fork hook the id is asked every time, as a child must.
    if (known && watching && generation == knownGeneration) return self;
    const int pid = int(::getpid());
    if (!known || self.pid != pid) self = {pid, processStartTime(pid).value_or(0)};
    known = true;
    knownGeneration = generation;
    return self;
}

}  // namespace os

/*
 * Starts programs through posix_spawn and keeps each started child in a process-wide table keyed
 * by pid, with a pidfd when one could be opened and a released flag. waitProcess and
 * WaitForInputIdle read the pidfd under the table lock and then wait outside it with waitForEnd,
 * which only watches for the end. waitProcess then reaps with waitpid and drops the entry.
 * releaseProcess marks an entry, and reapReleased collects ended released children, both at
 * release and before each later spawn. Listing and looking up processes reads /proc and never
 * touches the table.
 */
#include "platform/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/runtime/text.h"

// Both spawn calls pass this, so the child inherits this process's environment.
extern char** environ;

namespace os {
namespace {

// A pidfd of -1 means pidfd_open failed; waiting then polls with waitid instead.
struct Child {
    int pidfd = -1;
    // A released child can no longer be waited for; only reapReleased removes its entry.
    bool released = false;
};

struct ChildTable {
    std::mutex mu;
    std::map<int, Child> children;
};

ChildTable& children() {
    // The table is never deleted, so it is never destroyed at exit and the order of static
    // destructors cannot affect it.
    static ChildTable* t = new ChildTable;
    return *t;
}

std::string baseName(std::string_view p) {
    size_t slash = p.find_last_of('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Strips one trailing ".exe" only when something is left: "ZorSvc.EXE" gives "zorsvc", but ".exe"
// alone stays ".exe".
std::string withoutExe(std::string_view name) {
    std::string n = rt::lower(name);
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".exe") == 0) n.resize(n.size() - 4);
    return n;
}

bool isFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Reads at most 4095 bytes; a failed or empty link gives "". The " (deleted)" that /proc adds for
// a removed file is cut, so "/bin/a (deleted)" becomes "/bin/a".
std::string readLink(const std::string& p) {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(size_t(n));
    const std::string deleted = " (deleted)";
    if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
        buf.resize(buf.size() - deleted.size());
    return buf;
}

// Reaps released children that have ended. Called with the table locked.
void reapReleased(ChildTable& t) {
    for (auto it = t.children.begin(); it != t.children.end();) {
        int status;
        // With WNOHANG, waitpid returns the pid only for an ended child; 0 (still running) or -1
        // keeps the entry for a later pass.
        if (it->second.released && ::waitpid(it->first, &status, WNOHANG) == it->first) {
            if (it->second.pidfd >= 0) ::close(it->second.pidfd);
            it = t.children.erase(it);
        } else {
            ++it;
        }
    }
}

// A normal exit 3 gives 3, a child killed by SIGKILL (9) gives 137, and any other status gives -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The program file to start: mapped, absolute, ".exe" dropped when only that exists.
std::string resolveProgram(const std::string& text, bool& searchPath) {
    searchPath = false;
    std::string p = mapPath(text);
    // A bare name has no slash, backslash or colon, such as "tool.exe"; only such names may fall
    // back to a PATH search.
    bool bare = text.find_first_of("\\/:") == std::string::npos;
    if (!p.empty() && p[0] != '/') p = workingFolder() + "/" + p;
    if (isFile(p)) return p;
    std::string lower = rt::lower(p);
    // The ending is tested on the lowered copy but cut from p, so case is kept; "TOOL.EXE" missing
    // with "tool" present is found through mapPath's case-insensitive matching.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) {
        std::string stripped = mapPath(p.substr(0, p.size() - 4));
        if (isFile(stripped)) return stripped;
    }
    // Nothing found: a bare name is handed unchanged to posix_spawnp, while any other text returns
    // its mapped absolute path even when missing, so posix_spawn reports the error.
    if (bare) {
        searchPath = true;
        return text;
    }
    return p;
}

// Waits for the child's end without reaping it; false when the time ran out.
bool waitForEnd(int pid, int pidfd, uint32_t ms) {
    auto deadline = std::chrono::steady_clock::now() + realDuration(ms);
    for (;;) {
        int timeout = -1;
        if (ms != INFINITE_WAIT) {
            // The time left is rounded up and capped at 1000 ms, so the deadline is checked at
            // least once a second; 2500 ms left polls for 1000.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<long long>(0, std::min<long long>(left.count(), 1000)));
        }
        if (pidfd >= 0) {
            struct pollfd p {pidfd, POLLIN, 0};
            int r = ::poll(&p, 1, timeout);
            // A readable pidfd means the child has ended; EINTR just loops.
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        } else {
            // WNOWAIT leaves the child unreaped so waitProcess can still collect its status;
            // between checks this path sleeps at most 5 ms.
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
            ::usleep(useconds_t(std::min(timeout < 0 ? 5 : timeout, 5)) * 1000);
        }
        // At the deadline, a last poll with zero timeout catches an end that came during the final
        // wait.
        if (ms != INFINITE_WAIT && std::chrono::steady_clock::now() >= deadline) {
            if (pidfd >= 0) {
                struct pollfd p {pidfd, POLLIN, 0};
                return ::poll(&p, 1, 0) > 0;
            }
            return false;
        }
    }
}

}  // namespace

bool processInfo(int pid, ProcessInfo& out) {
    std::string dir = "/proc/" + std::to_string(pid);
    struct stat st;
    // stat of /proc/<pid> tells whether the process exists; pids of zero or below are refused
    // first.
    if (pid <= 0 || ::stat(dir.c_str(), &st) != 0) return false;
    out = ProcessInfo{};
    out.pid = pid;
    // The name comes from the exe link, else from argv[0] in cmdline, else from comm.
    out.path = readLink(dir + "/exe");
    if (!out.path.empty()) {
        out.name = baseName(out.path);
        return true;
    }
    std::ifstream cmd(dir + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmd, argv0, '\0');
    if (!argv0.empty()) {
        out.name = baseName(argv0);
        return true;
    }
    std::ifstream comm(dir + "/comm");
    std::getline(comm, out.name);
    return true;
}

std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        // Only all-digit entries of /proc are processes; names such as "self" are skipped.
        if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        ProcessInfo info;
        if (processInfo(int(std::strtol(e->d_name, nullptr, 10)), info)) out.push_back(std::move(info));
    }
    ::closedir(d);
    // readdir gives no order, so the list is sorted by pid.
    std::sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
}

bool isProcessRunning(std::string_view exeName) {
    std::string wanted = withoutExe(exeName);
    if (wanted.empty()) return false;
    for (const ProcessInfo& p : listProcesses())
        if (withoutExe(p.name) == wanted) return true;
    return false;
}

int GetCurrentProcessId() { return int(::getpid()); }

int startProcess(const std::vector<std::string>& argv, std::string_view workDir) {
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return 0;
    }
    bool searchPath = false;
    std::string program = resolveProgram(argv[0], searchPath);
    // The copy gives writable char* pointers for the spawn calls without touching the caller's
    // strings.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir;
    if (!workDir.empty()) {
        dir = mapPath(workDir);
        if (!folderExists(dir)) {
            posix_spawn_file_actions_destroy(&actions);
            errno = ENOENT;
            return 0;
        }
        // Only the child changes folder before exec; this process's current folder stays as it is.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no signal blocked and every signal at its default action, whatever
    // this process set.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    ChildTable& t = children();
    std::lock_guard lk(t.mu);
    // Ended released children are collected before a new one is added.
    reapReleased(t);
    pid_t pid = 0;
    int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, cargs.data(), environ)
                        : ::posix_spawn(&pid, program.c_str(), &actions, &attr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0 || pid <= 0) {
        // A spawn call returns its error number; a success with no pid is reported as ECHILD.
        errno = rc != 0 ? rc : ECHILD;
        return 0;
    }
    Child c;
    c.pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // Close-on-exec keeps this pidfd out of programs started later.
    if (c.pidfd >= 0) ::fcntl(c.pidfd, F_SETFD, FD_CLOEXEC);
    t.children[pid] = c;
    return pid;
}

WaitResult waitProcess(int pid, uint32_t ms, int* exitCode) {
    int pidfd;
    {
        ChildTable& t = children();
        std::lock_guard lk(t.mu);
        auto it = t.children.find(pid);
        // Unknown and released pids fail: after a release only reapReleased may collect the child.
        if (it == t.children.end() || it->second.released) return WaitResult::Failed;
        pidfd = it->second.pidfd;
    }
    if (!waitForEnd(pid, pidfd, ms)) return WaitResult::TimedOut;
    int status = 0;
    pid_t r;
    do {
        // The child has ended, so this blocking waitpid returns at once; EINTR retries it.
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    {
        ChildTable& t = children();
        std::lock_guard lk(t.mu);
        auto it = t.children.find(pid);
        // The entry goes whether or not waitpid succeeded.
        if (it != t.children.end()) {
            if (it->second.pidfd >= 0) ::close(it->second.pidfd);
            t.children.erase(it);
        }
    }
    if (r != pid) return WaitResult::Failed;
    if (exitCode) *exitCode = exitCodeOf(status);
    return WaitResult::Exited;
}

uint32_t WaitForInputIdle(int pid, uint32_t ms) {
    int pidfd;
    {
        ChildTable& t = children();
        std::lock_guard lk(t.mu);
        auto it = t.children.find(pid);
        if (it == t.children.end()) return WAIT_FAILED_CODE;
        pidfd = it->second.pidfd;
    }
    // The answers are swapped against waitForEnd: an end within ms gives WAIT_FAILED_CODE, running
    // out of time gives 0. Released children are accepted here.
    return waitForEnd(pid, pidfd, ms) ? WAIT_FAILED_CODE : 0;
}

bool TerminateProcess(int pid, bool force) {
    ChildTable& t = children();
    std::lock_guard lk(t.mu);
    // An unreaped child keeps its pid, so an entry found here cannot name an unrelated process
    // that reused the pid.
    if (!t.children.count(pid)) return false;
    return ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
}

void releaseProcess(int pid) {
    ChildTable& t = children();
    std::lock_guard lk(t.mu);
    auto it = t.children.find(pid);
    if (it == t.children.end()) return;
    it->second.released = true;
    // An already ended child is reaped now; a running one waits for a later release or spawn pass.
    reapReleased(t);
}

}  // namespace os

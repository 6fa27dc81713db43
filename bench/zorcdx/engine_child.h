// What the table benchmarks share: the 100,000-record table they work on, and
// a zor-engine child process serving a folder on a free loopback port, with
// what /proc tells of it (memory, CPU time).
//
// ZOR_BENCH_ENGINE_PREFIX gives a command line to run zor-engine under (a
// profiler); ZOR_BENCH_ENGINE_PROGRAM another zor-engine to run (an older
// build, for a before/after pair).
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/login/password_hash.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/array.h"
#include "platform/rdd/core/workarea_functions.h"

extern char** environ;

namespace benchtables {

namespace fs = std::filesystem;

// The words of the environment variable `name`: a command line (a profiler)
// to run a child process under; none when it is not set.
inline std::vector<std::string> commandPrefix(const char* name) {
    std::vector<std::string> words;
    if (const char* prefix = std::getenv(name))
        for (std::istringstream in(prefix); !in.eof();) {
            std::string w;
            if (in >> w) words.push_back(w);
        }
    return words;
}

inline constexpr uint32_t kRecords = 100000;

// The NAME of record i: a spread of values, so that the NAME order is far
// from the natural one.
inline std::string nameOf(uint32_t i) { return "NAME " + std::to_string(100000 + (i * 7919u) % 900001u); }

// The AMOUNT a record is created with.
inline double amountOf(uint32_t i) { return double(i) / 4; }

inline rt::Usual fieldSpec(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

// A new folder in the temporary folder.
inline fs::path makeTempDir(const char* prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    return tmpl;
}

// The table of kRecords records (ID, NAME, CITY, AMOUNT) with a tag on NAME,
// through the local driver.
inline void createPeopleTable(const fs::path& dbf) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    rt::Usual structure(rt::Array{fieldSpec("ID", "N", 8, 0), fieldSpec("NAME", "C", 30, 0),
                                  fieldSpec("CITY", "C", 20, 0), fieldSpec("AMOUNT", "N", 12, 2)});
    if (!rdd::DbCreate(dbf.string(), structure, "DBFCDX", true, false, "PEOPLE")) throw std::runtime_error("create");
    for (uint32_t i = 1; i <= kRecords; ++i) {
        rdd::DbAppend();
        rdd::FieldPut(1, rt::Usual(int32_t(i)));
        rdd::FieldPut(2, rt::Usual(nameOf(i)));
        rdd::FieldPut(3, rt::Usual("CITY " + std::to_string(i % 97)));
        rdd::FieldPut(4, rt::Usual(amountOf(i)));
    }
    rdd::DbOrderCondInfo c;
    c.fAdditive = true;
    rdd::OrdCondSet(c);
    if (!rdd::OrdCreate(rt::Usual(), rt::Usual("NAME"), rt::Usual("NAME"))) throw std::runtime_error("tag");
    rdd::DbCloseArea();
}

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return sa;
}

inline uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(0);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw std::runtime_error("port");
    ::close(fd);
    return ntohs(sa.sin_port);
}

inline bool accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// A zor-engine child process serving `root`, with the user "bench" (password
// "bench"); its log and key are kept in `dir`. Stopped (SIGTERM) when the
// object goes.
class EngineProcess {
public:
    EngineProcess(const fs::path& dir, const fs::path& root, const char* defaultProgram) {
        std::ofstream users(dir / "users");
        users << "bench 1 " << engine::hashPassword("bench", 1000) << "\n";
        users.close();
        port_ = freePort();
        // A profiler to run the server under, as words before its command line.
        std::vector<std::string> args = commandPrefix("ZOR_BENCH_ENGINE_PREFIX");
        const char* program = std::getenv("ZOR_BENCH_ENGINE_PROGRAM");
        for (std::string a : {std::string(program && *program ? program : defaultProgram), std::string("--root"),
                              root.string(), std::string("--users"), (dir / "users").string(), std::string("--port"),
                              std::to_string(port_), std::string("--key"), (dir / "server.key").string()})
            args.push_back(a);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir / "engine.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int spawned = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) throw std::runtime_error("spawn zor-engine");
        for (int i = 0; i < 12000 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!accepts(port_)) throw std::runtime_error("zor-engine does not listen");
    }
    ~EngineProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }

    // Resident memory now and at its peak, in KiB (/proc/<pid>/status).
    uint64_t rssKb() const { return statusKb("VmRSS:"); }
    uint64_t peakRssKb() const { return statusKb("VmHWM:"); }
    uint64_t threads() const { return statusKb("Threads:"); }
    // Its own resident memory (heap, stacks) and the file pages it has mapped, KiB.
    uint64_t rssAnonKb() const { return statusKb("RssAnon:"); }
    uint64_t rssFileKb() const { return statusKb("RssFile:"); }
    // User and system CPU time of every thread so far, in seconds.
    struct Cpu {
        double user = 0, system = 0;
        double faults = 0;  // minor page faults
    };
    Cpu cpu() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis: state is field 3, minflt 10, utime 14, stime 15.
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string field;
        Cpu c;
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 10) c.faults = std::strtod(field.c_str(), nullptr);
            if (n == 14) c.user = std::strtod(field.c_str(), nullptr) / double(sysconf(_SC_CLK_TCK));
            if (n == 15) c.system = std::strtod(field.c_str(), nullptr) / double(sysconf(_SC_CLK_TCK));
        }
        return c;
    }

private:
    uint64_t statusKb(const char* key) const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        for (std::string k; f >> k;) {
            if (k == key) {
                uint64_t kb = 0;
                f >> kb;
                return kb;
            }
            std::string ignored;
            std::getline(f, ignored);
        }
        return 0;
    }

    pid_t pid_ = 0;
    uint16_t port_ = 0;
};

// Shows the medians only: one figure per line.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> kept;
        for (const Run& r : runs)
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median") kept.push_back(r);
        if (!kept.empty()) ConsoleReporter::ReportRuns(kept);
    }
};

}  // namespace benchtables

// The everyday work on a remote table, one figure per line: a table of 100,000
// records with a tag on NAME, opened shared; the NAME order set; every record
// read in NAME order (two fields); 1,000 seeks each followed by 10 skips;
// 1,000 updates (lock, replace one field, commit, unlock); 10,000 appends with
// the NAME order in focus and 10,000 in natural order. Each line runs through
// the remote driver against the engine server over loopback ("remote") and,
// beside it in the same run, through the local driver on the same file
// ("local", the cost without a server). Lines show the median of the
// repetitions, the requests the client sent for the work ("requests") and the
// median of an established remote table server for the same work ("peer_ms").
// Each line runs twice remotely: on the table as the engine already knows it
// ("remote", the engine has opened the file before), and on a fresh copy of
// the table made before every repetition ("remote_fresh": a new file, so the
// open and the first order are the engine's first on it); the local driver
// likewise ("local", "local_fresh").
// Then ten whole sessions one after the other (each a new connection), each
// line the time of one session, to show whether anything builds up. First of
// all, 1,000 round trips of a small frame to a plain TCP echo on loopback: the
// machine's floor at the moment, beside which the latency-bound lines read.
//
// Beside the time, each line shows the system calls of each side for the
// work, counted in one more pass of the line before its timed ones (not in
// them: while the calls are watched, every call of the machine is slower),
// per unit of the work ("per": a record read, a seek with its skips, an
// update, an append, an open, an order set) and per request: "cli_sys" and
// "eng_sys" count every system call of the benchmark's process and of the
// engine's (the kernel's syscall tracepoint, counted by perf events, where
// tracefs is mounted and perf events are allowed; -1 otherwise, or with
// ZOR_BENCH_COUNT_CALLS=0, as counting adds a little to every call), "cli_rw" and
// "eng_rw" the read and write calls only (/proc/<pid>/io, always there). With
// the engine in process both sides are one process: the client's columns
// count both, the engine's show -1.
//
// The server is a separate zor-engine process, as users run it; with
// ZOR_BENCH_ENGINE=inprocess it runs inside the benchmark instead.
// ZOR_BENCH_REPETITIONS (5) sets the repetitions of a line, and
// ZOR_BENCH_SHORT_REPETITIONS (25) those of the lines that time one open or one
// order set: at a fraction of a millisecond, a median of five moves with every
// stall of a virtual machine;
// ZOR_BENCH_ORDERED_APPENDS (10,000) the number of appends with the order in
// focus, whose line then shows the time scaled to 10,000;
// ZOR_BENCH_SESSION_APPENDS (100) the appends of a session;
// ZOR_BENCH_ENGINE_PREFIX a command line to run zor-engine under (a profiler);
// ZOR_BENCH_ENGINE_PROGRAM another zor-engine to run (an older build, for a
// before/after pair).
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "engine/login/password_hash.h"
#include "engine/server/server.h"
#include "bench/engine/raw_echo.h"
#include "bench/zorcdx/engine_child.h"
#include "engine/classes/table_space.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "zor40/exports.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/session_track.h"
#include "zorcdx/zorcdx.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchtables::kRecords;
using benchtables::nameOf;
constexpr uint32_t kAppends = 10000;
constexpr const char* kTable = "PEOPLE";

uint32_t envNumber(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? uint32_t(std::atoi(v)) : fallback;
}

bool inProcess() {
    const char* v = std::getenv("ZOR_BENCH_ENGINE");
    return v && std::string(v) == "inprocess";
}

// The data folder: the table as the work finds it in "pristine", copied into
// the served folder before every piece of work that changes it.
struct Data {
    fs::path dir, root, pristine;
    Data() {
        std::string tmpl = (fs::temp_directory_path() / "zorcdx-tables-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        dir = tmpl;
        root = dir / "root";
        pristine = dir / "pristine";
        fs::create_directories(root);
        fs::create_directories(pristine);
        benchtables::createPeopleTable(pristine / "people.dbf");
        restore();
    }
    ~Data() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The table as the work finds it; `fresh`: as new files, which nothing
    // has opened yet.
    void restore(bool fresh = false) const {
        for (const char* f : {"people.dbf", "people.cdx"}) {
            if (fresh) fs::remove(root / f);
            fs::copy_file(pristine / f, root / f, fs::copy_options::overwrite_existing);
        }
    }
};

const Data& data() {
    static Data d;
    return d;
}


// The system calls of one process from the moment it is watched: every call
// through the kernel's syscall tracepoint (one perf counter per thread that
// exists then, counting the threads they start too), and the read and write
// calls of /proc/<pid>/io. Made only for the pass that counts.
class SyscallCounter {
public:
    explicit SyscallCounter(pid_t pid) : pid_(pid) {
        const long id = tracepointId();
        const char* off = std::getenv("ZOR_BENCH_COUNT_CALLS");
        if (id < 0 || (off && std::string(off) == "0")) return;
        std::vector<pid_t> tasks;
        if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') tasks.push_back(pid_t(std::atoi(e->d_name)));
            closedir(d);
        }
        for (pid_t tid : tasks) {
            perf_event_attr attr{};
            attr.size = sizeof attr;
            attr.type = PERF_TYPE_TRACEPOINT;
            attr.config = uint64_t(id);
            // The threads it starts, not the processes (the engine is one).
            attr.inherit = 1;
            attr.inherit_thread = 1;
            attr.exclude_hv = 1;
            int fd = int(syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
            if (fd < 0) {
                closeAll();
                return;
            }
            fds_.push_back(fd);
        }
    }
    ~SyscallCounter() { closeAll(); }
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    struct Counts {
        int64_t all = -1;       // every system call; -1 when not counted
        int64_t readWrite = 0;  // read and write calls
    };
    Counts now() const {
        Counts c;
        if (!fds_.empty()) {
            c.all = 0;
            for (int fd : fds_) {
                uint64_t v = 0;
                if (::read(fd, &v, sizeof v) == sizeof v) c.all += int64_t(v);
            }
        }
        std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
        for (std::string key; io >> key;) {
            int64_t v = 0;
            io >> v;
            if (key == "syscr:" || key == "syscw:") c.readWrite += v;
        }
        return c;
    }

private:
    static long tracepointId() {
        for (const char* root : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
            std::ifstream f(std::string(root) + "/events/raw_syscalls/sys_enter/id");
            long id = -1;
            if (f >> id) return id;
        }
        return -1;
    }
    void closeAll() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }
    pid_t pid_;
    std::vector<int> fds_;
};

// The server: a zor-engine child process, or an engine inside this process.
class EngineUnderTest {
public:
    EngineUnderTest() {
        const Data& d = data();
        if (inProcess()) {
            engine::ServerConfig cfg;
            cfg.users = std::make_shared<engine::UserTable>();
            cfg.users->add("bench", 1, "bench", 1);
            cfg.keyBits = 1024;
            cfg.root = d.root;
            cfg.log = nullptr;
            engine::addTableClasses(cfg.classes, engine::TableOptions{});
            server_ = std::make_unique<engine::Server>(cfg);
            std::string error;
            if (!server_->start(error)) throw std::runtime_error(error);
            server_->instruments().setRecording(false);
            port_ = server_->port();
            return;
        }
        child_ = std::make_unique<benchtables::EngineProcess>(d.dir, d.root, ZOR_ENGINE_PROGRAM);
        port_ = child_->port();
    }
    ~EngineUnderTest() {
        if (server_) server_->stop();
    }
    uint16_t port() const { return port_; }
    const char* kind() const { return server_ ? "in-process engine" : "separate zor-engine process"; }
    // A counter of the engine's system calls from now on; none when it runs
    // in process (the client's counter counts both then).
    std::unique_ptr<SyscallCounter> newCallCounter() const {
        return child_ ? std::make_unique<SyscallCounter>(child_->pid()) : nullptr;
    }

private:
    std::unique_ptr<engine::Server> server_;
    std::unique_ptr<benchtables::EngineProcess> child_;
    uint16_t port_ = 0;
};

std::unique_ptr<EngineUnderTest> theEngine;

EngineUnderTest& engineUnderTest() {
    if (!theEngine) theEngine = std::make_unique<EngineUnderTest>();
    return *theEngine;
}

// A new connection (a new session of the server), made current for the driver.
zor40::ConnHandle conn = nullptr;

void newSession() {
    if (conn) zor40::zorClose(conn);
    if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", engineUnderTest().port()))
        throw std::runtime_error("connect");
    conn = zor40::currentConnection();
    zorcdx::__GetConnection(conn);
}

void ensureSession() {
    static bool done = false;
    if (!done) newSession();
    done = true;
}

bool open(bool remote) {
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = remote ? "ZORCDX" : "DBFCDX";
    args.file = remote ? std::string(kTable) : (data().root / "people.dbf").string();
    args.alias = "PEOPLE";
    args.shared = true;
    return rdd::TryDbUseArea(args);
}

void setNameOrder() { rdd::OrdSetFocus(rt::Usual("NAME")); }

// The work of a line, on the open table (selected).
using Work = std::function<void()>;

struct Line {
    const char* name;
    double peerMs;
    bool changesTable;
    bool order;           // the NAME order set before the work
    Work work;
    bool timesOpen = false;
    bool timesOrder = false;
    double scale = 1;     // the figure is the time times this
    double units = 1;     // what the system calls are shown per
};

void readAll() {
    uint32_t n = 0;
    double sum = 0;
    for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
        sum += double(rdd::FieldGet(1).toInt64());
        benchmark::DoNotOptimize(rdd::FieldGet(2));
        ++n;
    }
    if (n != kRecords) throw std::runtime_error("read " + std::to_string(n) + " records");
    benchmark::DoNotOptimize(sum);
}

void seeksAndSkips() {
    for (uint32_t i = 0; i < 1000; ++i) {
        std::string key = nameOf(1 + (i * 104729u) % kRecords);
        if (!rdd::DbSeek(rt::Usual(key))) throw std::runtime_error("seek " + key);
        for (int k = 0; k < 10; ++k) rdd::DbSkip(1);
    }
}

void updates() {
    rdd::DbGoTop();
    for (uint32_t i = 0; i < 1000; ++i) {
        if (!rdd::DbRLock(rt::Usual(int32_t(rdd::RecNo())))) throw std::runtime_error("lock");
        rdd::FieldPut(4, rt::Usual(double(i) + 0.25));
        rdd::DbCommit();
        rdd::DbUnlock();
        rdd::DbSkip(1);
    }
}

void appends(uint32_t count) {
    uint32_t first = rdd::RecCount();
    for (uint32_t i = 1; i <= count; ++i) {
        if (!rdd::DbAppend()) throw std::runtime_error("append");
        rdd::FieldPut(1, rt::Usual(int32_t(first + i)));
        rdd::FieldPut(2, rt::Usual(nameOf(first + i)));
        rdd::FieldPut(3, rt::Usual(std::string("APPENDED")));
    }
    rdd::DbCommit();
    rdd::DbUnlock();
    if (rdd::RecCount() != first + count) throw std::runtime_error("appends lost");
}

uint32_t orderedAppends() { return envNumber("ZOR_BENCH_ORDERED_APPENDS", kAppends); }

// The peer's medians were measured side by side with ours on an 8-core VM
// (a plain TCP echo 32 us a round trip), on a fresh copy of the table each run.
const std::vector<Line>& lines() {
    static const std::vector<Line> all = [] {
        std::vector<Line> l;
        l.push_back({"open_shared", 0.8, false, false, [] {}, true});
        l.push_back({"set_name_order", 0.1, false, false, [] {}, false, true});
        l.push_back({"read_100000_in_name_order", 1029, false, true, readAll, false, false, 1, kRecords});
        l.push_back({"1000_seeks_10_skips_each", 275, false, true, seeksAndSkips, false, false, 1, 1000});
        l.push_back({"1000_updates", 124, true, false, updates, false, false, 1, 1000});
        l.push_back({"10000_appends_name_order", 991, true, true, [] { appends(orderedAppends()); }, false, false,
                     double(kAppends) / orderedAppends(), double(orderedAppends())});
        l.push_back({"10000_appends_natural_order", 987, true, false, [] { appends(kAppends); }, false, false, 1,
                     kAppends});
        return l;
    }();
    return all;
}

// The counters of a pass that counts, and what they read at one moment.
struct Watch {
    std::unique_ptr<SyscallCounter> client, engine;
};
struct CallsAt {
    SyscallCounter::Counts client, engine;
    static CallsAt now(const Watch* w) {
        const SyscallCounter::Counts none{-1, -1};
        if (!w) return {none, none};
        return {w->client->now(), w->engine ? w->engine->now() : none};
    }
};

double perUnit(int64_t from, int64_t to, double units) { return from < 0 || to < 0 ? -1 : double(to - from) / units; }

// One pass of a line: the table restored as the line needs it, opened, the
// order set, the work done, closed; the time the line shows and the requests
// and calls of its part.
struct Pass {
    double seconds = 0;
    uint32_t requests = 0;
    CallsAt from, to;
    std::string error;
};

Pass runPass(const Line& line, bool remote, bool fresh, const Watch* watch) {
    Pass pass;
    if (fresh)
        data().restore(true);
    else if (line.changesTable)
        data().restore();
    const uint32_t before = zor40::lastRequestSerial();
    const CallsAt c0 = CallsAt::now(watch);
    Clock::time_point t0 = Clock::now();
    if (!open(remote)) {
        pass.error = "open";
        return pass;
    }
    Clock::time_point t1 = Clock::now();
    const CallsAt c1 = CallsAt::now(watch);
    uint32_t afterOpen = zor40::lastRequestSerial();
    // The counters are read outside the times they count.
    Clock::time_point orderFrom = Clock::now();
    if (line.order || line.timesOrder) setNameOrder();
    Clock::time_point t2 = Clock::now();
    const CallsAt c2 = CallsAt::now(watch);
    uint32_t afterOrder = zor40::lastRequestSerial();
    Clock::time_point workFrom = Clock::now();
    try {
        line.work();
    } catch (const std::exception& e) {
        rdd::DbCloseArea();
        pass.error = e.what();
        return pass;
    }
    Clock::time_point t3 = Clock::now();
    const CallsAt c3 = CallsAt::now(watch);
    uint32_t afterWork = zor40::lastRequestSerial();
    rdd::DbCloseArea();
    std::chrono::duration<double> seconds = line.timesOpen ? t1 - t0 : line.timesOrder ? t2 - orderFrom : t3 - workFrom;
    pass.seconds = seconds.count() * line.scale;
    pass.requests = line.timesOpen ? afterOpen - before : line.timesOrder ? afterOrder - afterOpen : afterWork - afterOrder;
    pass.from = line.timesOpen ? c0 : line.timesOrder ? c1 : c2;
    pass.to = line.timesOpen ? c1 : line.timesOrder ? c2 : c3;
    return pass;
}

// The calls are counted in a pass of their own, before the timed ones: while
// the kernel's syscall tracepoint is watched, every system call of the machine
// takes the slow path through it, and the timed passes (and the echo floor)
// would carry that cost, which users do not pay.
void BM_Line(benchmark::State& state) {
    const Line& line = lines().at(size_t(state.range(0)));
    const bool remote = state.range(1) == 1;
    const bool fresh = state.range(2) == 1;
    if (remote) ensureSession();
    static std::map<std::tuple<int64_t, int64_t, int64_t>, Pass> counted;
    const auto key = std::make_tuple(state.range(0), state.range(1), state.range(2));
    if (!counted.count(key)) {
        Watch watch;
        watch.client = std::make_unique<SyscallCounter>(getpid());
        if (remote) watch.engine = engineUnderTest().newCallCounter();
        Pass pass = runPass(line, remote, fresh, &watch);
        if (!pass.error.empty()) return state.SkipWithError(pass.error.c_str());
        counted[key] = pass;
    }
    uint32_t requests = 0;
    for (auto _ : state) {
        Pass pass = runPass(line, remote, fresh, nullptr);
        if (!pass.error.empty()) return state.SkipWithError(pass.error.c_str());
        state.SetIterationTime(pass.seconds);
        requests = pass.requests;
    }
    state.counters["requests"] = remote ? requests * line.scale : 0;
    state.counters["peer_ms"] = line.peerMs;
    // The counted pass's calls, per unit of the work and per request.
    const Pass& c = counted[key];
    const double units = line.units, perRequest = c.requests ? c.requests : 1;
    state.counters["cli_sys"] = perUnit(c.from.client.all, c.to.client.all, units);
    state.counters["eng_sys"] = perUnit(c.from.engine.all, c.to.engine.all, units);
    state.counters["cli_rw"] = perUnit(c.from.client.readWrite, c.to.client.readWrite, units);
    state.counters["eng_rw"] = perUnit(c.from.engine.readWrite, c.to.engine.readWrite, units);
    state.counters["cli_sys_req"] = remote ? perUnit(c.from.client.all, c.to.client.all, perRequest) : 0;
    state.counters["eng_sys_req"] = remote ? perUnit(c.from.engine.all, c.to.engine.all, perRequest) : 0;
    state.SetLabel(std::string(remote ? engineUnderTest().kind() : "local driver") +
                   (fresh ? ", fresh copy" : ""));
}

// One whole session: a new connection, the table opened, the NAME order set,
// 1,000 seeks with their skips, 100 updates, 100 appends in NAME order, closed.
void BM_Session(benchmark::State& state) {
    uint32_t requests = 0;
    double orderMs = 0;
    for (auto _ : state) {
        const uint32_t before = zor40::lastRequestSerial();
        Clock::time_point t0 = Clock::now();
        newSession();
        if (!open(true)) return state.SkipWithError("open");
        Clock::time_point t1 = Clock::now();
        setNameOrder();
        orderMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        seeksAndSkips();
        updates();
        appends(envNumber("ZOR_BENCH_SESSION_APPENDS", 100));
        rdd::DbCloseArea();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        requests = zor40::lastRequestSerial() - before;
    }
    state.counters["requests"] = requests;
    state.counters["set_order_ms"] = orderMs;
    state.SetLabel(engineUnderTest().kind());
}

// 1,000 round trips of a 100-byte frame to a plain TCP echo on loopback.
void BM_LoopbackFloor(benchmark::State& state) {
    int fd = benchnet::connectTo(benchnet::rawEcho().port());
    benchnet::Bytes frame(100, 'f'), buf;
    frame[0] = 100;
    frame[1] = frame[2] = frame[3] = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            benchnet::writeAll(fd, frame.data(), frame.size());
            benchnet::readFrame(fd, buf);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    ::close(fd);
    state.counters["peer_ms"] = 0;
    state.counters["requests"] = 0;
    state.SetLabel("plain TCP echo");
}

void registerLines() {
    const int repetitions = int(envNumber("ZOR_BENCH_REPETITIONS", 5));
    const int shortRepetitions = int(envNumber("ZOR_BENCH_SHORT_REPETITIONS", 25));
    benchmark::RegisterBenchmark("1000_loopback_round_trips", BM_LoopbackFloor)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (size_t i = 0; i < lines().size(); ++i)
        for (int remote : {1, 0})
            for (int fresh : {0, 1}) {
                std::string name = std::string(lines()[i].name) + (remote ? "/remote" : "/local") + (fresh ? "_fresh" : "");
                benchmark::RegisterBenchmark(name.c_str(), BM_Line)
                    ->Args({int64_t(i), remote, fresh})
                    ->Iterations(1)
                    ->Repetitions(lines()[i].timesOpen || lines()[i].timesOrder ? shortRepetitions : repetitions)
                    ->ReportAggregatesOnly(true)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
    for (int session = 1; session <= 10; ++session)
        benchmark::RegisterBenchmark(("session_" + std::to_string(session)).c_str(), BM_Session)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    data();
    std::printf("remote: %s over loopback\n", engineUnderTest().kind());
    registerLines();
    benchtables::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (conn) zor40::zorClose(conn);
    theEngine.reset();
    return 0;
}

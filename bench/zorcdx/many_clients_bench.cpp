// Many users at once against one zor-engine, as an office runs it: N client
// processes (this program again, started with --client) connect, wait at a
// common start, and each then opens a 100,000-record table shared through the
// remote driver, sets the NAME order, does 1,000 seeks each followed by 10
// skips, and 1,000 updates of records of its own (GoTo, RLock, AMOUNT + 1,
// commit, unlock), then closes. Either every client has a table of its own
// ("own_tables") or all share one ("shared_table"); client k of N updates
// records k + 1, k + 1 + N, ..., so that on the shared table the clients
// write side by side in the same pages and tag pages.
//
// Each repetition starts a new zor-engine on fresh copies of the tables and
// runs the work twice with new clients: "cold" (files the engine has never
// opened) and "warm" (ZOR_BENCH_ROUNDS, 2, the rounds in all: what the engine
// keeps after more of them tells whether it grows with the sessions it
// served). The line's time is the slowest client's time for the whole work of
// the cold round; the counters:
//   slowest_warm_ms  the same for the last warm round;
//   slowest_upd_ms   the slowest client's updates alone (cold round);
//   upd_per_s        updates of all clients per second, from the first
//                    client's first update to the last client's last (cold);
//   eng_cpu_us_upd   the engine's CPU time (user + system) for a round, per
//                    update (the seeks' share included; ZOR_BENCH_SEEKS=0
//                    leaves them out); cli_cpu_us_upd the same for the
//                    client processes together, from the common start to
//                    their close; cli_proc_cpu_us_upd the clients' whole
//                    processes (their start, loading and connection too);
//   rss_mb_start, rss_mb_peak, rss_mb_end  the engine's resident memory when
//                    it has started, at its peak, and when every client of
//                    every round has closed;
//   anon_mb_session, file_mb_session  what each session of the cold round
//                    adds to the engine's memory at its highest (sampled
//                    every 5 ms while the clients run): its own memory
//                    (heap, stacks) and the table files' pages it has mapped
//                    (clean page-cache pages, shared, given back with the
//                    file);
//   cli_us_rt, cli_usr_us_rt, cli_sys_us_rt  the clients' CPU per round trip
//                    (all of it, its user-space part, its kernel part), from
//                    the common start to their close, over the requests they
//                    sent (the client library's count; rt_upd says how many
//                    per update, the seeks' share included; waited_upd how
//                    many of them waited for their reply);
//   eng_us_rt, eng_usr_us_rt, eng_sys_us_rt  the same for the engine;
//   cli_faults_rt, eng_faults_rt  page faults per round trip (a first touch
//                    of a page: on a virtual machine one can cost as much as
//                    a round trip's work);
//   open_ms, close_ms  the median client's first open (in a fresh process:
//                    the driver's set-up on the connection included) and its
//                    close of the table, cold round; open_rt the requests of
//                    that open; open_warm_ms, close_warm_ms the same in the
//                    last warm round (files the engine has served before);
//                    open_fresh_ms (own tables) one more client's, after the
//                    warm rounds, on a copy of the table that the engine has
//                    never opened;
//   lost             records whose AMOUNT on disk is not what the updates
//                    made it (read through the local driver after every
//                    round): must be 0, else the line fails.
//
// The "round_trips" lines are the floor the work stands on, measured in the
// same run: N client processes, started and released the same way, each
// sending kRoundTrips calls (about as many requests as a client's work sends)
// through the same client library to an object of the same zor-engine that
// answers at once with the 300 bytes it was sent (about a record's reply). The
// time is the slowest client's; the CPU per round trip (cli_us_rt and
// eng_us_rt with their user and kernel parts) as above. The difference to the
// work's line is the tables' part.
//
// ZOR_BENCH_REPETITIONS (1) sets the repetitions; ZOR_BENCH_ENGINE_PREFIX and
// ZOR_BENCH_ENGINE_PROGRAM are as in engine_child.h; ZOR_BENCH_CLIENT_PREFIX
// gives a command line to run each client under (a profiler). The work of the clients
// is bounded: 1,000 seeks and 1,000 updates each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/zorcdx/engine_child.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "zor40/exports.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/open_connection.h"
#include "zor40/session/session_track.h"
#include "zorcdx/zorcdx.h"

namespace {

namespace fs = std::filesystem;
using namespace benchtables;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSeeks = 1000;
constexpr uint32_t kUpdates = 1000;
constexpr uint32_t kRoundTrips = 5000;
constexpr size_t kEchoBytes = 300;

uint32_t envNumber(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v && *v && std::atoi(v) >= 0 ? uint32_t(std::atoi(v)) : fallback;
}

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The calling process's CPU time so far, ns: user and system.
struct CpuNs {
    int64_t user = 0, system = 0;
    int64_t faults = 0;  // minor page faults
};
CpuNs cpuNs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return {(int64_t(u.ru_utime.tv_sec) * 1000000 + u.ru_utime.tv_usec) * 1000,
            (int64_t(u.ru_stime.tv_sec) * 1000000 + u.ru_stime.tv_usec) * 1000, int64_t(u.ru_minflt)};
}

// The record of client k's update i among n clients.
uint32_t updatedRecord(uint32_t k, uint32_t i, uint32_t n) { return 1 + k + i * n; }

// ---- The client process ----

// Tells the benchmark why the client failed; the client's exit status.
int fail(const std::string& why) {
    std::printf("error %s\n", why.c_str());
    std::fflush(stdout);
    return 1;
}

// Says "ready" and waits for standard input to close: the common start.
void awaitStart() {
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

// What a client measured of its work.
struct Done {
    int64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;  // start, order set, seeks done, updates done (steady clock, ns)
    int64_t userNs = 0, systemNs = 0;       // CPU time of the work, close included
    int64_t requests = 0, waited = 0;       // requests sent, those that waited for their reply
    int64_t openNs = 0, closeNs = 0;        // the first open of the table, its close
    int64_t openRequests = 0;
    int64_t faults = 0;                     // minor page faults of the work
};

// The client's last line, from the readings at the start of the work.
void reportDone(Done d, CpuNs cpu0, uint32_t sent0, uint32_t waited0) {
    const CpuNs cpu = cpuNs();
    d.userNs = cpu.user - cpu0.user;
    d.systemNs = cpu.system - cpu0.system;
    d.faults = cpu.faults - cpu0.faults;
    d.requests = zor40::lastRequestSerial() - sent0;
    d.waited = zor40::waitedRequests() - waited0;
    std::printf("done %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld\n", (long long)d.t0, (long long)d.t1,
                (long long)d.t2, (long long)d.t3, (long long)d.userNs, (long long)d.systemNs, (long long)d.requests,
                (long long)d.waited, (long long)d.openNs, (long long)d.closeNs, (long long)d.openRequests,
                (long long)d.faults);
    std::fflush(stdout);
}

bool parseDone(const std::string& line, Done& d) {
    long long v[12];
    if (std::sscanf(line.c_str(), "done %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]) != 12)
        return false;
    d = Done{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    return true;
}

// Connects, says "ready", waits for its standard input to close (the common
// start), does the work and prints "done" with what it measured: its clock
// readings (ns of the steady clock, which every process of the machine
// shares: start, order set, seeks done, updates done), the CPU time (user,
// system) the work took, close included, the requests it sent, and the time
// of its first open and of its close. The driver meets the connection at the
// first open, as a program's first table does.
int runClient(uint16_t port, const std::string& table, uint32_t k, uint32_t n) {
    if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", port)) return fail("connect");
    zor40::ConnHandle conn = zor40::currentConnection();
    awaitStart();
    const CpuNs cpu0 = cpuNs();
    const uint32_t sent0 = zor40::lastRequestSerial(), waited0 = zor40::waitedRequests();
    Done d;
    d.t0 = nowNs();
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "ZORCDX";
    args.file = table;
    args.alias = "PEOPLE";
    args.shared = true;
    if (!rdd::TryDbUseArea(args)) return fail("open");
    d.openNs = nowNs() - d.t0;
    d.openRequests = zor40::lastRequestSerial() - sent0;
    rdd::OrdSetFocus(rt::Usual("NAME"));
    d.t1 = nowNs();
    const uint32_t seeks = envNumber("ZOR_BENCH_SEEKS", kSeeks);
    for (uint32_t i = 0; i < seeks; ++i) {
        std::string key = nameOf(1 + ((i + k * 7) * 104729u) % kRecords);
        if (!rdd::DbSeek(rt::Usual(key))) return fail("seek " + key);
        for (int s = 0; s < 10; ++s) rdd::DbSkip(1);
    }
    d.t2 = nowNs();
    for (uint32_t i = 0; i < kUpdates; ++i) {
        const uint32_t recno = updatedRecord(k, i, n);
        rdd::DbGoto(rt::Usual(int32_t(recno)));
        if (rdd::RecNo() != recno) return fail("goto " + std::to_string(recno));
        if (!rdd::DbRLock(rt::Usual(int32_t(recno)))) return fail("lock " + std::to_string(recno));
        rdd::FieldPut(4, rt::Usual(rdd::FieldGet(4).asDouble() + 1));
        rdd::DbCommit();
        rdd::DbUnlock();
    }
    d.t3 = nowNs();
    rdd::DbCloseArea();
    d.closeNs = nowNs() - d.t3;
    zor40::zorClose(conn);
    reportDone(d, cpu0, sent0, waited0);
    return 0;
}

// The floor's client: as runClient, with kRoundTrips calls to an echoing
// object in place of the work; its clock readings are start, start, start, end.
int runEchoClient(uint16_t port) {
    if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", port)) return fail("connect");
    zor40::ConnHandle conn = zor40::currentConnection();
    int32_t echo = 0;
    {
        zor40::SessionTrack t(conn);
        echo = int32_t(t.invoke(0, rt::Array{rt::Usual(rt::Symbol("NEW")), rt::Usual(rt::Symbol("ECHO"))}, 1)
                           .at(0)
                           .toInt64());
    }
    if (echo == 0) return fail("no echo object");
    awaitStart();
    const CpuNs cpu0 = cpuNs();
    const uint32_t sent0 = zor40::lastRequestSerial(), waited0 = zor40::waitedRequests();
    Done d;
    d.t0 = d.t1 = d.t2 = nowNs();
    const rt::Array command{rt::Usual(rt::Symbol("SAY")), rt::Usual(std::string(kEchoBytes, 'e'))};
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
        zor40::SessionTrack t(conn);
        if (t.invoke(echo, command, 1).empty()) return fail("empty reply");
    }
    d.t3 = nowNs();
    zor40::zorClose(conn);
    reportDone(d, cpu0, sent0, waited0);
    return 0;
}

// ---- The benchmark's own process ----

struct Data {
    fs::path dir, pristine;
    Data() : dir(makeTempDir("zorcdx-clients")), pristine(dir / "pristine") {
        fs::create_directories(pristine);
        createPeopleTable(pristine / "people.dbf");
    }
    ~Data() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Data& data() {
    static Data d;
    return d;
}

// The table client k works on, as it names it, and its file.
std::string tableName(bool shared, uint32_t k) { return shared ? "PEOPLE" : "PEOPLE" + std::to_string(k + 1); }
std::string fileStem(bool shared, uint32_t k) { return shared ? "people" : "people" + std::to_string(k + 1); }

// A client process, its standard input and output on pipes.
struct Client {
    pid_t pid = 0;
    FILE* out = nullptr;
};

std::string readLine(FILE* f) {
    char line[256];
    if (!std::fgets(line, sizeof line, f)) return "";
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

struct Round {
    double slowestMs = 0, slowestUpdatesMs = 0, updatesPerSecond = 0, clientProcessCpuSeconds = 0;
    EngineProcess::Cpu engineCpu;        // the engine's CPU time for the round, s
    double clientUserSeconds = 0, clientSystemSeconds = 0, clientFaults = 0;
    int64_t requests = 0, waited = 0;    // of every client together
    double openMs = 0, closeMs = 0;      // the median client's
    int64_t openRequests = 0;
    uint64_t anonPeakKb = 0, filePeakKb = 0;  // the engine's, sampled while the clients ran
    std::string error;
};

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Samples the engine's own and file-backed resident memory every 5 ms while
// it lives, keeping the highest of each.
class MemorySampler {
public:
    explicit MemorySampler(const EngineProcess& engine) : engine_(engine), thread_([this] { run(); }) {}
    ~MemorySampler() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint64_t anonPeakKb() const { return anon_; }
    uint64_t filePeakKb() const { return file_; }

private:
    void run() {
        while (!stop_) {
            anon_ = std::max(anon_.load(), engine_.rssAnonKb());
            file_ = std::max(file_.load(), engine_.rssFileKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const EngineProcess& engine_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> anon_{0}, file_{0};
    std::thread thread_;
};

// Client k of the n works on table firstTable + k (own tables).
Round runRound(const EngineProcess& engine, bool shared, uint32_t n, bool echo = false, uint32_t firstTable = 0) {
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<Client> clients;
    Round round;
    for (uint32_t k = 0; k < n; ++k) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args =
            echo ? std::vector<std::string>{"/proc/self/exe", "--echo-client", std::to_string(engine.port())}
                 : std::vector<std::string>{"/proc/self/exe", "--client",      std::to_string(engine.port()),
                                            tableName(shared, firstTable + k), std::to_string(k), std::to_string(n)};
        // A profiler to run the clients under, as words before their command line.
        if (std::vector<std::string> words = benchtables::commandPrefix("ZOR_BENCH_CLIENT_PREFIX"); !words.empty()) {
            args[0] = std::filesystem::read_symlink("/proc/self/exe").string();
            args.insert(args.begin(), words.begin(), words.end());
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, go[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        Client c;
        const int spawned = posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            round.error = "spawn";
            break;
        }
        c.out = ::fdopen(out[0], "r");
        clients.push_back(c);
    }
    ::close(go[0]);
    for (Client& c : clients)
        if (std::string line = readLine(c.out); line != "ready" && round.error.empty()) round.error = "client: " + line;
    MemorySampler memory(engine);
    const EngineProcess::Cpu cpu0 = engine.cpu();
    // Every client is connected: closing the pipe starts them all at once.
    ::close(go[1]);
    int64_t firstUpdate = INT64_MAX, lastUpdate = 0;
    std::vector<double> opens, closes, openRequests;
    for (Client& c : clients) {
        Done d;
        if (std::string line = readLine(c.out); !parseDone(line, d)) {
            if (round.error.empty()) round.error = "client: " + line;
            continue;
        }
        round.slowestMs = std::max(round.slowestMs, double(d.t3 - d.t0) / 1e6);
        round.slowestUpdatesMs = std::max(round.slowestUpdatesMs, double(d.t3 - d.t2) / 1e6);
        firstUpdate = std::min<int64_t>(firstUpdate, d.t2);
        lastUpdate = std::max<int64_t>(lastUpdate, d.t3);
        round.clientUserSeconds += double(d.userNs) / 1e9;
        round.clientSystemSeconds += double(d.systemNs) / 1e9;
        round.clientFaults += double(d.faults);
        round.requests += d.requests;
        round.waited += d.waited;
        opens.push_back(double(d.openNs) / 1e6);
        closes.push_back(double(d.closeNs) / 1e6);
        openRequests.push_back(double(d.openRequests));
    }
    for (Client& c : clients) {
        std::fclose(c.out);
        int status = 0;
        rusage usage{};
        wait4(c.pid, &status, 0, &usage);
        round.clientProcessCpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && round.error.empty()) round.error = "a client failed";
    }
    // The engine has closed the clients' sessions once they quit; the CPU
    // time is read after they have gone.
    const EngineProcess::Cpu cpu1 = engine.cpu();
    round.engineCpu = {cpu1.user - cpu0.user, cpu1.system - cpu0.system, cpu1.faults - cpu0.faults};
    memory.stop();
    round.anonPeakKb = memory.anonPeakKb();
    round.filePeakKb = memory.filePeakKb();
    round.openMs = medianOf(opens);
    round.closeMs = medianOf(closes);
    round.openRequests = int64_t(medianOf(openRequests));
    if (lastUpdate > firstUpdate) round.updatesPerSecond = double(n) * kUpdates / (double(lastUpdate - firstUpdate) / 1e9);
    return round;
}

// The CPU counters of a round, per round trip (every request the clients
// sent) in microseconds.
void cpuCounters(benchmark::State& state, const Round& r) {
    const double trips = double(std::max<int64_t>(1, r.requests));
    state.counters["cli_us_rt"] = (r.clientUserSeconds + r.clientSystemSeconds) * 1e6 / trips;
    state.counters["cli_usr_us_rt"] = r.clientUserSeconds * 1e6 / trips;
    state.counters["cli_sys_us_rt"] = r.clientSystemSeconds * 1e6 / trips;
    state.counters["eng_us_rt"] = (r.engineCpu.user + r.engineCpu.system) * 1e6 / trips;
    state.counters["eng_usr_us_rt"] = r.engineCpu.user * 1e6 / trips;
    state.counters["eng_sys_us_rt"] = r.engineCpu.system * 1e6 / trips;
    state.counters["cli_faults_rt"] = r.clientFaults / trips;
    state.counters["eng_faults_rt"] = r.engineCpu.faults / trips;
}

// Records of one table whose AMOUNT is not what `times` updates made it.
uint32_t lostOn(const fs::path& table, const std::vector<int>& times) {
    uint32_t lost = 0;
    rdd::AreaSelection selection(rdd::firstFreeArea());
    if (!rdd::DbUseArea(false, "DBFCDX", table.string(), "CHECK", true, true)) return kRecords;
    for (uint32_t r = 1; r <= kRecords; ++r) {
        rdd::DbGoto(rt::Usual(int32_t(r)));
        if (rdd::FieldGet(4).asDouble() != amountOf(r) + times[r]) ++lost;
    }
    rdd::DbCloseArea();
    return lost;
}

// Records whose AMOUNT is not what `rounds` rounds of updates made it.
uint32_t lostUpdates(const fs::path& root, bool shared, uint32_t n, int rounds) {
    uint32_t lost = 0;
    const uint32_t tables = shared ? 1 : n;
    for (uint32_t t = 0; t < tables; ++t) {
        std::vector<int> times(kRecords + 1, 0);
        for (uint32_t k = 0; k < n; ++k) {
            if (!shared && k != t) continue;
            for (uint32_t i = 0; i < kUpdates; ++i) times[updatedRecord(k, i, n)] += rounds;
        }
        lost += lostOn(root / (fileStem(shared, t) + ".dbf"), times);
    }
    return lost;
}

double mb(uint64_t kb) { return double(kb) / 1024; }

void BM_Clients(benchmark::State& state, bool shared, uint32_t n) {
    const Data& d = data();
    const int rounds = int(std::max<uint32_t>(2, envNumber("ZOR_BENCH_ROUNDS", 2)));
    Round cold, warm, fresh;
    uint64_t rssStart = 0, anonStart = 0, fileStart = 0, rssPeak = 0, rssEnd = 0;
    uint32_t lost = 0;
    for (auto _ : state) {
        const fs::path run = d.dir / "run";
        fs::remove_all(run);
        const fs::path root = run / "root";
        fs::create_directories(root);
        for (uint32_t k = 0; k < (shared ? 1 : n); ++k)
            for (const char* ext : {".dbf", ".cdx"})
                fs::copy_file(d.pristine / (std::string("people") + ext), root / (fileStem(shared, k) + ext));
        {
            EngineProcess engine(run, root, ZOR_ENGINE_PROGRAM);
            rssStart = engine.rssKb();
            anonStart = engine.rssAnonKb();
            fileStart = engine.rssFileKb();
            const uint64_t threadsAtStart = engine.threads();
            cold = runRound(engine, shared, n);
            for (int r = 1; r < rounds && cold.error.empty() && warm.error.empty(); ++r)
                warm = runRound(engine, shared, n);
            // One client more, on a copy of the table that this engine, which
            // has served sessions already, has never opened.
            if (!shared && cold.error.empty() && warm.error.empty()) {
                for (const char* ext : {".dbf", ".cdx"})
                    fs::copy_file(d.pristine / (std::string("people") + ext), root / (fileStem(false, n) + ext));
                fresh = runRound(engine, false, 1, false, n);
            }
            rssPeak = engine.peakRssKb();
            // After all closed: the engine's session threads end a moment after their clients.
            for (int i = 0; i < 300 && engine.threads() > threadsAtStart; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rssEnd = engine.rssKb();
        }
        for (const Round* r : {&cold, &warm, &fresh})
            if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
        lost = lostUpdates(root, shared, n, rounds);
        if (!shared) {
            std::vector<int> times(kRecords + 1, 0);
            for (uint32_t i = 0; i < kUpdates; ++i) times[updatedRecord(0, i, 1)] = 1;
            lost += lostOn(root / (fileStem(false, n) + ".dbf"), times);
        }
        state.SetIterationTime(cold.slowestMs / 1e3);
        fs::remove_all(run);
    }
    state.counters["slowest_warm_ms"] = warm.slowestMs;
    state.counters["slowest_upd_ms"] = cold.slowestUpdatesMs;
    state.counters["upd_per_s"] = cold.updatesPerSecond;
    const double updates = double(n) * kUpdates;
    state.counters["eng_cpu_us_upd"] = (cold.engineCpu.user + cold.engineCpu.system) * 1e6 / updates;
    state.counters["cli_cpu_us_upd"] = (cold.clientUserSeconds + cold.clientSystemSeconds) * 1e6 / updates;
    state.counters["cli_proc_cpu_us_upd"] = cold.clientProcessCpuSeconds * 1e6 / updates;
    cpuCounters(state, cold);
    state.counters["rt_upd"] = double(cold.requests) / updates;
    state.counters["waited_upd"] = double(cold.waited) / updates;
    state.counters["open_ms"] = cold.openMs;
    state.counters["open_rt"] = double(cold.openRequests);
    state.counters["close_ms"] = cold.closeMs;
    state.counters["open_warm_ms"] = warm.openMs;
    state.counters["close_warm_ms"] = warm.closeMs;
    if (!shared) state.counters["open_fresh_ms"] = fresh.openMs;
    state.counters["anon_mb_session"] = mb(cold.anonPeakKb > anonStart ? cold.anonPeakKb - anonStart : 0) / n;
    state.counters["file_mb_session"] = mb(cold.filePeakKb > fileStart ? cold.filePeakKb - fileStart : 0) / n;
    state.counters["rss_mb_start"] = mb(rssStart);
    state.counters["rss_mb_peak"] = mb(rssPeak);
    state.counters["rss_mb_end"] = mb(rssEnd);
    state.counters["lost"] = lost;
    if (lost) state.SkipWithError("updates were lost");
}

// The floor: n clients of round trips only, against a new zor-engine.
void BM_RoundTrips(benchmark::State& state, uint32_t n) {
    const Data& d = data();
    Round round;
    for (auto _ : state) {
        const fs::path run = d.dir / "run";
        fs::remove_all(run);
        const fs::path root = run / "root";
        fs::create_directories(root);
        {
            EngineProcess engine(run, root, ZOR_ENGINE_PROGRAM);
            round = runRound(engine, false, n, true);
        }
        fs::remove_all(run);
        if (!round.error.empty()) return state.SkipWithError(round.error.c_str());
        state.SetIterationTime(round.slowestMs / 1e3);
    }
    cpuCounters(state, round);
}

void registerLines() {
    const int repetitions = int(std::max<uint32_t>(1, envNumber("ZOR_BENCH_REPETITIONS", 1)));
    struct LineArgs {
        bool shared;
        int clients;
    };
    for (LineArgs l : {LineArgs{false, 1}, LineArgs{false, 4}, LineArgs{false, 8}, LineArgs{false, 16}, LineArgs{false, 32},
                       LineArgs{true, 4}, LineArgs{true, 16}, LineArgs{true, 32}}) {
        std::string name = std::string(l.shared ? "shared_table" : "own_tables") + "/clients:" + std::to_string(l.clients);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Clients, l.shared, uint32_t(l.clients))
                      ->Iterations(1)
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond);
        if (repetitions > 1) b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    }
    for (int clients : {1, 8, 32}) {
        std::string name = "round_trips/clients:" + std::to_string(clients);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_RoundTrips, uint32_t(clients))
                      ->Iterations(1)
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond);
        if (repetitions > 1) b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--echo-client") == 0) return runEchoClient(uint16_t(std::atoi(argv[2])));
    if (argc == 6 && std::strcmp(argv[1], "--client") == 0)
        return runClient(uint16_t(std::atoi(argv[2])), argv[3], uint32_t(std::atoi(argv[4])), uint32_t(std::atoi(argv[5])));
    benchmark::Initialize(&argc, argv);
    data();
    registerLines();
    benchtables::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

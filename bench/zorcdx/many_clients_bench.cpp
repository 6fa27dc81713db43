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
//   lost             records whose AMOUNT on disk is not what the updates
//                    made it (read through the local driver after every
//                    round): must be 0, else the line fails.
//
// The "round_trips" lines are the floor the work stands on, measured in the
// same run: N client processes, started and released the same way, each
// sending kRoundTrips calls (about as many requests as a client's work sends)
// through the same client library to an object of the same zor-engine that
// answers at once with the 300 bytes it was sent (about a record's reply). The
// time is the slowest client's; cli_cpu_us_req and eng_cpu_us_req the CPU per
// call as above. The difference to the work's line is the tables' part.
//
// ZOR_BENCH_REPETITIONS (1) sets the repetitions; ZOR_BENCH_ENGINE_PREFIX and
// ZOR_BENCH_ENGINE_PROGRAM are as in engine_child.h. The work of the clients
// is bounded: 1,000 seeks and 1,000 updates each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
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

// The calling process's CPU time so far (user + system), ns.
int64_t cpuNs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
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

// The client's last line: its clock readings and the CPU time since cpu0.
void reportDone(int64_t t0, int64_t t1, int64_t t2, int64_t t3, int64_t cpu0) {
    std::printf("done %lld %lld %lld %lld %lld\n", (long long)t0, (long long)t1, (long long)t2, (long long)t3,
                (long long)(cpuNs() - cpu0));
    std::fflush(stdout);
}

// Connects, says "ready", waits for its standard input to close (the common
// start), does the work and prints "done" with its clock readings (ns of the
// steady clock, which every process of the machine shares): start, order set,
// seeks done, updates done; then the CPU time (user + system, ns) the work
// took, close included.
int runClient(uint16_t port, const std::string& table, uint32_t k, uint32_t n) {
    if (!zor40::openHttpConnection("127.0.0.1", "bench", "bench", port)) return fail("connect");
    zor40::ConnHandle conn = zor40::currentConnection();
    zorcdx::__GetConnection(conn);
    awaitStart();
    const int64_t cpu0 = cpuNs();
    const int64_t t0 = nowNs();
    rdd::UseAreaArgs args;
    args.newArea = true;
    args.driver = "ZORCDX";
    args.file = table;
    args.alias = "PEOPLE";
    args.shared = true;
    if (!rdd::TryDbUseArea(args)) return fail("open");
    rdd::OrdSetFocus(rt::Usual("NAME"));
    const int64_t t1 = nowNs();
    const uint32_t seeks = envNumber("ZOR_BENCH_SEEKS", kSeeks);
    for (uint32_t i = 0; i < seeks; ++i) {
        std::string key = nameOf(1 + ((i + k * 7) * 104729u) % kRecords);
        if (!rdd::DbSeek(rt::Usual(key))) return fail("seek " + key);
        for (int s = 0; s < 10; ++s) rdd::DbSkip(1);
    }
    const int64_t t2 = nowNs();
    for (uint32_t i = 0; i < kUpdates; ++i) {
        const uint32_t recno = updatedRecord(k, i, n);
        rdd::DbGoto(rt::Usual(int32_t(recno)));
        if (rdd::RecNo() != recno) return fail("goto " + std::to_string(recno));
        if (!rdd::DbRLock(rt::Usual(int32_t(recno)))) return fail("lock " + std::to_string(recno));
        rdd::FieldPut(4, rt::Usual(rdd::FieldGet(4).asDouble() + 1));
        rdd::DbCommit();
        rdd::DbUnlock();
    }
    const int64_t t3 = nowNs();
    rdd::DbCloseArea();
    zor40::zorClose(conn);
    reportDone(t0, t1, t2, t3, cpu0);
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
    const int64_t cpu0 = cpuNs();
    const int64_t t0 = nowNs();
    const rt::Array command{rt::Usual(rt::Symbol("SAY")), rt::Usual(std::string(kEchoBytes, 'e'))};
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
        zor40::SessionTrack t(conn);
        if (t.invoke(echo, command, 1).empty()) return fail("empty reply");
    }
    const int64_t t3 = nowNs();
    zor40::zorClose(conn);
    reportDone(t0, t0, t0, t3, cpu0);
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
    double slowestMs = 0, slowestUpdatesMs = 0, updatesPerSecond = 0, engineCpuSeconds = 0, clientCpuSeconds = 0,
           clientProcessCpuSeconds = 0;
    std::string error;
};

Round runRound(const EngineProcess& engine, bool shared, uint32_t n, bool echo = false) {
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
                                            tableName(shared, k), std::to_string(k), std::to_string(n)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, go[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        Client c;
        const int spawned = posix_spawn(&c.pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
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
    const double cpu0 = engine.cpuSeconds();
    // Every client is connected: closing the pipe starts them all at once.
    ::close(go[1]);
    int64_t firstUpdate = INT64_MAX, lastUpdate = 0;
    for (Client& c : clients) {
        std::string line = readLine(c.out);
        long long t0 = 0, t1 = 0, t2 = 0, t3 = 0, workCpu = 0;
        if (std::sscanf(line.c_str(), "done %lld %lld %lld %lld %lld", &t0, &t1, &t2, &t3, &workCpu) != 5) {
            if (round.error.empty()) round.error = "client: " + line;
            continue;
        }
        round.slowestMs = std::max(round.slowestMs, double(t3 - t0) / 1e6);
        round.slowestUpdatesMs = std::max(round.slowestUpdatesMs, double(t3 - t2) / 1e6);
        firstUpdate = std::min<int64_t>(firstUpdate, t2);
        lastUpdate = std::max<int64_t>(lastUpdate, t3);
        round.clientCpuSeconds += double(workCpu) / 1e9;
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
    round.engineCpuSeconds = engine.cpuSeconds() - cpu0;
    if (lastUpdate > firstUpdate) round.updatesPerSecond = double(n) * kUpdates / (double(lastUpdate - firstUpdate) / 1e9);
    return round;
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
        rdd::AreaSelection selection(rdd::firstFreeArea());
        if (!rdd::DbUseArea(false, "DBFCDX", (root / (fileStem(shared, t) + ".dbf")).string(), "CHECK", true, true))
            return kRecords;
        for (uint32_t r = 1; r <= kRecords; ++r) {
            rdd::DbGoto(rt::Usual(int32_t(r)));
            if (rdd::FieldGet(4).asDouble() != amountOf(r) + times[r]) ++lost;
        }
        rdd::DbCloseArea();
    }
    return lost;
}

double mb(uint64_t kb) { return double(kb) / 1024; }

void BM_Clients(benchmark::State& state, bool shared, uint32_t n) {
    const Data& d = data();
    const int rounds = int(std::max<uint32_t>(2, envNumber("ZOR_BENCH_ROUNDS", 2)));
    Round cold, warm;
    uint64_t rssStart = 0, rssPeak = 0, rssEnd = 0;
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
            const uint64_t threadsAtStart = engine.threads();
            cold = runRound(engine, shared, n);
            for (int r = 1; r < rounds && cold.error.empty() && warm.error.empty(); ++r)
                warm = runRound(engine, shared, n);
            rssPeak = engine.peakRssKb();
            // After all closed: the engine's session threads end a moment after their clients.
            for (int i = 0; i < 300 && engine.threads() > threadsAtStart; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rssEnd = engine.rssKb();
        }
        if (!cold.error.empty() || !warm.error.empty())
            return state.SkipWithError((cold.error.empty() ? warm.error : cold.error).c_str());
        lost = lostUpdates(root, shared, n, rounds);
        state.SetIterationTime(cold.slowestMs / 1e3);
        fs::remove_all(run);
    }
    state.counters["slowest_warm_ms"] = warm.slowestMs;
    state.counters["slowest_upd_ms"] = cold.slowestUpdatesMs;
    state.counters["upd_per_s"] = cold.updatesPerSecond;
    state.counters["eng_cpu_us_upd"] = cold.engineCpuSeconds * 1e6 / (double(n) * kUpdates);
    state.counters["cli_cpu_us_upd"] = cold.clientCpuSeconds * 1e6 / (double(n) * kUpdates);
    state.counters["cli_proc_cpu_us_upd"] = cold.clientProcessCpuSeconds * 1e6 / (double(n) * kUpdates);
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
    const double calls = double(n) * kRoundTrips;
    state.counters["eng_cpu_us_req"] = round.engineCpuSeconds * 1e6 / calls;
    state.counters["cli_cpu_us_req"] = round.clientCpuSeconds * 1e6 / calls;
}

void registerLines() {
    const int repetitions = int(std::max<uint32_t>(1, envNumber("ZOR_BENCH_REPETITIONS", 1)));
    struct LineArgs {
        bool shared;
        int clients;
    };
    for (LineArgs l : {LineArgs{false, 1}, LineArgs{false, 4}, LineArgs{false, 16}, LineArgs{false, 32},
                       LineArgs{true, 4}, LineArgs{true, 16}, LineArgs{true, 32}}) {
        std::string name = std::string(l.shared ? "shared_table" : "own_tables") + "/clients:" + std::to_string(l.clients);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Clients, l.shared, uint32_t(l.clients))
                      ->Iterations(1)
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond);
        if (repetitions > 1) b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    }
    for (int clients : {1, 32}) {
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

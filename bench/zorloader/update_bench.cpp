// Folder updates by the loader's compare and transfer (temporary file, flush,
// ".old" copy, rename, file date) beside a raw loopback TCP copy of the same
// bytes into files, the physical limit of this machine: 1,000 files of 64 KiB
// and 4 files of 200 MiB. BM_LoaderUpdate calls the tests' served folder in
// process (no wire); BM_LoaderOverEngine runs whole loader runs against the
// engine server on loopback through the client library, without and with
// compression (it needs the client library's remote objects, else it skips),
// counting per file the requests the server got and the round trips among
// them (requests that waited for their reply).
// Arguments: files, bytes per file[, compression].
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef ZOR_BENCH_ENGINE
#include "loader_engine.h"
#include "platform/os/ini_file.h"
#endif
#include "served_folder.h"
#include "temp_folder.h"
#include "zorloader/block_size.h"
#include "zorloader/engine_link.h"
#include "zorloader/loader_app.h"

namespace fs = std::filesystem;

namespace {

void fillServer(const std::string& folder, int files, int64_t bytes) {
    std::string block(size_t(std::min<int64_t>(bytes, 1 << 20)), 'z');
    for (int i = 0; i < files; ++i) {
        std::ofstream out(folder + "/file" + std::to_string(i) + ".dat", std::ios::binary);
        for (int64_t left = bytes; left > 0; left -= int64_t(block.size()))
            out.write(block.data(), std::streamsize(std::min<int64_t>(left, int64_t(block.size()))));
    }
}

void emptyFolder(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
}

zorloader::LoaderOptions benchOptions(const std::string& logFolder) {
    zorloader::LoaderOptions options;
    options.logFolder = logFolder;
    options.terminal = nullptr;
    options.pauseBeforeDownloadMs = 0;
    return options;
}

// Before each update: an empty program folder and a new block size, untimed.
void freshStart(benchmark::State& state, const std::string& folder) {
    state.PauseTiming();
    emptyFolder(folder);
    zorloader::setCurrentBlockSize(0);
    state.ResumeTiming();
}

class NoLink : public zorloader::EngineLink {
public:
    bool open(const std::string&, const std::string&, const std::string&, int, bool) override { return true; }
    bool setProfile(std::string_view) override { return true; }
    void enableCompression(bool) override {}
    int32_t lastError() override { return 0; }
    zorloader::ZorFs makeFileSystem() override { return zorloader::ZorFs(loadertest::makeServedFileSystem()); }
    void close() override {}
};

void BM_LoaderUpdate(benchmark::State& state) {
    int files = int(state.range(0));
    int64_t bytes = state.range(1);
    loadertest::TempFolder server, local, logs;
    fillServer(server.path(), files, bytes);
    loadertest::resetServed(server.path());
    NoLink link;
    zorloader::LoaderOptions options = benchOptions(logs.path());
    for (auto _ : state) {
        freshStart(state, local.path());
        zorloader::LoaderApp app(link, options);
        app.setFileSystem(link.makeFileSystem());
        rt::Usual listing = zorloader::ZorFs(loadertest::makeServedFileSystem()).Dir(rt::Usual("*.*"));
        if (app.ScaricaFilesAggiornati(listing.array(), "", local.slash())) state.SkipWithError("a file failed");
    }
    state.SetBytesProcessed(state.iterations() * files * bytes);
}

#ifdef ZOR_BENCH_ENGINE
void BM_LoaderOverEngine(benchmark::State& state) {
    if (!loadertest::missingClientExport().empty()) {
        state.SkipWithError("the client library has no remote objects yet");
        return;
    }
    int files = int(state.range(0));
    int64_t bytes = state.range(1);
    loadertest::TempFolder server, local, logs;
    fillServer(server.path(), files, bytes);
    std::string error;
    auto engine = loadertest::startLoaderEngine(server.path(), error);
    if (!engine) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string ini = logs.path() + "/loader.ini";
    auto set = [&](const char* key, const std::string& value) { os::WritePrivateProfileString("Loader", key, value, ini); };
    set("Server", "127.0.0.1");
    set("Porta", std::to_string(engine->port()));
    set("ZOR:Compression", state.range(2) ? "SI" : "NO");
    set("Destinazione", local.slash());
    set("EseguiDa", "/bin/");
    set("NomeEXE", "true");  // a main program that ends at once
    zorloader::LoaderOptions options = benchOptions(logs.path());
    options.iniPath = ini;
    uint64_t requests = 0, roundTrips = 0;
    for (auto _ : state) {
        freshStart(state, local.path());
        engine->instruments().clearRequests();
        auto link = zorloader::makeClientLibraryLink();
        zorloader::LoaderApp app(*link, options);
        app.Start();
        state.PauseTiming();
        // Those of the update: the session's set-up and its end are not per file.
        for (const engine::RecordedRequest& r : engine->instruments().requests()) {
            if (r.objectId == 0) continue;
            ++requests;
            if (!(r.flags2 & 1) && (r.flagsWord >> 2) != 0) ++roundTrips;
        }
        state.ResumeTiming();
    }
    double perFile = 1.0 / double(state.iterations() * files);
    state.counters["requests_per_file"] = double(requests) * perFile;
    state.counters["round_trips_per_file"] = double(roundTrips) * perFile;
    state.SetBytesProcessed(state.iterations() * files * bytes);
    engine->stop();
}
BENCHMARK(BM_LoaderOverEngine)
    ->Args({1000, 64 << 10, 0})
    ->Args({1000, 64 << 10, 1})
    ->Args({4, 200 << 20, 0})
    ->Args({4, 200 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
#endif

// Sends every file of the folder over one loopback connection; the receiver
// writes each into a new file of its own and flushes it.
void BM_RawLoopbackCopy(benchmark::State& state) {
    int files = int(state.range(0));
    int64_t bytes = state.range(1);
    loadertest::TempFolder server, local;
    fillServer(server.path(), files, bytes);
    for (auto _ : state) {
        // New files, as the loader's updates make them.
        state.PauseTiming();
        emptyFolder(local.path());
        state.ResumeTiming();
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        std::thread receiver([&] {
            int s = ::accept(listener, nullptr, nullptr);
            std::vector<char> buf(1 << 20);
            for (int i = 0; i < files; ++i) {
                std::FILE* out = std::fopen((local.path() + "/file" + std::to_string(i) + ".dat").c_str(), "wb");
                for (int64_t left = bytes; left > 0;) {
                    ssize_t n = ::recv(s, buf.data(), size_t(std::min<int64_t>(left, int64_t(buf.size()))), 0);
                    if (n <= 0) break;
                    std::fwrite(buf.data(), 1, size_t(n), out);
                    left -= n;
                }
                std::fflush(out);
                ::fsync(fileno(out));
                std::fclose(out);
            }
            ::close(s);
        });
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        std::vector<char> buf(1 << 20);
        for (int i = 0; i < files; ++i) {
            std::FILE* in = std::fopen((server.path() + "/file" + std::to_string(i) + ".dat").c_str(), "rb");
            while (size_t n = std::fread(buf.data(), 1, buf.size(), in))
                for (size_t off = 0; off < n;) {
                    ssize_t w = ::send(c, buf.data() + off, n - off, 0);
                    if (w <= 0) break;
                    off += size_t(w);
                }
            std::fclose(in);
        }
        ::close(c);
        receiver.join();
        ::close(listener);
    }
    state.SetBytesProcessed(state.iterations() * files * bytes);
}

}  // namespace

BENCHMARK(BM_LoaderUpdate)->Args({1000, 64 << 10})->Args({4, 200 << 20})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RawLoopbackCopy)->Args({1000, 64 << 10})->Args({4, 200 << 20})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

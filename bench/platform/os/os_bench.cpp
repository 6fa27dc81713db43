// Costs the table drivers pay on every record: mapping a path text, a region
// lock and unlock on a handle, a positional read, and a share-mode open.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/file_handles.h"
#include "platform/os/path_map.h"
#include "platform/os/region_lock.h"

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string templ = (std::filesystem::temp_directory_path() / "zor-bench-XXXXXX").string();
        path = ::mkdtemp(templ.data());
        std::filesystem::create_directories(path + "/Data/Archivio");
        std::ofstream(path + "/Data/Archivio/Clienti.dbf") << std::string(4096, ' ');
        os::setDriveRoot('C', path);
    }
    ~Folder() {
        os::reloadPathSettings();
        std::filesystem::remove_all(path);
    }
};

void BM_MapPathExisting(benchmark::State& state) {
    Folder f;
    for (auto _ : state) benchmark::DoNotOptimize(os::mapPath("C:\\Data\\Archivio\\Clienti.dbf"));
}
BENCHMARK(BM_MapPathExisting);

// The same path in upper case, while the names on disk are in mixed case. This costs the lookup
// when the text does not match the names exactly.
void BM_MapPathOtherCase(benchmark::State& state) {
    Folder f;
    for (auto _ : state) benchmark::DoNotOptimize(os::mapPath("C:\\DATA\\ARCHIVIO\\CLIENTI.DBF"));
}
BENCHMARK(BM_MapPathOtherCase);

void BM_RegionLockUnlock(benchmark::State& state) {
    Folder f;
    int h = os::FOpen(f.path + "/Data/Archivio/Clienti.dbf", os::FO_READWRITE | os::FO_SHARED);
    uint64_t rec = 0;
    for (auto _ : state) {
        // The offset cycles through 1,000 consecutive bytes starting at 0x40000000, beyond the
        // file's 4,096 bytes. For example, rec = 1,003 gives 0x40000003.
        uint64_t off = 0x40000000ULL + (rec++ % 1000);
        os::FFLock(h, off, 1);
        os::FFUnLock(h, off, 1);
    }
    os::FClose(h);
}
BENCHMARK(BM_RegionLockUnlock);

void BM_ReadAt512(benchmark::State& state) {
    Folder f;
    int h = os::FOpen(f.path + "/Data/Archivio/Clienti.dbf", os::FO_READ | os::FO_SHARED);
    char buf[512];
    // Each iteration reads the same 512 bytes at offset 1,024, inside the 4,096-byte file.
    for (auto _ : state) benchmark::DoNotOptimize(os::FReadAt(h, 1024, buf, sizeof buf));
    os::FClose(h);
}
BENCHMARK(BM_ReadAt512);

void BM_SharedOpenClose(benchmark::State& state) {
    Folder f;
    std::string p = f.path + "/Data/Archivio/Clienti.dbf";
    // The handle is closed as soon as it is opened, so the timed cost is one open plus one close.
    for (auto _ : state) os::FClose(os::FOpen(p, os::FO_READWRITE | os::FO_SHARED));
}
BENCHMARK(BM_SharedOpenClose);

}  // namespace

BENCHMARK_MAIN();

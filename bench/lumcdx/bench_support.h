// What the local driver's benchmark programs share: a private temporary folder
// for one benchmark, which also becomes the working folder (the driver's log
// lands there) and goes with everything in it at the end, and the run of the
// registered benchmarks. One thread.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumcdx/driver/driver.h"

namespace lumbench {

struct Folder {
    std::filesystem::path dir;
    Folder() {
        std::string t = (std::filesystem::temp_directory_path() / "lumcdx-bench-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        std::filesystem::current_path(dir);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const std::string& name) const { return (dir / name).string(); }
};

// Registers the driver and runs the benchmarks the arguments select; the exit code.
inline int runBenchmarks(int argc, char** argv) {
    lumcdx::driver::registerDriverExports();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace lumbench

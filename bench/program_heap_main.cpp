// The main of the benchmarks of programs that move large blocks (zorloader,
// zor-engine): the allocator is set up as those programs set it up.
#include <benchmark/benchmark.h>

#include "platform/os/large_buffers.h"

int main(int argc, char** argv) {
    os::useHeapForLargeBuffers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

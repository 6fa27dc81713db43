// Start-up of the library (InitZorClient): the flag files of the working
// directory, the erase of an oversized client log and the prepared suspend
// message. Runs once per process when the library loads; the results are
// read-only afterwards. Thread-safe.
#pragma once
#include <cstdint>
#include <vector>

namespace zor40 {

struct StartupFlags {
    bool sendTrace = false;  // "Zor.test"
    bool stats = false;      // "Zor.stats"
    bool debFile = false;    // "Zor.debfile"
};

// Runs the start-up steps once; later calls do nothing.
void initZorClient();
// Runs them again in the current working directory (tests).
void rerunStartup();
StartupFlags startupFlags();
// The blob of {MAKELONG(0, 5), {#_SYS, #POWERCHANGE, #SUSPEND}, 0}.
const std::vector<uint8_t>& suspendMessage();

}  // namespace zor40

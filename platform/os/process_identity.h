// A running process told apart from a later one that the system gives the same
// id: its id and the moment it started (clock ticks since boot, from /proc).
// A writer leaves this in a shared file so that others can tell whether it
// still runs. Thread-safe.
#pragma once
#include <cstdint>
#include <optional>

namespace os {

struct ProcessIdentity {
    int pid = 0;
    uint64_t started = 0;
};

// This process.
ProcessIdentity currentProcessIdentity();
// When the process of this id started; nullopt when no process has it (or it
// ended and waits to be reaped).
std::optional<uint64_t> processStartTime(int pid);

}  // namespace os

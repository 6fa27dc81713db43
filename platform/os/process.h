// Processes: the running processes (from /proc), starting a program from an
// argument vector with a working folder (posix_spawn: never a shell), waiting for
// a started program with a time-out through the clock, and a stand-in for
// WaitForInputIdle. Started programs are known by their process id until they are
// waited for to the end or released. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct ProcessInfo {
    int pid = 0;
    std::string name;  // base name of the program file
    std::string path;  // full path of the program file; "" when it cannot be read
};

std::vector<ProcessInfo> listProcesses();
// Info of one process; false when there is no such process.
bool processInfo(int pid, ProcessInfo& out);
// TRUE when a process of that program base name runs; a-z case and a ".exe"
// ending on either side are ignored ("ZorSvc.EXE" finds "zorsvc").
bool isProcessRunning(std::string_view exeName);
int GetCurrentProcessId();

// Starts argv[0] with the arguments in `workDir` (the current folder when empty).
// argv[0] is a path text (mapped with mapPath and made absolute from the current
// folder; a name that does not exist but ends in ".exe" is tried without the
// ending); a bare name not found in the current folder is looked up on PATH.
// Answers the process id, or 0 when the program cannot be started; errno then
// says why (ENOENT also for a missing working folder).
int startProcess(const std::vector<std::string>& argv, std::string_view workDir = {});

enum class WaitResult { Exited, TimedOut, Failed };
// Waits up to `ms` milliseconds of the clock (INFINITE_WAIT: no limit) for a
// started program to end; on Exited the exit code (128 + signal when killed) is
// stored, and the process is forgotten.
WaitResult waitProcess(int pid, uint32_t ms, int* exitCode = nullptr);

inline constexpr uint32_t WAIT_TIMEOUT_CODE = 258;
inline constexpr uint32_t WAIT_FAILED_CODE = 0xFFFFFFFFu;
// Nothing here can tell when a program waits for input, so this waits up to `ms`
// and answers 0 as if it were idle by then; it returns early with WAIT_FAILED_CODE
// when the program ends first (or is unknown). The program is not reaped.
uint32_t WaitForInputIdle(int pid, uint32_t ms);

// Sends SIGTERM (SIGKILL when `force`); false when the process is not one started here.
bool TerminateProcess(int pid, bool force = false);
// Stops tracking a started program without waiting; it is reaped once it ends.
void releaseProcess(int pid);

}  // namespace os

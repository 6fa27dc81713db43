// Starting the main program and looking at running processes. The program
// starts from an argument vector, never through a shell: argv[0] is the
// program's path and the parameters text is split as the Windows command line
// is (quotes and backslashes as CommandLineToArgvW treats them). Thread-safe.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/array.h"

namespace zorloader {

// {program, parameters split}.
std::vector<std::string> mainProgramArgv(std::string_view program, std::string_view parameters);

// MYWINEXEC: starts `argv` in `workDir` (the current folder when empty);
// answers the process id, 0 when it cannot start. With `wait`, waits for its end.
int MyWinExec(const std::vector<std::string>& argv, std::string_view workDir, bool wait);

// CHECKPROCESSRUNNING: TRUE when a process of that program base name runs
// (a-z case ignored).
bool CheckProcessRunning(std::string_view exeName);
// PROCESSESINFO: {base name, full path}, or the placeholder texts
// {"No name found !!!", "No path found !!!"} for a process that cannot be read.
rt::Array ProcessesInfo(int pid);

}  // namespace zorloader

/*
 * Builds the argument vector of the main program from its path and a parameters text, starts it in
 * a folder with an optional wait for its end, and asks the OS layer whether a program runs and
 * what name and path a process id has.
 */
#include "zorloader/main_program.h"

#include "platform/os/clock.h"
#include "platform/os/command_line.h"
#include "platform/os/process.h"

namespace zorloader {

std::vector<std::string> mainProgramArgv(std::string_view program, std::string_view parameters) {
    std::vector<std::string> argv{std::string(program)};
    // A placeholder program name, so that every word of the text follows the
    // rules of the arguments after the first.
    std::vector<std::string> words = os::CommandLineToArgv("x " + std::string(parameters));
    // Index 1 onward drops the placeholder, so the parameters a "b c" give words {"x", "a", "b c"}
    // and argv {program, "a", "b c"}.
    for (size_t i = 1; i < words.size(); ++i) argv.push_back(words[i]);
    return argv;
}

int MyWinExec(const std::vector<std::string>& argv, std::string_view workDir, bool wait) {
    int pid = os::startProcess(argv, workDir);
    // A process that did not start (pid 0) is never waited for.
    if (pid != 0 && wait) os::waitProcess(pid, os::INFINITE_WAIT);
    return pid;
}

bool CheckProcessRunning(std::string_view exeName) { return os::isProcessRunning(exeName); }

rt::Array ProcessesInfo(int pid) {
    os::ProcessInfo info;
    if (!os::processInfo(pid, info)) return {rt::Usual("No name found !!!"), rt::Usual("No path found !!!")};
    return {rt::Usual(info.name), rt::Usual(info.path.empty() ? std::string("No path found !!!") : info.path)};
}

}  // namespace zorloader

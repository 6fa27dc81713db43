// A child program driven a line at a time: each command is written to its
// input, each answer is a line of its output.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace zct {

class LineChild {
public:
    explicit LineChild(std::vector<std::string> args) {
        // Close-on-exec: a child started later must not hold this one's input open.
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~LineChild() { end(); }
    LineChild(const LineChild&) = delete;
    LineChild& operator=(const LineChild&) = delete;

    // Sends a command ("" sends nothing) and answers its line ("" when the child is gone).
    std::string ask(const std::string& command) {
        if (!in_ || !out_) return "";
        if (!command.empty()) {
            std::fprintf(in_, "%s\n", command.c_str());
            std::fflush(in_);
        }
        std::string s;
        char line[4096];
        while (std::fgets(line, sizeof line, out_)) {
            s += line;
            if (!s.empty() && s.back() == '\n') break;
        }
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    // Closes its input and answers its exit code.
    int end() {
        if (in_) std::fclose(in_);
        in_ = nullptr;
        if (out_) std::fclose(out_);
        out_ = nullptr;
        int status = -1;
        if (pid_) ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

}  // namespace zct

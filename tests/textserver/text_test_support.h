// Shared helpers of the TextServer tests: a private temporary folder, files written
// and read byte for byte, late-bound calls on the servers, captured trace lines and
// child programs (python3, iconv, cobc) started from an argument vector.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "textserver/textserver.h"

namespace texttest {

using rt::Symbol;
using rt::Usual;

class Folder {
public:
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "textserver-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    std::string read(const std::string& name) const { return readFile(file(name)); }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string path_;
};

inline Usual make(const char* cls, std::initializer_list<Usual> args = {}) {
    textserver::registerTextServer();
    std::vector<Usual> a(args);
    return rt::CreateInstance(Symbol(cls), a);
}
inline Usual send(const Usual& o, const char* m, std::initializer_list<Usual> args = {}) {
    std::vector<Usual> a(args);
    return rt::Send(o, Symbol(m), a);
}
inline Usual get(const Usual& o, const char* name) { return rt::IVarGet(o, Symbol(name)); }
inline void put(const Usual& o, const char* name, const Usual& v) { rt::IVarPut(o, Symbol(name), v); }

// Trace lines written while the object lives.
class TraceCapture {
public:
    TraceCapture() {
        prev_ = rt::setTraceSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~TraceCapture() { rt::setTraceSink(prev_); }
    bool has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    bool hasPrefix(const std::string& prefix) const {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    rt::TraceSink prev_;
};

// Runs a program to its end in `dir`; answers its exit code (-1 when it could not start).
inline int run(const std::vector<std::string>& argv, const std::string& dir = {}) {
    int pid = os::startProcess(argv, dir);
    if (pid == 0) return -1;
    int code = -1;
    return os::waitProcess(pid, 120000, &code) == os::WaitResult::Exited ? code : -1;
}

// A program found on PATH.
inline bool onPath(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::stringstream ss(path ? path : "");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace texttest

// A private temporary folder for one test, removed with everything in it; it can
// also be made the working directory for the test's lifetime.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/lumcdx-script-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void enter() {
        oldCwd_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    // Sets a file's last-write time, in seconds since the epoch.
    void setTime(const std::string& name, long seconds) const {
        struct timespec ts[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, file(name).c_str(), ts, 0);
    }

private:
    std::string path_;
    std::string oldCwd_;
};

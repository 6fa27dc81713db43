// A fresh temporary folder made the working directory while the object lives;
// the earlier working directory comes back and the folder goes when it dies.
// For tests whose code under test writes logs and flag files into the working
// directory. One thread; not copyable.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testcommon {

class TempWorkDir {
public:
    explicit TempWorkDir(const std::string& prefix) : old_(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~TempWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        if (ec) std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir_, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

}  // namespace testcommon

// A private temporary folder for one benchmark of the local driver, which also
// becomes the working folder (the driver's log lands there); removed with
// everything in it at the end. One thread.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace lumbench {

struct Folder {
    std::filesystem::path dir;
    Folder() {
        std::string t = (std::filesystem::temp_directory_path() / "lumcdx-bench-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        std::filesystem::current_path(dir);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const std::string& name) const { return (dir / name).string(); }
};

}  // namespace lumbench

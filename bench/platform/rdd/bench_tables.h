// What the table benchmarks share: a private temporary folder for one run,
// removed with everything in it at the end, and the tests' way of writing a
// table structure as a list. One thread.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/platform/rdd/table_structure.h"

namespace rddbench {

struct Folder {
    std::string path;
    Folder() {
        std::string templ = (std::filesystem::temp_directory_path() / "zor-rdd-bench-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

}  // namespace rddbench

// The private temporary folder that the TextServer benchmarks write their files
// into; removed when the program ends.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace textbench {

inline const std::string& folder() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "textserver-bench-XXXXXX").string();
        return std::string(::mkdtemp(tmpl.data()) ? tmpl : "/tmp");
    }();
    return dir;
}

inline struct RemoveFolder {
    ~RemoveFolder() {
        std::error_code ec;
        std::filesystem::remove_all(folder(), ec);
    }
} removeFolder;

}  // namespace textbench

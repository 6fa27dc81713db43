// What the table benchmarks share: a private temporary folder for one run,
// removed with everything in it at the end, and a table structure written as a
// list of {name, type, length, decimals}. One thread.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/runtime/array.h"
#include "platform/runtime/usual.h"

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

struct FieldRow {
    const char* name;
    const char* type;
    int len;
    int dec;
};

// The structure array DbCreate takes.
inline rt::Usual structureOf(std::initializer_list<FieldRow> fields) {
    rt::Array s;
    for (const FieldRow& f : fields)
        s.push_back(rt::Usual(rt::Array{rt::Usual(f.name), rt::Usual(f.type), rt::Usual(f.len), rt::Usual(f.dec)}));
    return rt::Usual(s);
}

}  // namespace rddbench

/*
 * Implements the test helpers: TempFolder makes a uniquely named folder under the system temporary
 * directory and removes it with all its contents on destruction, while the free functions write,
 * read and test for files as whole binary contents.
 */
#include "os_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ostest {

TempFolder::TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "zor-os-XXXXXX").string();
    // mkdtemp rewrites the six X characters in place, which is why the string's own writable
    // buffer is passed.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string childProgram() { return OS_TEST_CHILD; }

}  // namespace ostest

// Helpers of the platform/os tests: a private temporary folder per test and small
// file utilities. The folder and everything in it go when the object does.
#pragma once
#include <string>
#include <string_view>

namespace ostest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// Path of the helper program that the process tests start.
std::string childProgram();

}  // namespace ostest

// Starts a private Xvfb server for a test and stops it afterwards: a real child
// process on a display number the server picks itself.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace guitest {

class Xvfb {
public:
    // -displayfd makes Xvfb pick a free display number and write it, ending in a newline, to the
    // pipe. The constructor blocks reading it. On any failure display_ stays empty, so ok()
    // answers false.
    explicit Xvfb(int width = 640, int height = 480) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child keeps only the write end, and its standard error goes to /dev/null.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes its write end, so the read sees end-of-file if Xvfb exits without
        // writing.
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            // waitpid reaps the terminated child so no zombie stays behind.
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
    }
    // Not copyable, since two copies would each stop the same process.
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a program and answers its standard output.
inline std::string capture(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // Copied because argv needs non-const char pointers into strings that live until the spawn.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    if (rc == 0) {
        int st;
        waitpid(pid, &st, 0);
    }
    return out;
}

// The pixels of an XWD dump of 32 bits per pixel, as 0x00RRGGBB, with its size;
// empty when the dump is not one.
struct XwdImage {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
};

// Four bytes from off, most significant first.
inline uint32_t be32(const std::string& s, size_t off) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[off + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

inline XwdImage parseXwd(const std::string& s) {
    XwdImage d;
    if (s.size() < 100) return d;
    uint32_t headerSize = be32(s, 0), width = be32(s, 16), height = be32(s, 20), byteOrder = be32(s, 28);
    uint32_t bpp = be32(s, 44), bytesPerLine = be32(s, 48), ncolors = be32(s, 76);
    // Pixel data follows the header and ncolors colour entries of 12 bytes each.
    size_t data = size_t(headerSize) + size_t(ncolors) * 12;
    // Only 32-bit pixels are accepted, and the string must hold height rows of bytesPerLine bytes.
    // Otherwise the zero-sized image is returned.
    if (bpp != 32 || s.size() < data + size_t(bytesPerLine) * height) return d;
    d.width = int(width);
    d.height = int(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            size_t o = data + size_t(y) * bytesPerLine + size_t(x) * 4;
            uint32_t v;
            // A byteOrder of 0 copies the four bytes as they stand, and any other value reads them
            // most significant first.
            if (byteOrder == 0) std::memcpy(&v, s.data() + o, 4);
            else v = be32(s, o);
            // The top byte is dropped so pixels compare as 0x00RRGGBB.
            d.px.push_back(v & 0xFFFFFF);
        }
    return d;
}

// A window of an X display as the server shows it (xwd).
inline XwdImage screenshot(const std::string& display, unsigned long xwindow) {
    return parseXwd(capture({"xwd", "-silent", "-display", display, "-id", std::to_string(xwindow)}));
}

}  // namespace guitest

// zor-engine: serves a folder over the engine protocol on 127.0.0.1 until
// SIGINT or SIGTERM. Logs to stderr; exits 2 on bad options, 1 when it
// cannot start.
#include <dlfcn.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/login/password_hash.h"
#include "engine/options.h"
#include "engine/server/server.h"
#include "engine/tables/served_table.h"
#include "platform/os/large_buffers.h"
#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/core/driver_registry.h"

using namespace engine;

namespace {

// Decoded index pages a session's bag keeps (ZOR_INDEX_CACHE_KB overrides the bytes).
constexpr size_t kSessionBagPages = 4096;
constexpr size_t kSessionBagBytes = size_t(1) << 20;

int fail(const std::string& message, int code) {
    std::cerr << "zor-engine: " << message << "\n";
    return code;
}

std::shared_ptr<RsaKey> serverKey(const std::filesystem::path& file, std::string& error) {
    if (file.empty()) return RsaKey::generate(2048, error);
    // A path whose state cannot be read (a link loop, a name too long, a
    // folder that may not be searched) is neither loaded nor made.
    std::error_code ec;
    bool there = std::filesystem::exists(file, ec);
    if (ec) {
        error = "cannot use --key " + file.string() + ": " + ec.message();
        return nullptr;
    }
    if (there) return RsaKey::load(file, error);
    auto key = RsaKey::generate(2048, error);
    if (key && !key->save(file, error)) return nullptr;
    if (key) logToStderr("made a new key in " + file.string());
    return key;
}

// The file a driver's RDDINIT lives in.
std::string driverFile(rdd::RddInitFn init) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(init), &info) == 0 || !info.dli_fname) return "?";
    return info.dli_fname;
}

// The table drivers served tables get and where each was found. The local
// driver laid over them keeps the transaction journal: without it a
// transaction cannot begin, which a user otherwise learns only from a client.
std::string tableDriversLine() {
    TableOptions tables;
    // The drivers a client may name, each run of them from one file named once.
    std::string line = "table drivers: ";
    std::string file;
    for (size_t i = 0; i < tables.drivers.size(); ++i) {
        rdd::RddInitFn init = rdd::loadDriver(tables.drivers[i]);
        std::string from = init ? driverFile(init) : "not found";
        if (i > 0) line += from == file ? ", " : " (" + file + "), ";
        line += tables.drivers[i];
        file = from;
    }
    if (!file.empty()) line += " (" + file + ")";
    bool journalled = false;
    for (const std::string& name : tables.additional) {
        rdd::RddInitFn init = rdd::loadDriver(name);
        if (init) {
            line += "; " + name + " (" + driverFile(init) + ") laid over the served tables";
            journalled = true;
        } else {
            line += "; " + name + " not found (lib" + name + ".so beside the program or on its library path)";
        }
    }
    return line + (journalled ? ": transactions are journalled" : ": transactions are not journalled and cannot begin");
}

// The password for --hash-password: on a terminal after a prompt, with echo
// off while it is typed; from a pipe or file, its first line as it stands.
bool readPassword(std::string& password) {
    if (!::isatty(STDIN_FILENO)) return bool(std::getline(std::cin, password));
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    // Echo goes off before the prompt shows: what is typed after it is never
    // echoed, and nothing typed after it is thrown away.
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The prompt goes where the person looks, never into the hash on stdout.
    std::cerr << "Password: " << std::flush;
    const bool read = bool(std::getline(std::cin, password));
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    os::useHeapForLargeBuffers();
    os::useOneArenaPerCore();
    // Every session keeps a bag per table it has open: decoded index pages are
    // bounded per bag, so that a session's memory does not grow with what it reads.
    rdd::cdx::Bag::setDefaultCacheBounds(kSessionBagPages, kSessionBagBytes);
    std::vector<std::string> args(argv + 1, argv + argc);
    ProgramOptions opt;
    std::string error;
    if (!parseOptions(args, opt, error)) return fail(error + "\n" + usageText(), 2);
    if (opt.help) {
        std::cout << usageText();
        return 0;
    }
    if (opt.hashPassword) {
        std::string password;
        if (!readPassword(password) || password.empty()) return fail("no password on stdin", 2);
        std::string hash = hashPassword(password);
        if (hash.empty()) return fail("cannot hash the password", 1);
        std::cout << hash << "\n";
        return 0;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(opt.root, ec)) return fail("--root " + opt.root.string() + " is not a folder", 2);

    // The limits as the options set them, every one of them.
    ServerConfig cfg = opt.limits;
    cfg.root = opt.root;
    cfg.port = opt.port;
    cfg.maxPendingLogins = opt.maxPendingLogins;
    cfg.users = UserTable::load(opt.users, error);
    if (!cfg.users) return fail(error, 2);
    cfg.key = serverKey(opt.key, error);
    if (!cfg.key) return fail(error, 1);

    // The signals are taken by sigwait below, never by a thread of the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    logToStderr(tableDriversLine());
    Server server(std::move(cfg));
    // The request record is for tests that read it in-process; a served
    // program would keep the newest requests for nobody.
    server.instruments().setRecording(false);
    if (!server.start(error)) return fail(error, 1);
    if (!opt.publicKey.empty()) {
        std::ofstream out(opt.publicKey, std::ios::binary | std::ios::trunc);
        std::string blob = server.publicKeyBlob();
        if (!out.write(blob.data(), std::streamsize(blob.size())) || !out.flush())
            return fail("cannot write " + opt.publicKey.string(), 1);
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    logToStderr(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    server.stop();
    return 0;
}

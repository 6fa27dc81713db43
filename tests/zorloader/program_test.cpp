// The zorloader program as a real child process against the engine server on
// loopback: its options, how it finds its INI file, what it does on settings it
// cannot use, its exit status and log lines for failed connections and starts,
// what it erases, folder settings without a separator or relative, and the
// temporary file of a run that was killed or stopped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loader_engine.h"
#include "lying_server.h"
#include "temp_folder.h"
#include "zorloader/loader_app.h"

// Runs the built loader as a real child process against a loader engine started per test on
// loopback, then checks its exit status, its standard output and error, the log beside its copied
// program file, and the files left in the program folder. SetUp gives each test a work folder with
// bin, server, prog, cfg and home subfolders. It copies the loader and the sample main program,
// and seeds the server folder with a 200000-byte KARNEXLIB.DLL. settings() and writeIni() build
// the INI a run reads. spawn() fixes the child's folder, output files, descriptor 5, environment
// and file size limit, and finish() waits for its end. environ is declared here because spawn
// copies and filters it for the child.
extern char** environ;

using namespace loadertest;
namespace fs = std::filesystem;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Files named as the loader names its temporary files.
std::vector<std::string> temporaryFiles(const std::string& folder) {
    // A name counts when it is exactly 13 characters, starts with lower-case "kup" and has ".TMP"
    // from index 9, leaving six free characters. For example, "kupABCDEF.TMP" is 3 + 6 + 4 = 13
    // and matches, while "kupfile.TMP" (11) and "kupABCDEF.TMP.old" (17) do not. The prefix and
    // extension are case sensitive, and only the folder's top level is read.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string n = e.path().filename().string();
        if (n.size() == 13 && n.rfind("kup", 0) == 0 && n.substr(9) == ".TMP") names.push_back(n);
    }
    return names;
}

// A socket bound on 127.0.0.1 and never listening: its port refuses
// connections, and no one else can take it while it is open. -1 on failure.
int refusingSocket(std::string& port) {
    // sin_port is left zero by the value initialisation, so bind lets the kernel pick a free port,
    // and getsockname reads back which one. The caller owns the descriptor and must close it to
    // free the port.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // On a failed bind or getsockname the socket is closed here, so -1 never leaks a
        // descriptor.
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = std::to_string(ntohs(a.sin_port));
    return fd;
}

// Counts non-overlapping matches: after each hit the search resumes past its end, so "aa" in
// "aaaa" counts 2, not 3.
size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
    return n;
}

// What a run may change in the loader's process.
struct Extra {
    std::vector<std::string> env;          // NAME=value added to the environment
    // Left at RLIM_INFINITY, spawn does not touch the limit at all.
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, as ulimit -f sets it
};

// Each test gets a fresh TempFolder and engine, so no file, log or counter carries over between
// tests.
class LoaderProgram : public ::testing::Test {
protected:
    // The order matters: the engine is started on server_ before the sample main program and the
    // DLL are put there. A failed start ends the test through ASSERT_TRUE.
    void SetUp() override {
        std::string missing = missingClientExport();
        // A skip here still runs TearDown, with engine_ still empty.
        if (!missing.empty()) GTEST_SKIP() << "the client library has no " << missing << " yet";
        bin_ = work_.sub("bin");
        server_ = work_.sub("server");
        prog_ = work_.sub("prog");
        cfg_ = work_.sub("cfg");
        home_ = work_.sub("home");
        // The loader logs beside its program file: a copy of its own per test.
        fs::copy_file(ZORLOADER_PROGRAM, bin_ + "/zorloader");
        std::string error;
        engine_ = startLoaderEngine(server_, error);
        ASSERT_TRUE(engine_) << error;
        // Copied into the server folder, so a run only has the main program in prog_ after
        // downloading it. Tests that expect no download copy it into prog_ themselves.
        fs::copy_file(SAMPLE_MAIN, server_ + "/zor-sample-main");
        // These 200000 'k' bytes are what later tests compare against to prove a download
        // happened.
        writeFile(server_ + "/KARNEXLIB.DLL", std::string(200000, 'k'));
    }
    void TearDown() override {
        // engine_ is null when SetUp skipped or the engine did not start.
        if (engine_) engine_->stop();
    }

    // The usual settings for a run against the engine, with changes.
    Settings settings(const Settings& changes = {}) {
        // The std::map lets a change replace a default or add a new key such as Password. The
        // result comes out ordered by key, not by insertion. Destinazione and EseguiDa end with
        // "/" by default.
        std::map<std::string, std::string> s{{"Server", "127.0.0.1"},
                                             {"Porta", std::to_string(engine_->port())},
                                             {"Origine", ""},
                                             {"Destinazione", prog_ + "/"},
                                             {"EseguiDa", prog_ + "/"},
                                             {"NomeEXE", "zor-sample-main"}};
        for (const auto& [k, v] : changes) s[k] = v;
        Settings out(s.begin(), s.end());
        return out;
    }
    static void writeIni(const std::string& path, const Settings& keys) {
        std::string text = "[Loader]\n";
        for (const auto& [k, v] : keys)
            if (v != "<none>") text += k + "=" + v + "\n";
        writeFile(path, text);
    }

    // Starts the loader in `cwd`; `inherit` is opened read-only as descriptor 5 of the child.
    pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& inherit = {},
                const Extra& extra = {}) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child changes into cwd before exec, so relative INI paths and folder settings are
        // resolved against it.
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        std::string out = work_.path() + "/stdout.txt";
        // Both output files are truncated on every spawn, so stdoutText and stderrText only ever
        // hold the latest run.
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string err = work_.path() + "/stderr.txt";
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Lets a test name the INI as /proc/self/fd/5, which the child resolves to its own
        // read-only descriptor.
        if (!inherit.empty()) posix_spawn_file_actions_addopen(&fa, 5, inherit.c_str(), O_RDONLY, 0);
        std::string program = bin_ + "/zorloader";
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        // rfind(prefix, 0) is 0 only when v starts with prefix. The condition therefore keeps a
        // variable only when it matches none of the four prefixes, so the caller's HOME and loader
        // settings never reach the child.
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("HOME=", 0) && v.rfind("ZOR_LOADER_", 0) && v.rfind("ZOR_DRIVE", 0) && v.rfind("ZOR_REGISTRY=", 0))
                env.push_back(v);
        }
        // Pointing HOME at an empty per-test folder lets the help test prove nothing was created
        // under it.
        env.push_back("HOME=" + home_);
        env.push_back("ZOR_LOADER_TERMINAL=0");
        // Extra variables go last, after the filtered copy and the fixed entries.
        env.insert(env.end(), extra.env.begin(), extra.env.end());
        std::vector<char*> cargv, cenv;
        // The char pointers point into argv and env, which must stay alive until posix_spawn
        // returns.
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        pid_t pid = -1;
        // The child inherits the limit; this process writes nothing big meanwhile.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        if (extra.fileSizeLimit != RLIM_INFINITY) {
            rlimit limited{extra.fileSizeLimit, before.rlim_max};
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, cargv.data(), cenv.data());
        setrlimit(RLIMIT_FSIZE, &before);
        posix_spawn_file_actions_destroy(&fa);
        // A spawn failure is recorded but not fatal. The -1 it yields makes finish return -1 at
        // once.
        EXPECT_EQ(rc, 0);
        return rc == 0 ? pid : -1;
    }
    // The exit status (128 + signal when killed); a run that outlives a minute is killed and fails.
    int finish(pid_t pid) {
        // Polls with WNOHANG every 5 ms up to 12000 times, about a minute in all. A kill yields
        // 128 plus the signal, so SIGTERM (15) gives 143.
        if (pid <= 0) return -1;
        int status = 0;
        for (int i = 0; i < 12000; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After the timeout the child is killed and reaped, so no zombie or running loader
        // outlives the test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the loader did not end";
        return -1;
    }
    int run(const std::vector<std::string>& args, const std::string& cwd, const std::string& inherit = {},
            const Extra& extra = {}) {
        return finish(spawn(args, cwd, inherit, extra));
    }
    // The log sits in bin_, beside the copied program, not in the working folder.
    std::string log() const { return readFile(bin_ + "/ZorLoader.log"); }
    std::string stderrText() const { return readFile(work_.path() + "/stderr.txt"); }
    std::string stdoutText() const { return readFile(work_.path() + "/stdout.txt"); }
    // A start is counted by main-args.txt existing in prog_, so cases that run several times
    // remove it first.
    bool started() const { return fs::exists(prog_ + "/main-args.txt"); }

    // Members are destroyed in reverse order, so engine_ goes before work_ and the folders it
    // serves from.
    TempFolder work_;
    std::string bin_, server_, prog_, cfg_, home_;
    std::unique_ptr<engine::Server> engine_;
};

}  // namespace

TEST_F(LoaderProgram, HelpAndVersionAnswerOnStandardOutputAndRunNothing) {
    // A settings file of that name, which a run would read, update and connect with.
    std::string scratch = work_.sub("scratch");
    // Writes INI files named exactly like the options into the working folder, so a run that took
    // an option for an INI path would change them.
    for (const char* name : {"--help", "-h", "--version"}) writeIni(scratch + "/" + name, settings());
    // All three files hold the same text, so one copy serves as the reference for each.
    const std::string ini = readFile(scratch + "/--help");
    const struct {
        const char* arg;
        std::vector<std::string> says;
    } cases[] = {
        {"--help",
         {"usage: zorloader [INI]", "2  the main program did not start", "3  a setting cannot be used",
          bin_ + "/ZorLoader.log", "./--help"}},
        {"-h", {"usage: zorloader [INI]", "0  the folder is up to date and the main program started"}},
        {"--version", {"zorloader 1.", "client library Zor40 4."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // Every option must exit 0 with its text on standard output and nothing on standard error.
        EXPECT_EQ(run({c.arg}, scratch), 0) << stderrText();
        for (const std::string& text : c.says) EXPECT_NE(stdoutText().find(text), std::string::npos) << stdoutText();
        EXPECT_EQ(stderrText(), "");
        EXPECT_EQ(readFile(scratch + "/" + c.arg), ini) << "the file of that name is neither read nor written";
    }
    // Only the three INI files are in scratch, so the option runs created nothing in their working
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 3);
    EXPECT_FALSE(fs::exists(bin_ + "/ZorLoader.log"));
    EXPECT_TRUE(fs::is_empty(home_)) << "no drive folder, registry or log under HOME";
    // Both engine counters stay at zero, showing no run reached the engine.
    EXPECT_EQ(engine_->instruments().counter("ELON") + engine_->instruments().counter("LI"), 0u);
    EXPECT_FALSE(fs::exists(prog_ + "/KARNEXLIB.DLL"));

    // Named with a folder, the same file is the INI path.
    EXPECT_EQ(run({"./--help"}, scratch), zorloader::kExitStarted) << stderrText();
    EXPECT_EQ(stdoutText().find("usage:"), std::string::npos);
    EXPECT_EQ(readFile(prog_ + "/KARNEXLIB.DLL"), std::string(200000, 'k'));
    EXPECT_NE(readFile(scratch + "/--help"), ini) << "the run wrote its keys back";
}

TEST_F(LoaderProgram, ARelativeIniPathIsResolvedOnceAgainstTheStartingFolder) {
    writeIni(cfg_ + "/a.ini", settings());
    EXPECT_EQ(run({"a.ini"}, cfg_), zorloader::kExitStarted) << stderrText();
    EXPECT_FALSE(fs::exists(prog_ + "/a.ini")) << "no stray INI file in the program folder";
    EXPECT_EQ(readFile(prog_ + "/KARNEXLIB.DLL"), std::string(200000, 'k'));
    EXPECT_TRUE(started());
    EXPECT_NE(readFile(cfg_ + "/a.ini").find("Titolo="), std::string::npos) << "the keys go back into the INI read";
}

TEST_F(LoaderProgram, AnIniPathNamingAFolderIsASettingError) {
    // The path exists but is a folder, which yields the settings status, with the message on
    // standard error and in the log.
    EXPECT_EQ(run({cfg_}, work_.path()), zorloader::kExitSettings);
    EXPECT_NE(stderrText().find("Impossibile leggere il file di impostazioni " + cfg_), std::string::npos)
        << stderrText();
    EXPECT_NE(log().find("Impossibile leggere il file di impostazioni " + cfg_ + ": \xE8 una cartella"),
              std::string::npos)
        << log();
    EXPECT_FALSE(started());
}

TEST_F(LoaderProgram, AFailedWriteBackIsLoggedOnceAndTheRunReadsWhatItRead) {
    // Origine is missing: its first read answers "" and the second would
    // answer "*.*" if the key had not been kept. The INI is reached through a
    // descriptor, so its folder takes no new file even for root.
    writeIni(cfg_ + "/karnex.ini", settings({{"Origine", "<none>"}}));
    // The child's /proc/self/fd/5 is the read-only descriptor opened by spawn, so the run can read
    // the INI but not write it back.
    EXPECT_EQ(run({"/proc/self/fd/5"}, work_.path(), cfg_ + "/karnex.ini"), zorloader::kExitStarted) << log();
    EXPECT_EQ(readFile(prog_ + "/KARNEXLIB.DLL"), std::string(200000, 'k'));
    EXPECT_TRUE(started());
    // The failed write-back is logged exactly once, and the run still downloads and starts.
    EXPECT_EQ(occurrences(log(), "Impossibile aggiornare il file di impostazioni /proc/self/fd/5"), 1u) << log();
}

TEST_F(LoaderProgram, TheExitStatusAndTheLogNameEachFailure) {
    std::string refusedPort;
    // The socket stays open through every case, so its port keeps refusing and no other process
    // can take it.
    int idle = refusingSocket(refusedPort);
    ASSERT_GE(idle, 0);
    const struct {
        const char* name;
        Settings changes;
        int status;
        std::string logged;  // "" for no error line
    } cases[] = {
        {"updated and started", {}, zorloader::kExitStarted, ""},
        {"wrong password", {{"Password", "sbagliata"}}, zorloader::kExitNotUpdated,
         "risponde ma l'accesso dell'utente Loader non \xE8 riuscito (nome o password errati, o accessi sospesi)"},
        {"refused", {{"Porta", refusedPort}}, zorloader::kExitNotUpdated, "connessione rifiutata da 127.0.0.1:"},
        {"main program missing", {{"NomeEXE", "manca"}}, zorloader::kExitNotStarted,
         "Avvio di " + prog_ + "/manca non riuscito: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and start marker are removed per case, so each check sees only that case's run.
        fs::remove(bin_ + "/ZorLoader.log");
        fs::remove(prog_ + "/main-args.txt");
        writeIni(cfg_ + "/karnex.ini", settings(c.changes));
        EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), c.status) << stderrText();
        std::string text = log();
        if (c.logged.empty()) {
            // Error lines contain "***", so a clean run must log none.
            EXPECT_EQ(text.find("***"), std::string::npos) << text;
        } else {
            EXPECT_EQ(occurrences(text, c.logged), 1u) << text;
        }
    }
    // Standard error holds only the last case's run, the one whose main program is missing.
    EXPECT_NE(stderrText().find("Attenzione! Non"), std::string::npos) << "the dialog keeps its texts";
    ::close(idle);
}

TEST_F(LoaderProgram, APortOutsideOneTo65535IsASettingError) {
    fs::copy_file(SAMPLE_MAIN, prog_ + "/zor-sample-main");
    for (const std::string& port : {std::to_string(65536 + engine_->port()), std::string("99999999999"),
                                    std::string("0"), std::string("12ab"), std::string("")}) {
        SCOPED_TRACE(port);
        fs::remove(bin_ + "/ZorLoader.log");
        writeIni(cfg_ + "/karnex.ini", settings({{"Porta", port}}));
        EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitSettings);
        EXPECT_NE(stderrText().find("Porta " + port + " non valida"), std::string::npos) << stderrText();
        EXPECT_EQ(occurrences(log(), "Porta " + port + " non valida"), 1u) << log();
    }
    EXPECT_EQ(engine_->instruments().counter("ELON") + engine_->instruments().counter("LI"), 0u)
        << "no connection was tried";
    EXPECT_FALSE(fs::exists(prog_ + "/KARNEXLIB.DLL"));
    EXPECT_TRUE(started()) << "the main program starts from the files on disk";
}

TEST_F(LoaderProgram, WithoutAnIniFileNothingOutsideTheProgramFolderIsErased) {
    std::string scratch = work_.sub("scratch");
    for (const char* name : {"KARNEX.EXE", "KARNEXLIB.DLL", "MUV.DLL"}) writeFile(scratch + "/" + name, "user's own");
    EXPECT_NE(run({}, scratch), zorloader::kExitStarted);
    for (const char* name : {"KARNEX.EXE", "KARNEXLIB.DLL", "MUV.DLL"})
        EXPECT_EQ(readFile(scratch + "/" + name), "user's own") << name;
}

TEST_F(LoaderProgram, FolderSettingsWithoutASeparatorNameTheFolder) {
    // Folder settings without a trailing "/" must still mean the folder itself.
    writeIni(cfg_ + "/karnex.ini", settings({{"Destinazione", prog_}, {"EseguiDa", prog_}}));
    EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitStarted) << log();
    EXPECT_EQ(readFile(prog_ + "/KARNEXLIB.DLL"), std::string(200000, 'k'));
    EXPECT_TRUE(started());
    // Every entry of the work folder whose name starts with "prog" must be exactly "prog". A name
    // built by plain concatenation, such as "progKARNEXLIB.DLL", would fail this.
    for (const auto& e : fs::directory_iterator(work_.path()))
        EXPECT_EQ(e.path().filename().string().rfind("prog", 0) == 0, e.path().filename() == "prog")
            << "nothing beside the folder: " << e.path();
}

TEST_F(LoaderProgram, RelativeFolderSettingsAreTakenFromTheStartingFolder) {
    fs::copy_file(SAMPLE_MAIN, prog_ + "/zor-sample-main");
    // The same relative folder in four spellings, including a trailing backslash, each resolved
    // against work_ as the starting folder.
    for (const char* folder : {"prog", "prog/", "prog\\", "./prog"}) {
        SCOPED_TRACE(folder);
        fs::remove(bin_ + "/ZorLoader.log");
        // Removing the DLL and marker each time makes every spelling prove its own download and
        // start.
        fs::remove(prog_ + "/KARNEXLIB.DLL");
        fs::remove(prog_ + "/main-args.txt");
        writeIni(cfg_ + "/karnex.ini", settings({{"Destinazione", folder}, {"EseguiDa", folder}}));
        EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitStarted) << log();
        EXPECT_EQ(readFile(prog_ + "/KARNEXLIB.DLL"), std::string(200000, 'k'));
        std::string args = readFile(prog_ + "/main-args.txt");
        // The first line of main-args.txt must be the canonical program folder, however the
        // setting spelled it.
        EXPECT_EQ(args.substr(0, args.find('\n')), fs::canonical(prog_).string()) << "started in the folder named";
    }
    // After a failed start the product files go from the program folder it names.
    fs::remove(bin_ + "/ZorLoader.log");
    // Same-named files inside and outside prog_ show which folder the failed run erases from.
    writeFile(prog_ + "/MUV.DLL", "product file");
    writeFile(work_.path() + "/MUV.DLL", "not in the program folder");
    writeIni(cfg_ + "/karnex.ini", settings({{"Destinazione", "prog"}, {"EseguiDa", "prog"}, {"NomeEXE", "manca"}}));
    EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitNotStarted);
    EXPECT_EQ(occurrences(log(), " - *** Avvio di " + prog_ + "/manca non riuscito"), 1u) << log();
    EXPECT_FALSE(fs::exists(prog_ + "/MUV.DLL"));
    EXPECT_EQ(readFile(work_.path() + "/MUV.DLL"), "not in the program folder");
}

TEST_F(LoaderProgram, OrigineNamesAServerFolderWithItsSeparator) {
    // The listing asks for Origine + "*.*" and a download for Origine + the
    // listed name: without its separator a folder's name is a prefix of the
    // names listed, and what is listed is then asked for under another name.
    fs::copy_file(SAMPLE_MAIN, prog_ + "/zor-sample-main");
    // sub/INSUB.DLL and the root file subROOT.DLL make the two Origine spellings list different
    // names.
    fs::create_directory(server_ + "/sub");
    writeFile(server_ + "/sub/INSUB.DLL", "in the folder");
    writeFile(server_ + "/subROOT.DLL", "in the root");
    const struct {
        const char* origine;
        int status;
        bool inSub;
        std::string failed;
    } cases[] = {{"sub/", zorloader::kExitStarted, true, ""},
                 {"sub", zorloader::kExitNotUpdated, false, " - *** Errore Ricezione File ***\r\nsubROOT.DLL -2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origine);
        fs::remove(bin_ + "/ZorLoader.log");
        fs::remove(prog_ + "/INSUB.DLL");
        writeIni(cfg_ + "/karnex.ini", settings({{"Origine", c.origine}}));
        EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), c.status) << log();
        EXPECT_EQ(fs::exists(prog_ + "/INSUB.DLL"), c.inSub);
        // KARNEXLIB.DLL in the server root is never fetched under either spelling.
        EXPECT_FALSE(fs::exists(prog_ + "/KARNEXLIB.DLL")) << "nothing of the root but names that start with it";
        EXPECT_FALSE(fs::exists(prog_ + "/subROOT.DLL"));
        if (!c.failed.empty()) {
            EXPECT_EQ(occurrences(log(), c.failed), 1u) << log();
        }
    }
}

TEST_F(LoaderProgram, AStopSignalDuringADownloadRemovesTheTemporaryFile) {
    // 8 << 20 is 8388608 bytes. Together with 200 ms latency per reply, this keeps the download
    // running long enough to signal it.
    writeFile(server_ + "/KARNEXLIB.DLL", std::string(8 << 20, 'k'));
    writeIni(cfg_ + "/karnex.ini", settings());
    // Slow replies, so that the run is caught in the middle of the download.
    engine_->instruments().setReplyLatency(200);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = spawn({cfg_ + "/karnex.ini"}, work_.path());
        auto receiving = [&] {
            for (const std::string& name : temporaryFiles(prog_)) {
                std::error_code ec;
                // With an error_code, file_size returns the largest uintmax_t on failure, which is
                // also greater than 0, so !ec is what rejects a file that vanished.
                if (fs::file_size(prog_ + "/" + name, ec) > 0 && !ec) return true;
            }
            return false;
        };
        // Waits up to 6000 × 5 ms, about 30 seconds, for a non-empty temporary file.
        for (int i = 0; i < 6000 && !receiving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(receiving()) << "the download never started";
        kill(pid, sig);
        // Ending with 128 plus the signal means the loader died by the signal itself, for example
        // SIGINT (2) gives 130, after removing its temporary file.
        EXPECT_EQ(finish(pid), 128 + sig) << "the loader ends by the signal";
        EXPECT_TRUE(temporaryFiles(prog_).empty());
        EXPECT_FALSE(fs::exists(prog_ + "/KARNEXLIB.DLL"));
        EXPECT_FALSE(started());
    }
}

TEST_F(LoaderProgram, TheTemporaryFileOfAKilledRunIsRemovedByTheNext) {
    writeFile(server_ + "/KARNEXLIB.DLL", std::string(8 << 20, 'k'));
    writeIni(cfg_ + "/karnex.ini", settings());
    // Slow replies, so that the run is caught in the middle of the download.
    engine_->instruments().setReplyLatency(200);
    pid_t pid = spawn({cfg_ + "/karnex.ini"}, work_.path());
    for (int i = 0; i < 6000 && temporaryFiles(prog_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGKILL cannot be caught, so the temporary file is left behind for the next run to find.
    kill(pid, SIGKILL);
    EXPECT_EQ(finish(pid), 128 + SIGKILL);
    std::vector<std::string> stale = temporaryFiles(prog_);
    ASSERT_EQ(stale.size(), 1u) << "the killed run left its temporary file";

    // Names the loader does not make, and its pattern in another folder, stay.
    const std::vector<std::string> others{prog_ + "/kupfile.TMP", prog_ + "/KUPABCDEF.TMP", prog_ + "/kupABCDEF.tmp",
                                          prog_ + "/kupABCDEF.TMP.old", cfg_ + "/kupABCDEF.TMP"};
    for (const std::string& p : others) writeFile(p, "not the loader's");
    engine_->instruments().setReplyLatency(0);
    EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitStarted);
    EXPECT_TRUE(temporaryFiles(prog_).empty());
    for (const std::string& p : others) EXPECT_EQ(readFile(p), "not the loader's") << p;
    EXPECT_EQ(fs::file_size(prog_ + "/KARNEXLIB.DLL"), size_t(8 << 20));
}

TEST_F(LoaderProgram, AFrameAboveTheSizeCapEndsTheRunAsABrokenConnection) {
    // The lying server serves from the same server_ folder, and only the listing's reply is
    // replaced.
    LyingServer liar(server_);
    std::string error;
    ASSERT_TRUE(liar.start(error)) << error;
    // The listing's reply announces 2,147,483,632 bytes and sends none of them.
    liar.replaceDirReply([](int32_t) { return WireBytes{0xF0, 0xFF, 0xFF, 0x7F}; });
    fs::copy_file(SAMPLE_MAIN, prog_ + "/zor-sample-main");
    writeIni(cfg_ + "/karnex.ini", settings({{"Porta", std::to_string(liar.port())}}));
    EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitNotUpdated) << stderrText();
    EXPECT_TRUE(started()) << "the main program starts from the files on disk";
    EXPECT_FALSE(fs::exists(prog_ + "/KARNEXLIB.DLL"));
    EXPECT_EQ(occurrences(log(), " - *** Connessione a 127.0.0.1:" + std::to_string(liar.port()) +
                                     " interrotta durante l'elenco dei file: il server ha mandato un frame di "
                                     "lunghezza non accettata (stato 10040) ***"),
              1u)
        << log();
    // The oversized frame is the run's only error line, logged once.
    EXPECT_EQ(occurrences(log(), " - *** "), 1u) << log();
    // The client library's log is written in the starting folder, work_, not beside the loader.
    std::string clientLog = readFile(work_.path() + "/ZorClient.Log");
    EXPECT_EQ(occurrences(clientLog, "Frame length 2147483632 above the limit 268435456"), 1u) << clientLog;
    // A single listing call shows the loader gave up on that server after the bad frame.
    EXPECT_EQ(liar.dirCalls(), 1) << "a server that breaks the protocol is not asked again";
}

TEST_F(LoaderProgram, AFileSizeLimitFailsTheFileAndTheRunGoesOn) {
    // 3 MB on the server, newer than the 1 MiB the process may write.
    writeFile(server_ + "/KARNEXLIB.DLL", std::string(3 << 20, 'n'));
    writeFile(prog_ + "/KARNEXLIB.DLL", "old version");
    // Dated 48 hours back, so the server's copy counts as newer and must be downloaded.
    fs::last_write_time(prog_ + "/KARNEXLIB.DLL", fs::file_time_type::clock::now() - std::chrono::hours(48));
    writeIni(cfg_ + "/karnex.ini", settings());
    Extra limited;
    // 1 << 20 is 1048576 bytes, below the 3 << 20 (3145728) bytes of the server's file, so writing
    // that file must fail.
    limited.fileSizeLimit = 1 << 20;
    EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path(), {}, limited), zorloader::kExitNotUpdated) << stderrText();
    EXPECT_EQ(readFile(prog_ + "/KARNEXLIB.DLL"), "old version") << "the old file is kept";
    // The failed file leaves neither a temporary file nor a changed old file, and the main program
    // still starts.
    EXPECT_TRUE(temporaryFiles(prog_).empty());
    EXPECT_EQ(occurrences(log(), " - *** Errore Ricezione File ***\r\nKARNEXLIB.DLL -5"), 1u) << log();
    EXPECT_TRUE(started());
}

TEST_F(LoaderProgram, ALogThatCannotBeWrittenGoesToStandardError) {
    // The log's name is taken by a folder.
    fs::create_directory(bin_ + "/ZorLoader.log");
    std::string refused;
    int idle = refusingSocket(refused);
    ASSERT_GE(idle, 0);
    // A refused connection and a missing main program give two error lines, which must both reach
    // standard error.
    writeIni(cfg_ + "/karnex.ini", settings({{"Porta", refused}, {"NomeEXE", "manca"}}));
    EXPECT_EQ(run({cfg_ + "/karnex.ini"}, work_.path()), zorloader::kExitNotStarted);
    ::close(idle);
    std::string err = stderrText();
    EXPECT_EQ(occurrences(err, "ZorLoader: impossibile scrivere il log " + bin_ + "/ZorLoader.log (Is a directory)"), 1u)
        << err;
    EXPECT_EQ(occurrences(err, " - *** Connessione a 127.0.0.1:" + refused + " non riuscita: "), 1u) << err;
    EXPECT_EQ(occurrences(err, " - *** Avvio di " + prog_ + "/manca non riuscito: No such file or directory ***"), 1u)
        << err;
    // The folder in the log's place stays empty, so nothing was written inside it.
    EXPECT_TRUE(fs::is_empty(bin_ + "/ZorLoader.log"));
}

TEST_F(LoaderProgram, ALogInAFolderTheUserMayNotWriteGoesToStandardError) {
    // Root may write into a read-only folder, so this check would not hold.
    if (geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
    writeIni(cfg_ + "/karnex.ini", settings({{"NomeEXE", "manca"}}));
    // bin_ becomes read and search only, and is restored right after the run, so nothing after it
    // meets the read-only folder.
    fs::permissions(bin_, fs::perms::owner_read | fs::perms::owner_exec);
    int status = run({cfg_ + "/karnex.ini"}, work_.path());
    fs::permissions(bin_, fs::perms::owner_all);
    EXPECT_EQ(status, zorloader::kExitNotStarted);
    std::string err = stderrText();
    EXPECT_EQ(occurrences(err, "ZorLoader: impossibile scrivere il log " + bin_ + "/ZorLoader.log (Permission denied)"),
              1u)
        << err;
    EXPECT_EQ(occurrences(err, " - *** Avvio di " + prog_ + "/manca non riuscito"), 1u) << err;
}

TEST_F(LoaderProgram, AnEngineKilledInTheMiddleOfADownloadEndsTheRunAsAFailedConnection) {
    writeFile(server_ + "/KARNEXLIB.DLL", std::string(8 << 20, 'k'));
    writeFile(server_ + "/ZZLAST.DLL", "after the big one");
    writeIni(cfg_ + "/karnex.ini", settings());
    fs::copy_file(SAMPLE_MAIN, prog_ + "/zor-sample-main");
    engine_->instruments().setReplyLatency(200);
    Extra shortRecovery;
    // ZOR_RECOVERY_MS=3000 is set only in the child's environment, through Extra.
    shortRecovery.env.push_back("ZOR_RECOVERY_MS=3000");
    pid_t pid = spawn({cfg_ + "/karnex.ini"}, work_.path(), {}, shortRecovery);
    for (int i = 0; i < 6000 && temporaryFiles(prog_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(temporaryFiles(prog_).empty()) << "the download never started";
    // Stopping the engine mid-download must end the run within finish's minute as not updated,
    // with the main program still started from the files on disk.
    engine_->stop();
    EXPECT_EQ(finish(pid), zorloader::kExitNotUpdated) << stderrText();
    EXPECT_TRUE(started()) << "the main program starts from the files on disk";
    EXPECT_TRUE(temporaryFiles(prog_).empty());
    EXPECT_FALSE(fs::exists(prog_ + "/KARNEXLIB.DLL"));
    std::string text = log();
    EXPECT_EQ(occurrences(text, " - *** Errore Ricezione File ***\r\nKARNEXLIB.DLL "), 1u) << text;
    EXPECT_EQ(occurrences(text, " - *** Connessione a 127.0.0.1:" + std::to_string(engine_->port()) +
                                    " interrotta durante la ricezione di KARNEXLIB.DLL"),
              1u)
        << text;
    // ZZLAST.DLL never appears in the log, so it was never asked for after the connection was
    // lost.
    EXPECT_EQ(occurrences(text, "ZZLAST.DLL"), 0u) << "no file is asked for on a lost connection: " << text;
}

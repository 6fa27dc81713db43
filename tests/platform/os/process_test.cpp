/*
 * Tests the process layer against real children: the Windows-style command-line splitter and its
 * quoting inverse, starting children with exact arguments and a working folder, timed waits and
 * termination, listing processes by name, environment variables with user identity, and the
 * per-process identity across forks. The children run the helper from childProgram(), whose output
 * file holds its arguments each ended by a zero byte, then a cwd= entry. The tests also check that
 * a pid already reaped or released is no longer known.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "os_test_support.h"
#include "platform/os/clock.h"
#include "platform/os/command_line.h"
#include "platform/os/environment.h"
#include "platform/os/process.h"
#include "platform/os/process_identity.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace os;
using ostest::TempFolder;

namespace {

// Splits at each zero byte and drops any text after the last one, so "a\0b\0" gives {"a", "b"} and
// an empty argument stays as an empty entry.
std::vector<std::string> splitZeros(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Sets the clock scale for its scope and puts 1.0 back on destruction, also when a failed ASSERT
// leaves the test early.
struct ProcessScaledClock {
    explicit ProcessScaledClock(double f) { setClockScale(f); }
    ~ProcessScaledClock() { setClockScale(1.0); }
};

}  // namespace

TEST(CommandLine, SplitsLikeCommandLineToArgvW) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\KARNEX.EXE\" /X", {"C:\\Program Files\\KARNEX.EXE", "/X"}},
        {"C:\\K\\KARNEX.EXE \"C:\\A B\\\" next", {"C:\\K\\KARNEX.EXE", "C:\\A B\" next"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\b", {"p", "a\\\\b"}},            // backslashes without a quote stay
        {"p a\\\"b", {"p", "a\"b"}},              // odd backslashes: a literal quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},      // even: half of them, the quote toggles
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"\"", {"p", ""}},                    // an empty argument
        {"p \"a\"\"b\"", {"p", "a\"b"}},          // the third quote of a run is literal
        {"p \"\"\"a\"\"\"", {"p", "\"a\""}},
        {"p\ta\t\tb  ", {"p", "a", "b"}},
        {"\"p q\"r s", {"p q", "r", "s"}},        // the program ends at its closing quote
        {"p C:\\dir\\", {"p", "C:\\dir\\"}},
        {" p", {"", "p"}},
        {"", {}},
    };
    // In the KARNEX case the backslash before the quote makes that quote literal, so the quote
    // opened before C:\A stays open and " next" joins the same argument.
    for (const Case& c : cases) EXPECT_EQ(CommandLineToArgv(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotedArgumentsSplitBack) {
    std::vector<std::string> args = {"prog", "plain", "with space", "q\"uote", "trail\\", "tr ail\\",
                                     "",     "\\\\\"", "a\\b c",    "\"\""};
    std::string line;
    // Arguments are quoted and joined with single spaces, so the split must rebuild empty strings,
    // embedded quotes and trailing backslashes exactly.
    for (const auto& a : args) line += (line.empty() ? "" : " ") + quoteArgument(a);
    EXPECT_EQ(CommandLineToArgv(line), args) << line;
}

TEST(Processes, ChildGetsItsArgumentsAndFolderWithoutAShell) {
    TempFolder t;
    std::string work = t / "work dir";
    std::filesystem::create_directory(work);
    std::string out = t / "argv.bin";
    std::vector<std::string> argv = {ostest::childProgram(), "argv", out, "two words", "quo\"te", "back\\slash\\",
                                     "", "$(touch injected)", "; echo no", "*"};
    int pid = startProcess(argv, work);
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_EQ(waitProcess(pid, INFINITE_WAIT, &code), WaitResult::Exited);
    EXPECT_EQ(code, 0);
    std::vector<std::string> got = splitZeros(ostest::readFile(out));
    std::vector<std::string> expected = argv;
    // The child writes its whole argv, argv[0] included, then cwd= with its working folder, which
    // here has a space in its name.
    expected.push_back("cwd=" + work);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(ostest::exists(work + "/injected"));
    EXPECT_EQ(waitProcess(pid, 0), WaitResult::Failed);  // already reaped and forgotten
}

TEST(Processes, ArgumentsFromAnIniCommandLine) {
    TempFolder t;
    std::string out = t / "argv.bin";
    // Only the program and output path are quoted here; the rest is split by the same rules as
    // CommandLineToArgv.
    std::string line = quoteArgument(ostest::childProgram()) + " argv " + quoteArgument(out) +
                       " /P \"C:\\Dati Ditta\\\" \\\"x\\\"";
    std::vector<std::string> argv = CommandLineToArgv(line);
    int pid = startProcess(argv, t.path());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitProcess(pid, INFINITE_WAIT), WaitResult::Exited);
    auto got = splitZeros(ostest::readFile(out));
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[3], "/P");
    EXPECT_EQ(got[4], "C:\\Dati Ditta\" \"x\"");  // the quote stays open to the end
    EXPECT_EQ(got[5], "cwd=" + t.path());
}

TEST(Processes, WaitsWithTimeOutsAndTheIdleStandIn) {
    ProcessScaledClock fast(1000.0);
    // The child's sleep is in real milliseconds and is not affected by the scale set above.
    int sleeper = startProcess({ostest::childProgram(), "sleep", "20000"});
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(waitProcess(sleeper, 100), WaitResult::TimedOut);
    EXPECT_EQ(WaitForInputIdle(sleeper, 5000), 0u);  // 5 scaled seconds and still running: "idle"
    EXPECT_TRUE(TerminateProcess(sleeper));
    int code = 0;
    EXPECT_EQ(waitProcess(sleeper, INFINITE_WAIT, &code), WaitResult::Exited);
    // The code expected after TerminateProcess is 128 plus 15, the signal number of SIGTERM.
    EXPECT_EQ(code, 128 + 15);

    // Scale back to 1.0 so the 60000 waits below run unscaled; the destructor sets it again at the
    // end.
    setClockScale(1.0);
    int quick = startProcess({ostest::childProgram(), "exit", "3"});
    ASSERT_GT(quick, 0);
    // Returns as soon as the child ends, long before the minute is up.
    EXPECT_EQ(WaitForInputIdle(quick, 60000), WAIT_FAILED_CODE);
    EXPECT_EQ(waitProcess(quick, 60000, &code), WaitResult::Exited);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(WaitForInputIdle(quick, 10), WAIT_FAILED_CODE);  // no longer known
}

TEST(Processes, ProgramNamesAndFailures) {
    TempFolder t;
    // startProcess returns 0 for a missing program, a missing working folder and an empty argument
    // list.
    EXPECT_EQ(startProcess({t / "missing-program"}), 0);
    EXPECT_EQ(startProcess({ostest::childProgram(), "exit", "0"}, t / "no-such-folder"), 0);
    EXPECT_EQ(startProcess({}), 0);
    int pid = startProcess({ostest::childProgram() + ".EXE", "exit", "4"});  // a Windows program name
    ASSERT_GT(pid, 0);
    int code = 0;
    EXPECT_EQ(waitProcess(pid, INFINITE_WAIT, &code), WaitResult::Exited);
    EXPECT_EQ(code, 4);
    pid = startProcess({"true"});  // a bare name is looked up on PATH
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitProcess(pid, INFINITE_WAIT, &code), WaitResult::Exited);
    EXPECT_EQ(code, 0);
    pid = startProcess({ostest::childProgram(), "exit", "0"});
    releaseProcess(pid);
    // After releaseProcess the pid is no longer tracked, so waiting on it fails at once.
    EXPECT_EQ(waitProcess(pid, 0), WaitResult::Failed);
    EXPECT_FALSE(TerminateProcess(::getpid()));  // only programs started here
}

TEST(Processes, RunningProcessList) {
    // The test binary must appear in the list as test_os; the path check takes its last 8
    // characters, "/test_os".
    auto list = listProcesses();
    bool found = false;
    for (const auto& p : list)
        if (p.pid == GetCurrentProcessId()) {
            found = true;
            EXPECT_EQ(p.name, "test_os");
            EXPECT_EQ(p.path.substr(p.path.size() - 8), "/test_os");
        }
    EXPECT_TRUE(found);
    // Lookup by name ignores case and a trailing .EXE, as the two spellings of the test program
    // show; an empty name matches nothing.
    EXPECT_TRUE(isProcessRunning("TEST_OS.EXE"));
    EXPECT_TRUE(isProcessRunning("test_os"));
    EXPECT_FALSE(isProcessRunning("ZorSvc.EXE"));
    EXPECT_FALSE(isProcessRunning(""));
    ProcessInfo info;
    EXPECT_FALSE(processInfo(0, info));
}

TEST(Environment, VariablesAndIdentity) {
    EXPECT_TRUE(SetEnv("LUMCDX_ENCRYPTKEY", "secret"));
    EXPECT_EQ(GetEnv("LUMCDX_ENCRYPTKEY", "x"), "secret");
    EXPECT_TRUE(SetEnv("LUMCDX_ENCRYPTKEY", ""));  // an empty value is a value
    ASSERT_TRUE(GetEnv("LUMCDX_ENCRYPTKEY").has_value());
    EXPECT_EQ(*GetEnv("LUMCDX_ENCRYPTKEY"), "");
    EXPECT_TRUE(SetEnv("LUMCDX_ENCRYPTKEY", std::nullopt));
    EXPECT_FALSE(GetEnv("LUMCDX_ENCRYPTKEY").has_value());
    // A name containing '=' or an empty name is refused.
    EXPECT_FALSE(SetEnv("A=B", "x"));
    EXPECT_FALSE(SetEnv("", "x"));

    // The computer name is expected as a short host name with no domain part and no lower-case
    // letters.
    std::string host = computerName();
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find('.'), std::string::npos);
    for (char c : host) EXPECT_FALSE(c >= 'a' && c <= 'z');
    auto savedUser = GetEnv("USERNAME");
    auto savedDomain = GetEnv("USERDOMAIN");
    SetEnv("USERNAME", "mario");
    SetEnv("USERDOMAIN", std::nullopt);
    EXPECT_EQ(userName(), "mario");
    // With USERDOMAIN unset the domain falls back to the computer name.
    EXPECT_EQ(userDomain(), host);
    SetEnv("USERDOMAIN", "UFFICIO");
    EXPECT_EQ(userDomain(), "UFFICIO");
    SetEnv("USERNAME", std::nullopt);
    EXPECT_FALSE(userName().empty());
    SetEnv("USERNAME", savedUser ? std::optional<std::string_view>(*savedUser) : std::nullopt);
    SetEnv("USERDOMAIN", savedDomain ? std::optional<std::string_view>(*savedDomain) : std::nullopt);
}

// The identity is kept between calls; a child that a fork made has its own,
// even two forks down, while the parent keeps its own.
TEST(ProcessIdentity, AForkedChildHasItsOwn) {
    const ProcessIdentity parent = currentProcessIdentity();
    EXPECT_EQ(parent.pid, int(::getpid()));
    EXPECT_EQ(processStartTime(parent.pid).value_or(0), parent.started);
    for (int depth : {1, 2}) {
        SCOPED_TRACE(depth);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // At depth 2 the first child exits at once and the grandchild, which inherits the
            // pipe, writes the answer.
            if (depth == 2 && ::fork() != 0) ::_exit(0);  // the grandchild answers
            bool own = true;
            // Repeated calls must keep giving the child's own pid, not the one kept from the
            // parent before the fork.
            for (int i = 0; i < 100; ++i) own = own && currentProcessIdentity().pid == int(::getpid());
            char answer = own ? 'y' : 'n';
            ssize_t written = ::write(fds[1], &answer, 1);
            ::_exit(written == 1 ? 0 : 1);
        }
        ::close(fds[1]);
        char answer = 0;
        EXPECT_EQ(::read(fds[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(currentProcessIdentity().pid, parent.pid);
    EXPECT_EQ(currentProcessIdentity().started, parent.started);
}

// The client log, the trace line, start-up and the flag files, the locks.
#include <thread>

#include "platform/os/log_file.h"
#include "platform/os/registry_store.h"
#include "test_support.h"

using namespace rt;

namespace {

class ClientLog : public zt::InTempDir {};

Usual callFrom(const char* routine, const char* fn, std::initializer_list<Usual> args) {
    CallFrame f(routine, 42);
    return CallFunction(fn, args);
}

}  // namespace

TEST_F(ClientLog, StringEntryHasDateTimeTickAndText) {
    CallFunction("WRITELOG", {Usual("hello log")});
    std::string log = clientLog();
    // An entry is laid out as "*** ", the date text from os::logDateText(), a space and the time,
    // a tick value, then the text and CR LF.
    ASSERT_EQ(log.substr(0, 4), "*** ");
    // The last 12 characters are the leading space, the nine characters of "hello log" and CR LF,
    // so the text must sit at the very end of the entry.
    EXPECT_EQ(log.substr(log.size() - 12), " hello log\r\n");
    // "*** <date> <HH:MM:SS> <tick> hello log"
    std::string date = os::logDateText();
    EXPECT_EQ(log.substr(4, date.size()), date);
    // After the date at offset 4 come one space and two hour digits, so index 4 + date.size() + 3
    // must be the first colon of HH:MM:SS.
    EXPECT_EQ(log[4 + date.size() + 3], ':');
}

TEST_F(ClientLog, OtherValuesOnlyReachTheTrace) {
    zt::TraceCapture trace;
    CallFunction("WRITELOG", {Usual(5)});
    CallFunction("WRITELOG", {Usual()});
    // Neither the number nor NIL adds anything to the client log file.
    EXPECT_EQ(clientLog(), "");
    ASSERT_EQ(trace.lines.size(), 3u);  // "WRITELOG", the value, the call stack; nothing for NIL
    EXPECT_NE(trace.lines[0].find("WRITELOG"), std::string::npos);
    // In the value's trace line the value follows a closing parenthesis, hence the search for ")
    // 5".
    EXPECT_NE(trace.lines[1].find(") 5"), std::string::npos);
}

TEST_F(ClientLog, ErrorObjectWritesExceptionAndTheReport) {
    // The report turns GENCODE EG_OPEN into the text "Open error" and copies DESCRIPTION as given.
    ObjectRef e = makeError();
    errSet(e, "DESCRIPTION", Usual("disk gone"));
    errSet(e, "GENCODE", Usual(int(EG_OPEN)));
    CallFunction("WRITELOG", {Usual(e)});
    std::string log = clientLog();
    // An error object's entry holds " Exception!", then a line that starts with a brace and a
    // hexadecimal "0x" value, then the ERROR banner and the labelled fields.
    EXPECT_NE(log.find(" Exception!\r\n{(0x"), std::string::npos) << log;
    EXPECT_NE(log.find("***********************ERROR********************************\r\n"), std::string::npos);
    EXPECT_NE(log.find("GenCode         :Open error\r\n"), std::string::npos);
    EXPECT_NE(log.find("Description     :disk gone\r\n"), std::string::npos);
}

TEST_F(ClientLog, GcDumpSymbolWritesTheReferenceDump) {
    // It is static because the method lambdas capture nothing and can reach only a variable with
    // static storage.
    static int axits;
    axits = 0;  // again at each repetition of the test
    ClassBuilder("CLIENTLOGPROBE");
    ClassBuilder("CLIENTLOGPENDING")
        .method("INIT", [](Object& self, Args) {
            // INIT registers the new object for its Axit. AXIT counts the call and unregisters the
            // object.
            RegisterAxit(self);
            return Usual();
        })
        .method("AXIT", [](Object& self, Args) {
            ++axits;
            UnRegisterAxit(self);
            return Usual();
        });
    // probe stays referenced through this local, so the dump must list it. The second instance is
    // kept nowhere.
    Usual probe = CreateInstance(Symbol("CLIENTLOGPROBE"));
    CreateInstance(Symbol("CLIENTLOGPENDING"));  // released at once, waiting for its Axit
    CallFunction("WRITELOG", {Usual(Symbol("GCDUMP"))});
    std::string log = clientLog();
    // The collection ran first: the released object is gone from the dump.
    EXPECT_EQ(axits, 1);
    EXPECT_EQ(log.find("CLIENTLOGPENDING"), std::string::npos) << log;
    // rfind with start position 0 can match only at offset 0, so this asserts that the dump begins
    // with the reference count line.
    ASSERT_EQ(log.rfind("Number of Active References: ", 0), 0u) << log;
    // The count line sits at offset 0, so this inequality asserts that the count there is not 0.
    // probe, at least, is still referenced.
    EXPECT_NE(log.find("Number of Active References: 0\r\n"), 0u) << log;
    EXPECT_NE(log.find("Var. Type  : OBJECT\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Value      : CLIENTLOGPROBE\r\n"), std::string::npos) << log;
}

TEST_F(ClientLog, StartUpErasesOnlyALogPastTheLimit) {
    // Two rounds: a file of exactly kClientLogEraseAbove bytes survives start-up, and one byte
    // more gets it erased. The limit is exclusive.
    for (uint64_t size : {zor40::kClientLogEraseAbove, zor40::kClientLogEraseAbove + 1}) {
        {
            std::ofstream f(zor40::kClientLogName, std::ios::binary);
            f << std::string(size, 'x');
        }
        // rerunStartup repeats the start-up checks, including the size test on the log, in the
        // current temporary directory.
        zor40::rerunStartup();
        EXPECT_EQ(std::filesystem::exists(zor40::kClientLogName), size == zor40::kClientLogEraseAbove) << size;
    }
    // Never cut while running: a large log keeps growing.
    {
        std::ofstream f(zor40::kClientLogName, std::ios::binary);
        f << std::string(zor40::kClientLogEraseAbove + 10, 'x');
    }
    // writeLogLine appends to the file, so it grows past its old size even though it is already
    // over the limit.
    zor40::writeLogLine("more");
    EXPECT_GT(std::filesystem::file_size(zor40::kClientLogName), zor40::kClientLogEraseAbove + 10);
}

TEST_F(ClientLog, FlagFilesAreLookedUpAtStartUp) {
    // With no flag files in the fresh directory, sendTrace is off.
    zor40::rerunStartup();
    EXPECT_FALSE(zor40::startupFlags().sendTrace);
    // Zor.test turns on sendTrace and Zor.debfile turns on debFile. stats stays off until
    // Zor.stats exists.
    std::ofstream("Zor.test").put('1');
    std::ofstream("Zor.debfile").put('1');
    zor40::rerunStartup();
    zor40::StartupFlags f = zor40::startupFlags();
    EXPECT_TRUE(f.sendTrace);
    EXPECT_FALSE(f.stats);
    EXPECT_TRUE(f.debFile);
    std::ofstream("Zor.stats").put('1');
    zor40::rerunStartup();
    EXPECT_TRUE(zor40::startupFlags().stats);
}

TEST_F(ClientLog, MaxTcpPacketComesFromTheRegistry) {
    // Points the registry store at a file inside the temporary directory, so the values set here
    // stay local. The path is reset to empty at the end.
    os::setRegistryPath((dir_ / "registry.ini").string());
    zor40::rerunStartup();
    // With no stored value the setting reads as 0.
    EXPECT_EQ(zor40::maxTcpPacket(), 0u);
    os::registrySetInt("ZOR_Socket", "MaxTcpPacket", 4096);
    zor40::rerunStartup();
    EXPECT_EQ(zor40::maxTcpPacket(), 4096u);
    os::registrySetInt("ZOR_Socket", "MaxTcpPacket", -1);
    zor40::rerunStartup();
    // A negative stored value also reads as 0.
    EXPECT_EQ(zor40::maxTcpPacket(), 0u);
    os::setRegistryPath("");
}

TEST_F(ClientLog, SuspendMessageIsPrepared) {
    const std::vector<uint8_t>& blob = zor40::suspendMessage();
    // The prepared message is a binary-encoded array. bin2Array decodes it so its three elements
    // can be checked.
    Usual v = zor40::bin2Array(blob.data(), blob.size());
    ASSERT_TRUE(v.isArray());
    // The first element is 5 << 16, that is 327680. The second is the command array of the three
    // symbols checked below, and the third is 0.
    EXPECT_EQ(v.array()[0].asInt(), 5 << 16);
    Array cmd = v.array()[1].array();
    ASSERT_EQ(cmd.size(), 3u);
    EXPECT_EQ(cmd[0].asSymbol(), Symbol("_SYS"));
    EXPECT_EQ(cmd[1].asSymbol(), Symbol("POWERCHANGE"));
    EXPECT_EQ(cmd[2].asSymbol(), Symbol("SUSPEND"));
    EXPECT_EQ(v.array()[2].asInt(), 0);
}

TEST_F(ClientLog, ConcurrentEntriesStayWhole) {
    std::vector<std::thread> threads;
    // Four threads write 50 lines each, 200 entries in all. An interleaved write would give a line
    // without the "*** " prefix or a different line count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) zor40::writeLogLine("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    std::istringstream in(clientLog());
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.substr(0, 4), "*** ");
        // getline splits at LF and leaves the CR of each CR LF ending in line.
        EXPECT_EQ(line.back(), '\r');
    }
    EXPECT_EQ(lines, 200);
}

// A trace line is the module name, the caller routine, the line in parentheses, and then the text.
// callFrom supplies MYROUTINE and 42.
TEST(Trace, XQOutNamesItsCaller) {
    zt::TraceCapture trace;
    callFrom("MYROUTINE", "XQOUT", {Usual("text")});
    callFrom("MYROUTINE", "XQOUT", {Usual()});
    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[0], "ZOR40.DLL MYROUTINE (42) text");
    // NIL still yields a line, which ends in two spaces where the text would be.
    EXPECT_EQ(trace.lines[1], "ZOR40.DLL MYROUTINE (42)  ");
}

TEST(Trace, DumpStackListsTheFramesInnermostFirst) {
    CallFrame outer("OUTER", 7);
    CallFrame inner("INNER", 1234);
    // With argument 0 the listing starts with GETCALLSTACKSTRING's own frame. Line numbers are
    // right-aligned to four columns: 0 and 7 are padded, while 1234 fills the width.
    std::string s = CallFunction("GETCALLSTACKSTRING", {Usual(0)}).string();
    EXPECT_EQ(s, "GETCALLSTACKSTRING(   0)\r\nINNER(1234)\r\nOUTER(   7)\r\n");
}

TEST(Locks, TryLockSeesAnotherThreadsHold) {
    // The main thread takes the lock. Another thread must then see TRYLOCKTHREAD fail, and after
    // the unlock it must succeed and release the lock again.
    CallFunction("THLOCKTHREAD", {});
    bool triedWhileHeld = true;
    std::thread([&] { triedWhileHeld = CallFunction("TRYLOCKTHREAD", {}).asLogic(); }).join();
    CallFunction("THUNLOCKTHREAD", {});
    EXPECT_FALSE(triedWhileHeld);
    bool triedWhenFree = false;
    std::thread([&] {
        triedWhenFree = CallFunction("TRYLOCKTHREAD", {}).asLogic();
        // Unlocking only after a successful try leaves the lock free for the THB calls that
        // follow.
        if (triedWhenFree) CallFunction("THUNLOCKTHREAD", {});
    }).join();
    EXPECT_TRUE(triedWhenFree);
    // With the lock free, THBTRYLOCKTHREAD succeeds on the main thread. The next call releases the
    // lock.
    EXPECT_TRUE(CallFunction("THBTRYLOCKTHREAD", {}).asLogic());
    CallFunction("THBGETUNLOCKTHREAD", {});
}

TEST(Locks, KeptEntryPointsDoNothing) {
    for (const char* name : {"LOCKTHREAD", "UNLOCKTHREAD", "DOLOCKTHREAD", "DOUNLOCKTHREAD"})
        EXPECT_TRUE(CallFunction(name, {Usual(1)}).isNil()) << name;
    // THDYNUNLOCK answers 0.
    EXPECT_EQ(CallFunction("THDYNUNLOCK", {}).asInt(), 0);
    // LockThread gives no exclusion: another thread still gets Th.
    CallFunction("LOCKTHREAD", {Usual(1)});
    bool got = false;
    std::thread([&] {
        got = CallFunction("TRYLOCKTHREAD", {}).asLogic();
        if (got) CallFunction("THUNLOCKTHREAD", {});
    }).join();
    EXPECT_TRUE(got);
}

TEST(Helpers, TickCountAndMemCopyString) {
    // Only the type is checked, because the tick value differs between runs.
    Usual t = CallFunction("GETTICKCOUNT", {Usual()});
    EXPECT_TRUE(t.isNumeric());
    char buf[8] = {};
    // The count limits the copy: three characters of "abcdef" go into the zeroed buffer, and its
    // fourth byte stays zero to end the string.
    CallFunction("MEMCOPYSTRING", {Usual::pointer(buf), Usual("abcdef"), Usual(3)});
    EXPECT_EQ(std::string(buf), "abc");
    // Never more than the string holds.
    char big[8] = {};
    CallFunction("MEMCOPYSTRING", {Usual::pointer(big), Usual("xy"), Usual(100)});
    EXPECT_EQ(std::string(big), "xy");
}

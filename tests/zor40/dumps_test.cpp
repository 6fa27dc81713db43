// Diagnostic dumps: message names, hexadecimal and array dumps, the stopwatch,
// the error report through the log class, temporary files.
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/log_file.h"
#include "platform/runtime/live_objects.h"
#include "test_support.h"

using namespace rt;

namespace {

class Dumps : public zt::InTempDir {};

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace

TEST(MessageNames, TableAndLookups) {
    EXPECT_EQ(zor40::messageNameCount(), 266u);
    struct Case {
        uint32_t msg;
        const char* text;
    } cases[] = {
        {0, "WM_NULL 00000000"},
        {4, " 00000004"},
        {15, "WM_PAINT 0000000F"},
        {0x200F, "WM_REFLECT + WM_PAINT 0000000F"},
        {256, "WM_KEYDOWN 00000100"},
        {264, "WM_KEYLAST 00000108"},
        {1024, "WM_USER 00000400"},
        {1061, "EM_GETLIMITTEXT 00000425"},
        {1073, "EM_SCROLLCARET 00000431"},
        {25, "WM_CTLCOLOR 00000019"},
        {0x8000, "WM_APP 00008000"},
        {0x2004, "WM_REFLECT +  00000004"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallFunction("MSGTOSTRING", {Usual(int32_t(c.msg))}).str(), c.text) << c.msg;
}

TEST(HexDump, FiftyBytesPerLine) {
    std::vector<uint8_t> bytes(100, 0xAB);
    std::string hundred = zor40::dumpPtr(bytes.data(), 100);
    EXPECT_EQ(hundred.size(), 100u * 4 + 2 * 2);
    EXPECT_EQ(count(hundred, "\r\n"), 2u);
    EXPECT_EQ(hundred.substr(hundred.size() - 2), "\r\n");
    std::string fiftyOne = CallFunction("DUMPPTR", {Usual::pointer(bytes.data()), Usual(51)}).string();
    EXPECT_EQ(count(fiftyOne, "\r\n"), 1u);
    EXPECT_EQ(fiftyOne.substr(fiftyOne.size() - 6), "\r\n[AB]");
}

TEST(ArrayDumps, LinesDepthFirst) {
    Array a{Usual(1), Usual("x"), Usual(Array{Usual(true), Usual()})};
    std::string nested = asStringText(a[2]);  // the runtime's text of an array
    EXPECT_EQ(nested.substr(0, 7), "{[0002]");
    EXPECT_EQ(CallFunction("DUMPARRAY", {Usual(a)}).str(),
              "a[1] = 1 (N)\r\na[2] = x (C)\r\na[3] = " + nested + " (A)\r\na[3][1] = .T. (L)\r\na[3][2] = NIL (U)\r\n");
    EXPECT_EQ(CallFunction("DUMPELEMENTS", {Usual(a)}).str(), "/1/x/" + nested);
    EXPECT_EQ(CallFunction("DUMPELEMENTS", {Usual(Array{})}).str(), "");
    zt::TraceCapture trace;
    EXPECT_EQ(CallFunction("QSHOWARRAY", {Usual(a), Usual("arr")}).asInt(), 3);
    EXPECT_EQ(trace.lines.size(), 5u);
    EXPECT_TRUE(trace.contains("arr[3][1] = .T. (L)"));
    EXPECT_EQ(CallFunction("__SHOWARRAY", {Usual(a)}).asInt(), 3);
}

TEST(ArrayDumps, XShowArrayShowsFiftyAndShortensLongStrings) {
    Array a;
    for (int i = 0; i < 60; ++i) a.push_back(Usual(i));
    a[0] = Usual(std::string(501, 'q'));
    a[1] = Usual(std::string(500, 'r'));
    zt::TraceCapture trace;
    std::string text = CallFunction("XSHOWARRAY", {Usual(a)}).string();
    EXPECT_EQ(text.substr(0, 26), "first 50 items of 60\r\na[1]");
    EXPECT_EQ(count(text, "\r\n"), 51u);
    EXPECT_NE(text.find("a[1] = 501 bytes (C)"), std::string::npos);
    EXPECT_NE(text.find("a[2] = " + std::string(500, 'r')), std::string::npos);
    EXPECT_EQ(text.find("a[51]"), std::string::npos);
    EXPECT_EQ(trace.lines.size(), 51u);
}

TEST(Stopwatch, CountsMinMaxAndReports) {
    os::setClockScale(1000);
    Symbol fn("ZORSKIP");
    CallFunction("FUNCPROFILE", {Usual(fn)});
    for (int i = 0; i < 3; ++i) {
        CallFunction("FUNCPROFILE", {Usual(), Usual(true)});
        os::Sleep(1000 * (i + 1));
        CallFunction("FUNCPROFILE", {Usual(), Usual(), Usual(true)});
    }
    std::string r = CallFunction("FUNCPROFILE", {Usual(), Usual(), Usual(), Usual(true)}).string();
    os::setClockScale(1);
    long long mn = 0, mx = 0, avg = 0, cnt = 0, sum = 0;
    ASSERT_EQ(std::sscanf(r.c_str(), "Function: ZORSKIP\r\nMin: %lld\r\nMax: %lld\r\nAvg: %lld\r\nCount:%lld\r\nSum:%lld",
                          &mn, &mx, &avg, &cnt, &sum), 5) << r;
    // Lower bounds only: the machine may be slow, never fast.
    EXPECT_GE(mn, 1000);
    EXPECT_GE(mx, 3000);
    EXPECT_LE(mn, mx);
    EXPECT_EQ(cnt, 3);
    EXPECT_GE(sum, 6000);
    EXPECT_EQ(avg, sum / 3);
    // A new symbol resets the figures.
    CallFunction("FUNCPROFILE", {Usual(Symbol("OTHER"))});
    std::string fresh = CallFunction("FUNCPROFILE", {Usual(), Usual(), Usual(), Usual(true)}).string();
    EXPECT_EQ(fresh, "Function: OTHER\r\nMin: 999999\r\nMax: 0\r\nAvg: 0\r\nCount:0\r\nSum:0");
    EXPECT_EQ(CallFunction("FUNCPROFILE", {Usual(), Usual(true)}).str(), "");
}

TEST_F(Dumps, ErrorReportThroughTheLogClass) {
    Usual log(os::makeLogFile("app.log"));
    ObjectRef e = makeError();
    errSet(e, "SUBSYSTEM", Usual("DBFCDX"));
    errSet(e, "GENCODE", Usual(int(EG_CORRUPTION)));
    errSet(e, "ARG", Usual("CUSTOMER"));
    errSet(e, "ARGTYPE", Usual(7));
    errSet(e, "ARGNUM", Usual(2));
    errSet(e, "ARGTYPEREQ", Usual(1));
    std::vector<Usual> args{Usual(e)};
    // No file yet: nothing is written.
    Send(log, Symbol("MYDUMPERROR"), Args(args));
    EXPECT_FALSE(std::filesystem::exists("app.log"));
    std::ofstream("app.log") << "first line\r\n";
    Usual same = Send(log, Symbol("MYDUMPERROR"), Args(args));
    EXPECT_EQ(same.identity(), log.identity());
    std::string text = zt::readFile(dir_ / "app.log");
    const char* lines[] = {"first line\r\n***********************ERROR********************************\r\n",
                           "Argument: CUSTOMER\r\nType: STRING\r\nArgument Number: 2\r\nRequested type: LONGINT\r\n",
                           "Error Object created:\r\n--------------------\r\nSubSystem       :DBFCDX\r\n",
                           "GenCode         :Corruption detected\r\nOsCode          :0\r\nArgType         :STRING\r\n",
                           "Arg             :CUSTOMER\r\nArgTypeReq      :LONGINT\r\n", "Callstack:\r\n",
                           "--------------------\r\n"};
    size_t pos = 0;
    for (const char* l : lines) {
        size_t at = text.find(l, pos);
        ASSERT_NE(at, std::string::npos) << l << "\n" << text;
        pos = at;
    }
}

TEST_F(Dumps, ReferenceDumpsListLiveObjectsByClass) {
    ClassBuilder("DUMPPROBEB");
    ClassBuilder("DUMPPROBEA");
    std::vector<Usual> kept;
    for (int i = 0; i < 150; ++i) kept.push_back(CreateInstance(Symbol(i % 2 ? "DUMPPROBEA" : "DUMPPROBEB")));
    Usual log(os::makeLogFile("app.log"));
    std::ofstream("app.log") << "";

    // The log class's dump: at most 100 records, each of seven lines, by class.
    Send(log, Symbol("MYGCDUMP"));
    std::string text = zt::readFile(dir_ / "app.log");
    ASSERT_EQ(text.rfind("Number of Active References: 100\r\n1:\r\nCreated by : Compiler\r\n", 0), 0u)
        << text.substr(0, 300);
    EXPECT_EQ(count(text, "\r\n"), 1u + 100 * 7);
    EXPECT_EQ(count(text, "Var. Type  : OBJECT\r\n"), 100u);
    EXPECT_NE(text.find("\r\n100:\r\n"), std::string::npos);
    EXPECT_LT(text.find("Value      : DUMPPROBEA\r\n"), text.find("Value      : DUMPPROBEB\r\n"));
    for (const char* field : {"Dyn. Addr. : ", "Size (bytes): ", "Ref. Addr. : "})
        EXPECT_EQ(count(text, field), 100u) << field;
    const void* first = nullptr;
    for (const auto& o : LiveObjects())
        if (o.className == Symbol("DUMPPROBEA")) {
            first = o.address;
            break;
        }
    char address[32];
    std::snprintf(address, sizeof address, "Dyn. Addr. : %08lX\r\n", static_cast<unsigned long>(uintptr_t(first)));
    EXPECT_NE(text.find(address), std::string::npos) << address;

    // The plain form traces up to 1000 records; a filter of another kind lists none.
    zt::TraceCapture trace;
    CallFunction("MYGCDUMP", {});
    CallFunction("MYGCDUMP", {Usual(7)});
    trace.stop();
    size_t a = 0, headers = 0;
    for (const std::string& l : trace.lines) {
        a += l.find("Value      : DUMPPROBEA") != std::string::npos;
        if (l.find("Number of Active References: ") != std::string::npos) ++headers;
    }
    EXPECT_EQ(a, 75u);
    EXPECT_EQ(headers, 2u);
    EXPECT_TRUE(trace.contains("Number of Active References: 0"));
}

TEST_F(Dumps, ConcurrentErrorReportsDoNotInterleave) {
    std::ofstream("shared.log") << "";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            Usual log(os::makeLogFile("shared.log"));
            for (int i = 0; i < 10; ++i) {
                ObjectRef e = makeError();
                errSet(e, "DESCRIPTION", Usual("thread " + std::to_string(t)));
                std::vector<Usual> args{Usual(e)};
                Send(log, Symbol("MYDUMPERROR"), Args(args));
            }
        });
    for (auto& th : threads) th.join();
    std::string text = zt::readFile(dir_ / "shared.log");
    const std::string head = "***********************ERROR********************************\r\n";
    size_t reports = 0;
    for (size_t p = text.find(head); p != std::string::npos; p = text.find(head, p + head.size())) {
        ++reports;
        size_t next = text.find(head, p + head.size());
        std::string one = text.substr(p, next == std::string::npos ? std::string::npos : next - p);
        // Each report is whole: one description, ending with its footer.
        EXPECT_EQ(count(one, "Description     :thread "), 1u);
        EXPECT_EQ(one.substr(one.size() - 22), "--------------------\r\n");
    }
    EXPECT_EQ(reports, 40u);
}

TEST_F(Dumps, StatusLineVersionRecordAndTempFile) {
    CallFunction("_DUMPSTATUS", {Usual("status 1")});
    EXPECT_EQ(clientLog(), "status 1\r\n");
    uint32_t record[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(CallFunction("DLLGETVERSION", {Usual::pointer(record)}).asInt(), 0);
    EXPECT_EQ(record[0], 20u);
    EXPECT_EQ(record[1], 4u);
    EXPECT_EQ(record[2], 9u);
    EXPECT_EQ(record[3], 0u);
    EXPECT_EQ(record[4], 0u);
    std::string name = CallFunction("VOGETTEMPFILE", {Usual("ZORX"), Usual(dir_.string())}).string();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::path(name).filename().string().substr(0, 3), "ZOR");
    EXPECT_EQ(std::filesystem::path(name).extension(), ".TMP");
    EXPECT_EQ(CallFunction("VOGETTEMPFILE", {Usual("Z"), Usual(std::string(300, 'd'))}).str(), "");
    EXPECT_EQ(CallFunction("VOGETTEMPFILE", {Usual("Z"), Usual((dir_ / "missing").string())}).str(), "");
}

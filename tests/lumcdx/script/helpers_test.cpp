/*
 * Checks the shared helpers: trace output of single values and nested arrays, the log file that
 * AddLog appends to and cuts back, and the call stack text. TraceCapture swaps the runtime trace
 * sink for one that collects lines and restores the previous sink when it goes out of scope. The
 * log tests work in a fresh temp folder, and one of them starts two LOG_WRITER processes that
 * append to the same log at once, then checks that no line was lost or torn.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "lumcdx/common/helpers.h"
#include "platform/os/process.h"
#include "platform/runtime/runtime.h"
#include "temp_folder.h"

using namespace lumcdx;
using rt::Usual;

namespace {

// The sink it replaced is kept so that destruction puts it back for whatever traces afterwards.
struct TraceCapture {
    TraceCapture() {
        previous = rt::setTraceSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~TraceCapture() { rt::setTraceSink(previous); }
    std::vector<std::string> lines;
    rt::TraceSink previous;
};

}  // namespace

TEST(Helpers, XQOutWritesTheValueTextAndABlankForNil) {
    TraceCapture t;
    XQOut(Usual("text"));
    XQOut(Usual());
    XQOut(Usual(42));
    XQOut(Usual(true));
    // Nil prints as a single blank, a number right-aligned in a width of ten as "        42"
    // shows, and a logic value as .T.
    EXPECT_EQ(t.lines, (std::vector<std::string>{"text", " ", "        42", ".T."}));
}

TEST(Helpers, XShowArrayDumpsNestedArrays) {
    TraceCapture t;
    XShowArray(Usual(rt::Array{Usual("x"), Usual(rt::Array{Usual(1)}), Usual()}));
    XShowArray(Usual(rt::Array{Usual(false)}), Usual("aRow"));
    ASSERT_EQ(t.lines.size(), 5u);
    EXPECT_EQ(t.lines[0], "a[1] = x (C)");
    // A nested array's line shows its element count and then text beginning "0x" that is not
    // fixed, so only the start and the " (A)" type suffix are compared.
    EXPECT_EQ(t.lines[1].substr(0, 16), "a[2] = {[0001]0x");
    EXPECT_EQ(t.lines[1].substr(t.lines[1].size() - 4), " (A)");
    // Elements of the nested array follow with both indexes; the second call passes "aRow" as the
    // name used in place of "a".
    EXPECT_EQ(t.lines[2], "a[2][1] =          1 (N)");
    EXPECT_EQ(t.lines[3], "a[3] = NIL (U)");
    EXPECT_EQ(t.lines[4], "aRow[1] = .F. (L)");
}

TEST(Helpers, AddLogWritesALineAndTheCallStack) {
    TempFolder dir;
    dir.enter();
    {
        rt::CallFrame frame("MYTRIGGER", 12);
        // The CRLF in the message becomes "~" so the entry stays one line, and the frame in scope
        // adds "Called from:MYTRIGGER (12)"; the text before ';' is not checked.
        AddLog(Usual("first\r\nsecond"));
    }
    std::string log = dir.read("LUMCDX.RDD.LOG");
    size_t semi = log.find(';');
    ASSERT_NE(semi, std::string::npos);
    EXPECT_EQ(log.substr(semi), ";first~second\r\nCalled from:MYTRIGGER (12)\r\n");

    rt::ErrorInfo ei;
    ei.gencode = rt::EG_OPEN;
    ei.subsystem = "DBFCDX";
    ei.filename = "X.DBF";
    // An error object is logged one field per line, EG_OPEN showing as code 21 with its
    // description.
    AddLog(Usual(rt::makeError(ei)));
    log = dir.read("LUMCDX.RDD.LOG");
    EXPECT_NE(log.find("GenCode         :21 Open error\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("FileName        :X.DBF\r\n"), std::string::npos) << log;
}

TEST(Helpers, AddLogCutsTheLogBackPastItsLimit) {
    TempFolder dir;
    dir.enter();
    // A log already kLogLimit bytes long is cut to exactly kLogKeep bytes by the next append,
    // which keeps the newest text including the new line; the ".new" file must not be left behind.
    dir.write("LUMCDX.RDD.LOG", std::string(size_t(kLogLimit), 'x'));
    AddLog(Usual("the newest line"));
    std::string log = dir.read("LUMCDX.RDD.LOG");
    EXPECT_EQ(log.size(), size_t(kLogKeep));
    EXPECT_NE(log.find(";the newest line\r\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("LUMCDX.RDD.LOG.new"));
    AddLog(Usual("small"));
    // Below the limit an append only makes the file longer.
    EXPECT_GT(dir.read("LUMCDX.RDD.LOG").size(), size_t(kLogKeep));
}

TEST(Helpers, TwoWriterProcessesLoseNoLines) {
    TempFolder dir;
    constexpr int kCount = 4000;  // about 3.7 MB together: the log is cut back many times while they write
    std::vector<int> pids;
    for (const char* id : {"1", "2"}) {
        int pid = os::startProcess({LOG_WRITER, dir.path(), id, std::to_string(kCount)});
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (int pid : pids) {
        int code = -1;
        ASSERT_EQ(os::waitProcess(pid, 60000, &code), os::WaitResult::Exited);
        EXPECT_EQ(code, 0);
    }
    std::string text = dir.read("LUMCDX.RDD.LOG");
    EXPECT_LE(text.size(), size_t(kLogLimit));
    EXPECT_FALSE(dir.exists("LUMCDX.RDD.LOG.new"));
    // What is left is the newest part of the appends in lock order: each
    // writer's messages in it run without a gap to its last one, none torn.
    std::map<int, int> last;
    std::istringstream in(text);
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
        size_t at = line.find(";writer ");
        if (at == std::string::npos) continue;
        int id = 0, n = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, ";writer %d %d", &id, &n), 2) << line;
        // Each message ends in a blank and 400 dots, and getline leaves the trailing '\r' in
        // place, so 1 + 400 + 1 = 402 characters run from " ...." to the end of the line.
        ASSERT_EQ(line.size() - line.find(" ...."), 402u) << "a torn line: " << line;
        if (last.count(id)) {
            // Consecutive numbers per writer show that no message was lost between the lines that
            // were kept.
            EXPECT_EQ(n, last[id] + 1) << "writer " << id << " lost a message";
        }
        last[id] = n;
        ++seen;
    }
    EXPECT_GT(seen, 1000u);
    // A writer that finished first may have had all its lines cut away.
    ASSERT_FALSE(last.empty());
    // Numbering starts at 0, so every writer with any line left must end on kCount - 1.
    for (auto [id, n] : last) EXPECT_EQ(n, kCount - 1) << "writer " << id;
}

TEST(Helpers, CallStackStringIsCutAt1024) {
    std::vector<std::unique_ptr<rt::CallFrame>> frames;
    // The frames live on the heap so each stays in scope for the call below; popping from the back
    // destroys the newest first.
    for (int i = 0; i < 100; ++i) frames.push_back(std::make_unique<rt::CallFrame>("SOMEWHAT_LONG_ROUTINE_NAME", i));
    std::string s = GetCallStackString();
    // 100 frames of a long name are far more than 1024 characters, so the text must be cut, yet it
    // still begins with "Called from:".
    EXPECT_LE(s.size(), 1024u);
    EXPECT_EQ(s.substr(0, 12), "Called from:");
    while (!frames.empty()) frames.pop_back();
}

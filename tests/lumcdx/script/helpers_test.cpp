#include <gtest/gtest.h>

#include "lumcdx/common/helpers.h"
#include "platform/runtime/runtime.h"
#include "temp_folder.h"

using namespace lumcdx;
using rt::Usual;

namespace {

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
    EXPECT_EQ(t.lines, (std::vector<std::string>{"text", " ", "        42", ".T."}));
}

TEST(Helpers, XShowArrayDumpsNestedArrays) {
    TraceCapture t;
    XShowArray(Usual(rt::Array{Usual("x"), Usual(rt::Array{Usual(1)}), Usual()}));
    XShowArray(Usual(rt::Array{Usual(false)}), Usual("aRow"));
    ASSERT_EQ(t.lines.size(), 5u);
    EXPECT_EQ(t.lines[0], "a[1] = x (C)");
    EXPECT_EQ(t.lines[1].substr(0, 16), "a[2] = {[0001]0x");
    EXPECT_EQ(t.lines[1].substr(t.lines[1].size() - 4), " (A)");
    EXPECT_EQ(t.lines[2], "a[2][1] =          1 (N)");
    EXPECT_EQ(t.lines[3], "a[3] = NIL (U)");
    EXPECT_EQ(t.lines[4], "aRow[1] = .F. (L)");
}

TEST(Helpers, AddLogWritesALineAndTheCallStack) {
    TempFolder dir;
    dir.enter();
    {
        rt::CallFrame frame("MYTRIGGER", 12);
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
    AddLog(Usual(rt::makeError(ei)));
    log = dir.read("LUMCDX.RDD.LOG");
    EXPECT_NE(log.find("GenCode         :21 Open error\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("FileName        :X.DBF\r\n"), std::string::npos) << log;
}

TEST(Helpers, AddLogCutsTheLogBackPastItsLimit) {
    TempFolder dir;
    dir.enter();
    dir.write("LUMCDX.RDD.LOG", std::string(size_t(kLogLimit), 'x'));
    AddLog(Usual("the newest line"));
    std::string log = dir.read("LUMCDX.RDD.LOG");
    EXPECT_EQ(log.size(), size_t(kLogKeep));
    EXPECT_NE(log.find(";the newest line\r\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("LUMCDX.RDD.LOG.new"));
    AddLog(Usual("small"));
    EXPECT_GT(dir.read("LUMCDX.RDD.LOG").size(), size_t(kLogKeep));
}

TEST(Helpers, CallStackStringIsCutAt1024) {
    std::vector<std::unique_ptr<rt::CallFrame>> frames;
    for (int i = 0; i < 100; ++i) frames.push_back(std::make_unique<rt::CallFrame>("SOMEWHAT_LONG_ROUTINE_NAME", i));
    std::string s = GetCallStackString();
    EXPECT_LE(s.size(), 1024u);
    EXPECT_EQ(s.substr(0, 12), "Called from:");
    while (!frames.empty()) frames.pop_back();
}

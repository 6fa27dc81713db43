/*
 * Checks the script settings functions: their defaults, how each setter normalises what it stores,
 * the alert text built by VOSAlert and VOSAnnounceError, VOSCRLF, the debug stack, the static and
 * global stores, and 12 to 24 hour time conversion. Each test starts from a reset script state and
 * ends with the runtime settings reset, so values such as the last line number or the PM marker do
 * not carry over into the next test.
 */
#include <gtest/gtest.h>

#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/runtime.h"

using namespace lumcdx;
using rt::Usual;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override { script::resetScriptState(); }
    void TearDown() override { rt::resetSettings(); }
};

}  // namespace

// Extensions default to upper case without a dot, texts default to empty and numbers to zero, and
// the run block and preprocessor evaluate to nil.
TEST_F(Settings, InitialValues) {
    EXPECT_EQ(GetVOSExtension(), "VOS");
    EXPECT_EQ(GetVOXExtension(), "VOX");
    EXPECT_EQ(GetVODExtension(), "VOD");
    EXPECT_EQ(GetRAVuririPath(), "");
    EXPECT_EQ(GetVOSDebug().asInt(), 0);
    EXPECT_EQ(GetVOSDebugFileName(), "");
    EXPECT_EQ(GetVOSError(), "");
    EXPECT_EQ(GetVOSLastLineNo().asInt(), 0);
    EXPECT_TRUE(rt::Eval(GetVOSRunBlock()).isNil());
    EXPECT_TRUE(rt::Eval(GetVOSPreprocessor()).isNil());
    EXPECT_FALSE(GetVOSBombOut());
}

// Rows run in order on shared state, so the Usual(42) row expects the "abc" left by the row before
// it: a non-text value leaves the setting unchanged.
TEST_F(Settings, SettersStoreByTheirRules) {
    using Setter = std::string (*)(const Usual&);
    struct Case {
        Setter set;
        std::string (*get)();
        Usual value;
        const char* stored;
    };
    // Extension setters drop every dot, not just a leading one; the path setter trims spaces and
    // ensures one trailing backslash, so an empty path becomes a lone backslash; the debug file
    // name is kept untrimmed.
    const Case cases[] = {
        {SetVOSExtension, GetVOSExtension, Usual(".txt"), "txt"},
        {SetVOSExtension, GetVOSExtension, Usual("a.b.c"), "abc"},
        {SetVOSExtension, GetVOSExtension, Usual(42), "abc"},  // not a text: unchanged
        {SetVOXExtension, GetVOXExtension, Usual(".obj"), "obj"},
        {SetVODExtension, GetVODExtension, Usual("..log"), "log"},
        {SetRAVuririPath, GetRAVuririPath, Usual("C:\\Scripts"), "C:\\Scripts\\"},
        {SetRAVuririPath, GetRAVuririPath, Usual("  C:\\S\\  "), "C:\\S\\"},
        {SetRAVuririPath, GetRAVuririPath, Usual(""), "\\"},
        {SetVOSDebugFileName, GetVOSDebugFileName, Usual(" dbg.txt "), " dbg.txt "},
        {SetVOSError, GetVOSError, Usual("boom"), "boom"},
        {SetVOSError, GetVOSError, Usual(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(c.value), c.stored) << c.stored;
        EXPECT_EQ(c.get(), c.stored);
    }
    EXPECT_EQ(SetVOSDebug(Usual(3)).asInt(), 3);
    EXPECT_EQ(GetVOSDebug().asInt(), 3);
    EXPECT_EQ(SetVOSLastLineNo(Usual(17)).asInt(), 17);
    EXPECT_EQ(GetVOSLastLineNo().asInt(), 17);
    EXPECT_EQ(SetVOSRunBlock(Usual("not a block")).str(), "not a block");
}

TEST_F(Settings, Alerts) {
    struct Case {
        Usual title, text;
        const char* alert;
    };
    // With no text, the first argument becomes the text under the title "Alert"; a nil or non-text
    // title also gives "Alert", and with both missing a default message is used.
    const Case cases[] = {
        {Usual(), Usual(), "Alert\r\nRAVuriri alert message"},
        {Usual("only text"), Usual(), "Alert\r\nonly text"},
        {Usual(), Usual("body"), "Alert\r\nbody"},
        {Usual(1), Usual("body"), "Alert\r\nbody"},
        {Usual("T"), Usual("body"), "T\r\nbody"},
    };
    for (const Case& c : cases) {
        VOSAlert(c.title, c.text);
        EXPECT_EQ(PeekVOSLastAlert(), c.alert);
    }
    // Take returns the last alert, which is the final row's, and clears it.
    EXPECT_EQ(TakeVOSLastAlert(), "T\r\nbody");
    EXPECT_EQ(TakeVOSLastAlert(), "");
}

// The title names the last line number set. The text gives "Error" with the subsystem and subcode,
// then the subcode text, description and operation, a blank line, and then the message and detail
// arguments.
TEST_F(Settings, AnnounceErrorBuildsTitleAndText) {
    SetVOSLastLineNo(Usual(12));
    rt::ErrorInfo ei;
    ei.gencode = rt::EG_NOVAR;
    ei.subcode = 1003;
    ei.subsystem = "BASE";
    ei.description = "Variable does not exist";
    ei.operation = "NOSUCHVAR";
    rt::ObjectRef err = rt::makeError(ei);
    rt::errSet(err, "SUBCODETEXT", Usual("memvar"));
    VOSAnnounceError(Usual(err), Usual("Execution Syntax Error"), Usual("details"));
    EXPECT_EQ(TakeVOSLastAlert(),
              "Syntax Error found on Line #12\r\nError BASE/1003\r\n /memvar  Variable does not exist: NOSUCHVAR"
              "\r\n\r\nExecution Syntax Error\r\ndetails");

    // With severity 1 the word is "Warning", a missing subsystem or subcode shows as three
    // question marks, and the file name takes the place of the operation.
    rt::ObjectRef bare = rt::makeError();
    rt::errSet(bare, "SEVERITY", Usual(1));
    rt::errSet(bare, "FILENAME", Usual("X.DBF"));
    rt::errSet(bare, "OPERATION", Usual("ignored"));
    VOSAnnounceError(Usual(bare), Usual("m"), Usual("t"));
    const std::string unknown(3, '?');
    EXPECT_EQ(TakeVOSLastAlert(), "Syntax Error found on Line #12\r\nWarning " + unknown + "/" + unknown + "\r\n /" +
                                      unknown + ": X.DBF\r\n\r\nm\r\nt");
}

// The count sets how many CRLF pairs are returned; a non-number or nil gives one.
TEST_F(Settings, CRLF) {
    EXPECT_EQ(VOSCRLF(Usual(2)), "\r\n\r\n");
    EXPECT_EQ(VOSCRLF(Usual(0)), "");
    EXPECT_EQ(VOSCRLF(Usual("x")), "\r\n");
    EXPECT_EQ(VOSCRLF(Usual()), "\r\n");
}

// Popping an empty stack, or popping past the bottom, leaves every getter returning empty text.
TEST_F(Settings, DebugStackPushesAndPops) {
    PopVOSDebug();
    EXPECT_EQ(GetVOSDebugName(), "");
    PushVOSDebug(Usual("a.vos"), Usual("src a"), Usual("obj a"));
    PushVOSDebug(Usual("b.vos"), Usual("src b"), Usual("obj b"));
    EXPECT_EQ(GetVOSDebugName(), "b.vos");
    EXPECT_EQ(GetVOSDebugSource(), "src b");
    EXPECT_EQ(GetVOSDebugObject(), "obj b");
    PopVOSDebug();
    EXPECT_EQ(GetVOSDebugName(), "a.vos");
    EXPECT_EQ(GetVOSDebugSource(), "src a");
    PopVOSDebug();
    PopVOSDebug();
    EXPECT_EQ(GetVOSDebugName(), "");
    EXPECT_EQ(GetVOSDebugObject(), "");
}

// Statics are keyed by function and name, both trimmed and upper-cased, so the second post
// replaces the first. Globals sit in one list that posting updates in place: the array fetched
// before posting is the same object afterwards, holding one TOTAL pair with the later value.
TEST_F(Settings, StoresKeepNamesUpperCasedAndTrimmed) {
    EXPECT_FALSE(VOSIsStatic(Usual("f"), Usual("n")));
    EXPECT_TRUE(VOSGetStatic(Usual("f"), Usual("n")).isNil());
    VOSPostStatic(Usual(" f "), Usual("n"), Usual(1));
    VOSPostStatic(Usual("F"), Usual(" N"), Usual(2));
    VOSPostStatic(Usual("G"), Usual("N"), Usual(3));
    EXPECT_TRUE(VOSIsStatic(Usual("f"), Usual("n ")));
    EXPECT_EQ(VOSGetStatic(Usual("f"), Usual("n")).asInt(), 2);
    EXPECT_EQ(VOSGetStatic(Usual("g"), Usual("n")).asInt(), 3);
    rt::Array globals = VOSGetGlobalList();
    VOSPostGlobal(Usual(" total "), Usual(5));
    VOSPostGlobal(Usual("TOTAL"), Usual(6));
    EXPECT_TRUE(globals.sameAs(VOSGetGlobalList()));
    ASSERT_EQ(globals.size(), 1u);
    EXPECT_EQ(globals[0].array()[0].str(), "TOTAL");
    EXPECT_EQ(globals[0].array()[1].asInt(), 6);
}

// The marker comes from SET_PMEXT. Suffixed 12 o'clock times map to 00 for AM and stay 12 for PM.
// With the marker "PM" an unsuffixed time is kept, while with an empty marker 08:00:00 turns into
// 20:00:00. Nil or non-text input gives midnight.
TEST_F(Settings, Time12to24) {
    struct Case {
        Usual in;
        const char* pm;
        const char* out;
    };
    const Case cases[] = {
        {Usual("01:05:00 PM"), "PM", "13:05:00"}, {Usual("12:10:00 AM"), "PM", "00:10:00"},
        {Usual("12:10:00 PM"), "PM", "12:10:00"}, {Usual("08:00:00"), "PM", "08:00:00"},
        {Usual("11:59:59 AM"), "PM", "11:59:59"}, {Usual(), "PM", "00:00:00"},
        {Usual(5), "PM", "00:00:00"},             {Usual("08:00:00"), "", "20:00:00"},
        {Usual("12:00:00"), "", "12:00:00"},
    };
    for (const Case& c : cases) {
        rt::Set(rt::SET_PMEXT, Usual(c.pm));
        EXPECT_EQ(VOSTime12to24(c.in), c.out) << c.in.str() << " with PM '" << c.pm << "'";
    }
}

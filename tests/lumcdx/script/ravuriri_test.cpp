/*
 * Drives the RAVURIRI class through the runtime's dynamic calls: Compile and Execute with source
 * text, object code or a script file, the alert an object holds, and settings shared with the
 * script functions. The fixture's helpers create instances, send messages and get or put instance
 * variables by symbol name, and script state is reset before each test so settings do not carry
 * over. The last two tests check that the script functions and the class are registered under
 * LUMCDX and that calls by name convert their arguments.
 */
#include <gtest/gtest.h>

#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/runtime.h"
#include "temp_folder.h"

using namespace lumcdx;
using rt::Symbol;
using rt::Usual;

namespace {

class Ravuriri : public ::testing::Test {
protected:
    void SetUp() override { script::resetScriptState(); }

    static Usual make(Usual file = {}) {
        Usual a[1] = {file};
        // With no file name the constructor gets no arguments at all rather than one nil argument.
        return rt::CreateInstance(Symbol("RAVURIRI"), file.isNil() ? rt::Args() : rt::Args(a));
    }
    static Usual send(const Usual& o, const char* m) { return rt::Send(o, Symbol(m)); }
    static Usual get(const Usual& o, const char* a) { return rt::IVarGet(o, Symbol(a)); }
    static void put(const Usual& o, const char* a, const Usual& v) { rt::IVarPut(o, Symbol(a), v); }
};

}  // namespace

TEST_F(Ravuriri, NothingToCompileOrRun) {
    Usual o = make();
    ASSERT_TRUE(o.isObject());
    // With neither source, object code nor file, Compile gives false and Execute gives nil.
    EXPECT_FALSE(send(o, "Compile").asLogic());
    EXPECT_TRUE(send(o, "Execute").isNil());
}

TEST_F(Ravuriri, FailingCompileLeavesTheAlertOnce) {
    Usual o = make();
    put(o, "SourceCode", Usual("no header"));
    EXPECT_TRUE(send(o, "Execute").isNil());
    // The source lacks a FUNCTION header, and the object names itself "script" in the message;
    // reading LastAlert takes the alert, so the second read is empty.
    EXPECT_EQ(get(o, "LastAlert").str(), "Error compiling script\r\nFUNCTION Missing");
    EXPECT_EQ(get(o, "LastAlert").str(), "");
    EXPECT_FALSE(send(o, "Compile").asLogic());
}

TEST_F(Ravuriri, SourceTextCompilesOnceIntoObjectCode) {
    Usual o = make();
    put(o, "SourceCode", Usual("FUNCTION Two\r\nx := 1\r\nRETURN x"));
    EXPECT_TRUE(send(o, "Compile").asLogic());
    // Compile stores VOSCompile's output in ObjectCode.
    EXPECT_EQ(get(o, "ObjectCode").str(), VOSCompile("FUNCTION Two\r\nx := 1\r\nRETURN x"));
    // changing the source has no effect until Compile runs again
    put(o, "SourceCode", Usual("broken"));
    send(o, "Execute");
    EXPECT_EQ(GetVOSLastLineNo().asInt(), 3);
    EXPECT_EQ(GetVOSError(), "");
}

TEST_F(Ravuriri, ObjectCodeOnlyRunsWithoutCompiling) {
    Usual o = make();
    put(o, "ObjectCode", Usual(VOSCompile("FUNCTION Obj\r\n\r\n\r\nx := 1")));
    send(o, "Execute");
    EXPECT_EQ(GetVOSLastLineNo().asInt(), 4);
    EXPECT_EQ(get(o, "SourceCode").str(), "");
}

TEST_F(Ravuriri, ScriptFileCompilesBesideTheSource) {
    TempFolder dir;
    const std::string src = dir.write("TRIG.VOS", "FUNCTION Trig(nArea)\r\nRETURN nArea");
    Usual o = make(Usual(src));
    EXPECT_EQ(get(o, "ScriptFile").str(), src);
    EXPECT_TRUE(send(o, "Compile").asLogic());
    EXPECT_TRUE(dir.exists("TRIG.VOX"));
    // Removing the .VOX makes Execute compile the file again before running it.
    std::filesystem::remove(dir.file("TRIG.VOX"));
    send(o, "Execute");
    EXPECT_TRUE(dir.exists("TRIG.VOX"));
}

TEST_F(Ravuriri, CreatingAnObjectSwitchesDebuggingOff) {
    Usual first = make();
    // DebugLevel reads and writes the same setting as GetVOSDebug.
    put(first, "DebugLevel", Usual(2));
    EXPECT_EQ(GetVOSDebug().asInt(), 2);
    // Creating any instance sets the shared debug level back to 0, and the first object then reads
    // that 0.
    make(Usual(42));  // a file name that is no text counts as none
    EXPECT_EQ(GetVOSDebug().asInt(), 0);
    EXPECT_EQ(get(first, "DebugLevel").asInt(), 0);
}

TEST_F(Ravuriri, SettingAccessesAreSharedByAllObjects) {
    Usual a = make(), b = make();
    put(a, "ScriptPath", Usual("C:\\X"));
    put(a, "VOSExtension", Usual(".prg"));
    put(a, "VOXExtension", Usual("obj"));
    put(a, "VODExtension", Usual("dbg"));
    put(a, "DebugFileName", Usual("d.txt"));
    // Values set through a are read through b: the path gains a trailing backslash and the
    // extensions lose their leading dot.
    EXPECT_EQ(get(b, "ScriptPath").str(), "C:\\X\\");
    EXPECT_EQ(get(b, "VOSExtension").str(), "prg");
    EXPECT_EQ(get(b, "VOXExtension").str(), "obj");
    EXPECT_EQ(get(b, "VODExtension").str(), "dbg");
    EXPECT_EQ(get(b, "DebugFileName").str(), "d.txt");
    EXPECT_EQ(GetRAVuririPath(), "C:\\X\\");
}

TEST(LumcdxExports, ScriptFunctionsAreRegisteredByName) {
    for (const char* name :
         {"GetVOSExtension", "SetVOSExtension", "GetVOXExtension", "SetVOXExtension", "GetVODExtension",
          "SetVODExtension", "GetRAVuririPath", "SetRAVuririPath", "GetVOSDebug", "SetVOSDebug",
          "GetVOSDebugFileName", "SetVOSDebugFileName", "GetVOSError", "SetVOSError", "GetVOSLastLineNo",
          "SetVOSLastLineNo", "GetVOSRunBlock", "SetVOSRunBlock", "GetVOSPreprocessor", "GetVOSBombOut", "VOSAlert",
          "VOSAnnounceError", "VOSCRLF", "VOSBlockify", "PushVOSDebug", "PopVOSDebug", "GetVOSDebugName",
          "GetVOSDebugSource", "GetVOSDebugObject", "VOSShowDebugInfo", "VOSIsStatic", "VOSGetStatic",
          "VOSPostStatic", "VOSPostGlobal", "VOSGetGlobalList", "VOSCompile", "VOSExecute", "CompileCode",
          "CompileScript", "ExecuteCode", "ExecuteScript", "VOSTime12to24", "XQOut", "XShowArray", "AddLog",
          "GetCallStackString"})
        EXPECT_NE(rt::findFunction("LUMCDX", Symbol(name)), nullptr) << name;
    EXPECT_NE(rt::findClass("RAVURIRI"), nullptr);
}

TEST(LumcdxExports, CallsByNameConvertTheirArguments) {
    script::resetScriptState();
    EXPECT_EQ(rt::CallFunction("VOSCompile", {Usual("FUNCTION Twice(n)\r\nRETURN n * 2")}).str(),
              VOSCompile("FUNCTION Twice(n)\r\nRETURN n * 2"));
    EXPECT_EQ(rt::CallFunction("SetVOSExtension", {Usual(".abc")}).str(), "abc");
    // A number passed as the source compiles to the empty table "A    0" and leaves "FUNCTION
    // Missing" as the error.
    EXPECT_EQ(rt::CallFunction("VOSCompile", {Usual(12)}).str(), "A    0");
    EXPECT_EQ(rt::CallFunction("GetVOSError", {}).str(), "FUNCTION Missing");
    // Empty object code is not run, and the error becomes "Script not compiled".
    EXPECT_TRUE(rt::CallFunction("ExecuteCode", {Usual("")}).isNil());
    EXPECT_EQ(rt::CallFunction("GetVOSError", {}).str(), "Script not compiled");
    EXPECT_EQ(rt::CallFunction("VOSTime12to24", {Usual("01:00:00 PM")}).str(), "13:00:00");
}

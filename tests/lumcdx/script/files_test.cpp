// Script files on disk: compiling to ".VOX", when a source is compiled again, the
// failure alerts, and the debug file.
#include <gtest/gtest.h>

#include <filesystem>

#include "lumcdx/script/script.h"
#include "platform/os/path_map.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/runtime.h"
#include "temp_folder.h"

using namespace lumcdx;
using rt::Usual;

namespace {

// Lines are CRLF-separated under a FUNCTION header, and the tests compare what lands in the
// compiled file with VOSCompile of this same text.
const char kSource[] = "FUNCTION Test(a)\r\nx := 1\r\nRETURN x\r\n";
// This text is written into the .VOX before a run and differs from anything compiled from kSource,
// so reading it back unchanged shows that the compiled file was kept and not rewritten.
const char kMarker[] = "A    1C    6MARKER";

class ScriptFiles : public ::testing::Test {
protected:
    // Script state is reset first so that extensions, the script folder and the debug level set by
    // an earlier test do not carry over; entering the temp folder makes it current, which bare
    // names rely on.
    void SetUp() override {
        script::resetScriptState();
        dir.enter();
    }
    TempFolder dir;
};

}  // namespace

TEST_F(ScriptFiles, BareNameRunsFromTheCurrentFolderAndCompilesFirst) {
    dir.write("TEST.VOS", kSource);
    // "TEST" has no folder and no extension, so it is looked for in the current folder with the
    // default source extension; no .VOX exists yet, so one is compiled before the run.
    ExecuteScript("TEST");
    ASSERT_TRUE(dir.exists("TEST.VOX"));
    EXPECT_EQ(dir.read("TEST.VOX"), VOSCompile(kSource));
    EXPECT_EQ(GetVOSDebugName(), "");  // the debug entry is gone after the run
}

TEST_F(ScriptFiles, CompiledFileIsUsedOnlyWhenStrictlyNewer) {
    struct Case {
        long sourceTime, compiledTime;
        bool recompiled;
    };
    // Only a compiled time strictly greater than the source time keeps the marker. Equal times
    // count as stale, so 1700000000 against 1700000000 recompiles, while 1700000001 against
    // 1700000000 does not.
    const Case cases[] = {
        {1700000000, 1700000000, true},   // same date and time
        {1700000100, 1700000000, true},   // source newer by seconds
        {1700900000, 1700000000, true},   // source newer by days
        {1700000000, 1700000001, false},  // compiled newer by a second
        {1700000000, 1700900000, false},  // compiled newer by days
    };
    for (const Case& c : cases) {
        // Both files are written again on each pass because the previous pass may have replaced
        // the marker.
        dir.write("TEST.VOS", kSource);
        dir.write("TEST.VOX", kMarker);
        dir.setTime("TEST.VOS", c.sourceTime);
        dir.setTime("TEST.VOX", c.compiledTime);
        ExecuteScript(dir.file("TEST.VOS"));
        EXPECT_EQ(dir.read("TEST.VOX") != kMarker, c.recompiled) << c.sourceTime << " " << c.compiledTime;
    }
}

TEST_F(ScriptFiles, CompileScriptWritesTheCompiledFileBesideTheSource) {
    dir.write("calc.txt", "FUNCTION Calc\r\nRETURN 2");
    // The extension is accepted with a leading dot here and without one below for the source
    // extension.
    SetVOXExtension(Usual(".obj"));
    EXPECT_TRUE(CompileScript(dir.file("calc.txt")));
    EXPECT_EQ(dir.read("calc.obj"), VOSCompile("FUNCTION Calc\r\nRETURN 2"));
    SetVOSExtension(Usual("txt"));
    // "calc" has no extension, so the source extension "txt" set just before is appended to reach
    // calc.txt.
    EXPECT_TRUE(CompileScript(dir.file("calc")));
}

TEST_F(ScriptFiles, ScriptFolderIsUsedForBareNamesNotFoundHere) {
    std::filesystem::create_directory(dir.file("lib"));
    dir.write("lib/ONLY.VOS", kSource);
    // "ONLY" is not in the current folder, so it is found through the script folder, and the
    // compiled file is written beside that source inside lib.
    SetRAVuririPath(Usual(dir.file("lib")));
    EXPECT_TRUE(CompileScript("ONLY"));
    EXPECT_TRUE(dir.exists("lib/ONLY.VOX"));
}

TEST_F(ScriptFiles, FailureAlerts) {
    // missing source
    EXPECT_FALSE(CompileScript("NOPE"));
    // TakeVOSLastAlert returns the alert and clears it, so each check sees only the alert from the
    // call just before it; the default extension is appended to the bare name in the message.
    EXPECT_EQ(TakeVOSLastAlert(), "Error\r\nFile not found: NOPE.VOS");
    // A missing script makes ExecuteScript return a logic value rather than nil.
    EXPECT_EQ(ExecuteScript("NOPE").kind(), rt::Kind::Logic);
    EXPECT_EQ(TakeVOSLastAlert(), "Error\r\nFile not found: NOPE.VOS");
    SetRAVuririPath(Usual("C:\\Scripts"));
    // A name that already has an extension keeps it, and the script folder is put in front with a
    // backslash, giving C:\Scripts\NOPE.PRG.
    ExecuteScript("NOPE.PRG");
    EXPECT_EQ(TakeVOSLastAlert(), "Error\r\nFile not found: C:\\Scripts\\NOPE.PRG");

    // compile errors: the compile alert, then the one of the failed recompilation
    const std::string bad = dir.write("BAD.VOS", "no header here");
    // The compiler's own message comes from CompileScript, while ExecuteScript reports only that
    // it was unable to compile.
    EXPECT_FALSE(CompileScript(bad));
    EXPECT_EQ(TakeVOSLastAlert(), "Error compiling " + bad + "\r\nFUNCTION Missing");
    EXPECT_FALSE(ExecuteScript(bad).asLogic());
    EXPECT_EQ(TakeVOSLastAlert(), "Error\r\nUnable to compile " + bad);

    // a stale compiled file is not run when compiling again fails
    dir.write("BAD.VOX", kMarker);
    // This time is older than the source that was just written, so the marker file is stale and a
    // recompile is tried; when it fails, false is returned instead of running the marker.
    dir.setTime("BAD.VOX", 1600000000);
    EXPECT_FALSE(ExecuteScript(bad).asLogic());
    EXPECT_EQ(TakeVOSLastAlert(), "Error\r\nUnable to compile " + bad);

    // the compiled file cannot be written
    const std::string src = dir.write("ODD.VOS", kSource);
    // A directory standing where ODD.VOX would go makes writing the compiled file fail, and the
    // alert names that compiled path.
    std::filesystem::create_directory(dir.file("ODD.VOX"));
    EXPECT_FALSE(ExecuteScript(src).asLogic());
    EXPECT_EQ(TakeVOSLastAlert(), "Error\r\nCompiled Script is Missing " + dir.file("ODD.VOX"));
}

TEST_F(ScriptFiles, RuntimeErrorIsAnnouncedWithItsLineNumber) {
    const std::string src = dir.write("ERR.VOS", "FUNCTION Err\r\nx := 1\r\nIF NoSuchVariable\r\nENDIF\r\nRETURN 1");
    EXPECT_TRUE(ExecuteScript(src).isNil());
    std::string alert = TakeVOSLastAlert();
    EXPECT_EQ(alert.substr(0, alert.find("\r\n")), "Syntax Error found on Line #3") << alert;
    EXPECT_NE(alert.find("Execution Syntax Error"), std::string::npos) << alert;
    // The line where the run stopped can still be read after the run has returned.
    EXPECT_EQ(GetVOSLastLineNo().asInt(), 3);
}

TEST_F(ScriptFiles, DebugFileRecordsAtLevelsTwoAndThree) {
    const std::string src = dir.write("DBG.VOS", "FUNCTION Dbg\r\nLOCAL a\r\n\r\nx := 1 // set\r\nRETURN x");
    struct Case {
        int level;
        size_t records;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{4, 0}, Case{2, 3}, Case{3, 3}}) {
        // The debug file is removed before each level so that its records are counted for that
        // level alone; a missing file counts as zero records.
        std::filesystem::remove(dir.file("DBG.VOD"));
        SetVOSDebug(Usual(c.level));
        ExecuteScript(src);
        std::string text = dir.exists("DBG.VOD") ? dir.read("DBG.VOD") : std::string();
        size_t records = 0;
        // Records are counted by their "   Script: " header, and the next search starts one
        // character past each hit so that no header is counted twice.
        for (size_t at = 0; (at = text.find("   Script: ", at)) != std::string::npos; ++at) ++records;
        EXPECT_EQ(records, c.records) << c.level;
    }
    std::string text = dir.read("DBG.VOD");
    // Searching from offset 1 skips the record at offset 0, so the second record is taken, up to
    // where the third begins.
    size_t second = text.find("   Script: ", 1);
    std::string record = text.substr(second, text.find("   Script: ", second + 1) - second);
    std::string header = "   Script: " + src + "   (";
    ASSERT_EQ(record.substr(0, header.size()), header);
    size_t close = record.find(")\r\n");
    ASSERT_NE(close, std::string::npos);
    std::string stamp = record.substr(header.size(), close - header.size());
    // The stamp between the parentheses is a 10-character date, a blank and an 8-character time,
    // 19 characters in all.
    EXPECT_EQ(stamp.size(), 10u + 1 + 8) << stamp;  // MM/DD/YYYY HH:MM:SS
    EXPECT_EQ(record.substr(close),
              ")\r\n   Line #: 4\r\nLine Type: Expression  (15)\r\n   Source: x := 1 // set\r\n\r\n");
    EXPECT_NE(text.find("Line Type: Local/Private Variable Declaration  (21)"), std::string::npos);
}

TEST_F(ScriptFiles, DebugFileNameSettingWithAndWithoutFolder) {
    const std::string src = dir.write("D.VOS", "FUNCTION D\r\nx := 1");
    SetVOSDebug(Usual(2));
    SetVOSDebugFileName(Usual("trace.log"));
    // A debug file name with no folder replaces the default D.VOD name.
    SetRAVuririPath(Usual(dir.file("")));
    ExecuteScript(src);
    EXPECT_TRUE(dir.exists("trace.log"));
    EXPECT_FALSE(dir.exists("D.VOD"));
    std::filesystem::create_directory(dir.file("sub"));
    // A debug file name that includes a folder is used as given.
    SetVOSDebugFileName(Usual(dir.file("sub/other.log")));
    ExecuteScript(src);
    EXPECT_TRUE(dir.exists("sub/other.log"));
}

TEST_F(ScriptFiles, NoDebugRecordWithoutAScriptFile) {
    SetVOSDebug(Usual(2));
    // No script has been pushed yet, so this call has nothing to record; after the push the file
    // named does not exist, and still no GONE.VOD appears.
    VOSShowDebugInfo(Usual(rt::Array{Usual(15), Usual(""), Usual(1)}));
    PushVOSDebug(Usual(dir.file("GONE.VOS")), Usual("x"), Usual(""));
    VOSShowDebugInfo(Usual(rt::Array{Usual(15), Usual(""), Usual(1)}));
    PopVOSDebug();
    EXPECT_FALSE(dir.exists("GONE.VOD"));
}

TEST_F(ScriptFiles, WindowsPathsReachTheFilesThroughTheDriveMapping) {
    // Drive C is mapped to the temp folder so that Windows-style paths reach files inside it; the
    // mapping is cleared at the end so later tests do not see it.
    os::setDriveRoot('C', dir.path());
    std::filesystem::create_directory(dir.file("S"));
    dir.write("S/TEST.VOS", kSource);
    SetVOSDebug(Usual(2));
    ExecuteScript("C:\\S\\TEST.VOS");
    EXPECT_TRUE(dir.exists("S/TEST.VOX"));
    EXPECT_TRUE(dir.exists("S/TEST.VOD"));
    // The debug record shows the script path as it was given, not the mapped one.
    EXPECT_NE(dir.read("S/TEST.VOD").find("   Script: C:\\S\\TEST.VOS   ("), std::string::npos);
    // a bare name found through the script folder, matched ignoring case
    SetRAVuririPath(Usual("C:\\s"));
    SetVOSDebug(Usual(0));
    EXPECT_TRUE(CompileScript("test"));
    os::setDriveRoot('C', "");
}

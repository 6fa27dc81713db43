/*
 * These tests drive runtime classes and functions by name through the rt dispatch layer. FileSpec,
 * HyperLabel and LogFile objects are built either with CreateInstance on a class symbol or with
 * the C++ make functions, then read and changed through IVarGet, IVarPut and Send. The
 * file-function test first registers the runtime services, then calls FCREATE, FREAD and the rest
 * through CallFunction, checking handles, by-reference buffers and error codes. Some tests change
 * process-wide state: the drive-root mapping, path settings, settings, and a class that another
 * module extends with a method.
 */
#include <gtest/gtest.h>

#include "os_test_support.h"
#include "platform/os/dos_time.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_name_object.h"
#include "platform/os/hyper_label.h"
#include "platform/os/log_file.h"
#include "platform/os/path_map.h"
#include "platform/os/runtime_services.h"
#include "platform/runtime/runtime.h"

using namespace rt;
using ostest::TempFolder;

namespace {

// Wraps the method name in a Symbol and packs the arguments into Args; the empty default lets a
// test send with no arguments, as with CLOSE.
Usual send(const Usual& o, const char* method, std::vector<Usual> args = {}) {
    return Send(o, Symbol(method), Args(args));
}

// Reads an instance variable by name, so each property check needs only one line.
Usual get(const Usual& o, const char* name) { return IVarGet(o, Symbol(name)); }

// The vector is a local copy, so a by-reference change made by the callee is lost; the FREAD
// checks build their own vector so they can read the buffer back.
Usual call(const char* name, std::vector<Usual> args) { return CallFunction(Symbol(name), Args(args)); }

}  // namespace

// Each text must split into drive, path, name and extension and join back unchanged. Only the last
// dot starts the extension ("report.final" + ".txt"), and a dot inside a directory ("DIR.X") does
// not. A drive with no separator leaves the path empty, a UNC prefix stays in the path, and empty
// text gives four empty parts.
TEST(FileSpecClass, PartsOfPathTexts) {
    struct Case {
        const char *text, *drive, *path, *name, *ext;
    } cases[] = {
        {"C:\\DATA\\CLIENTI.DBF", "C:", "\\DATA\\", "CLIENTI", ".DBF"},
        {"c:report.final.txt", "c:", "", "report.final", ".txt"},
        {"\\\\HOST\\SHARE\\x.csv", "", "\\\\HOST\\SHARE\\", "x", ".csv"},
        {"data/sub/file", "", "data/sub/", "file", ""},
        {"NOTES", "", "", "NOTES", ""},
        {"C:\\DIR.X\\FILE", "C:", "\\DIR.X\\", "FILE", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        os::FileSpecParts p = os::parseFileSpec(c.text);
        EXPECT_EQ(p.drive, c.drive) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
        EXPECT_EQ(p.fileName, c.name) << c.text;
        EXPECT_EQ(p.extension, c.ext) << c.text;
        // The round trip proves that no character is dropped or added between the parts.
        EXPECT_EQ(p.fullPath(), c.text);
    }
}

TEST(FileSpecClass, AccessesAssignsAndTheFileOnDisk) {
    TempFolder t;
    // Maps drive C to the temp folder, so "C:\\CLIENTI.CSV" finds "Clienti.csv" there even though
    // the case differs.
    os::setDriveRoot('C', t.path());
    ostest::writeFile(t / "Clienti.csv", "a;b\r\n");
    // A fixed stamp of 2021-06-15 09:30:12 lets DATECHANGED and TIMECHANGED be compared exactly.
    ASSERT_TRUE(os::SetFDateTime(t / "Clienti.csv", os::dosDate(2021, 6, 15), os::dosTime(9, 30, 12)));

    Usual fs(os::makeFileSpec("C:\\CLIENTI.CSV"));
    ASSERT_TRUE(fs.isObject());
    EXPECT_EQ(get(fs, "DRIVE").string(), "C:");
    EXPECT_EQ(get(fs, "PATH").string(), "\\");
    EXPECT_EQ(get(fs, "FILENAME").string(), "CLIENTI");
    EXPECT_EQ(get(fs, "EXTENSION").string(), ".CSV");
    EXPECT_EQ(get(fs, "FULLPATH").string(), "C:\\CLIENTI.CSV");
    EXPECT_TRUE(get(fs, "EXISTS").asLogic());
    // Five bytes: "a;b" plus CR LF.
    EXPECT_EQ(get(fs, "SIZE").asInt(), 5);
    EXPECT_EQ(get(fs, "DATECHANGED").asDate(), os::julianFromCivil(2021, 6, 15));
    EXPECT_EQ(get(fs, "TIMECHANGED").string(), "09:30:12");

    // Parts are normalised when assigned: "txt" gains a leading dot, "\\SUB" a trailing separator
    // and "D" a colon, giving "D:\\SUB\\CLIENTI.txt". No such file exists, so EXISTS, SIZE and
    // DATECHANGED all fall back to false or 0.
    IVarPut(fs, Symbol("EXTENSION"), Usual("txt"));
    IVarPut(fs, Symbol("PATH"), Usual("\\SUB"));
    IVarPut(fs, Symbol("DRIVE"), Usual("D"));
    EXPECT_EQ(get(fs, "FULLPATH").string(), "D:\\SUB\\CLIENTI.txt");
    EXPECT_FALSE(get(fs, "EXISTS").asLogic());
    EXPECT_EQ(get(fs, "SIZE").asInt(), 0);
    EXPECT_EQ(get(fs, "DATECHANGED").asDate(), 0);

    // Made on another FileSpec, and by name through the class registry.
    std::vector<Usual> args = {fs};
    // A FileSpec built from another FileSpec takes its full path. Assigning FULLPATH afterwards
    // splits the new text into its parts again.
    Usual copy = CreateInstance(Symbol("FileSpec"), Args(args));
    EXPECT_EQ(get(copy, "FULLPATH").string(), "D:\\SUB\\CLIENTI.txt");
    IVarPut(copy, Symbol("FULLPATH"), Usual("E:\\X.Y"));
    EXPECT_EQ(get(copy, "FILENAME").string(), "X");
    // Reloads the path settings after setDriveRoot changed the mapping for this process.
    os::reloadPathSettings();
}

TEST(HyperLabelClass, FieldsByNameAndFromCpp) {
    std::vector<Usual> args = {Usual("CsvServer"), Usual("CsvServer"), Usual("CsvServer: CsvServer"),
                               Usual("-----")};
    // The arguments are name, caption, description and help context. The name becomes an
    // upper-case symbol, while the other three keep their text as given.
    Usual hl = CreateInstance(Symbol("HYPERLABEL"), Args(args));
    EXPECT_EQ(get(hl, "NAMESYM").asSymbol(), Symbol("CSVSERVER"));
    EXPECT_EQ(get(hl, "NAME").string(), "CSVSERVER");
    EXPECT_EQ(get(hl, "CAPTION").string(), "CsvServer");
    EXPECT_EQ(get(hl, "DESCRIPTION").string(), "CsvServer: CsvServer");
    EXPECT_EQ(get(hl, "HELPCONTEXT").string(), "-----");
    IVarPut(hl, Symbol("DESCRIPTION"), Usual("other"));
    EXPECT_EQ(get(hl, "DESCRIPTION").string(), "other");

    // The two-argument form sets name and caption only, so the description is empty.
    Usual made(os::makeHyperLabel("DataField", "Codice"));
    EXPECT_TRUE(IsInstanceOf(made, Symbol("HyperLabel")));
    EXPECT_EQ(get(made, "NAMESYM").asSymbol(), Symbol("DATAFIELD"));
    EXPECT_EQ(get(made, "DESCRIPTION").string(), "");
}

TEST(LogFileClass, LinesErrorDumpsAndModes) {
    TempFolder t;
    std::string file = t / "ZORCDX.RDD.LOG";
    ostest::writeFile(file, "old line\r\n");
    // Per the comment further down, the second flag is lOverwrite and the third is lAppend, so the
    // existing "old line" is kept and new lines follow it.
    std::vector<Usual> args = {Usual(file), Usual(false), Usual(true)};
    Usual log = CreateInstance(Symbol("LogFile"), Args(args));
    EXPECT_EQ(get(log, "FILENAME").string(), file);
    // DEBUGMSG returns the log object. Each message gets CR LF, bytes above 127 pass through
    // unchanged, and a number is written as its text ("42").
    EXPECT_TRUE(send(log, "DEBUGMSG", {Usual("01/02/2024 10:00:00;first\xE8")}).isObject());
    send(log, "DEBUGMSG", {Usual(42)});
    send(log, "CLOSE");
    EXPECT_EQ(ostest::readFile(file), "old line\r\n01/02/2024 10:00:00;first\xE8\r\n42\r\n");

    ErrorInfo ei;
    ei.gencode = EG_OPEN;
    ei.subsystem = "DBFCDX";
    ei.subcode = 1001;
    ei.description = "Open error";
    ei.filename = "C:\\DATA\\X.DBF";
    ei.args = Array{Usual("X.DBF"), Usual(2)};
    Usual err(makeError(ei));
    {
        CallFrame frame("ADDLOG", 7);
        send(log, "DUMPERROR", {err});
    }
    std::string text = ostest::readFile(file);
    EXPECT_NE(text.find("**** ERROR ****"), std::string::npos);
    // Each label is padded to a fixed width before the colon, and the argument array is written in
    // the same "{X.DBF, 2}" form that logValueText uses.
    EXPECT_NE(text.find("GenCode         :21 Open error\r\n"), std::string::npos);
    EXPECT_NE(text.find("SubSystem       :DBFCDX\r\n"), std::string::npos);
    EXPECT_NE(text.find("SubCode         :1001\r\n"), std::string::npos);
    EXPECT_NE(text.find("FileName        :C:\\DATA\\X.DBF\r\n"), std::string::npos);
    EXPECT_NE(text.find("Args            :{X.DBF, 2}\r\n"), std::string::npos);
    EXPECT_NE(text.find("Callstack:\r\nCalled from:ADDLOG (7)\r\n"), std::string::npos);

    // lOverwrite empties the file at once; lAppend FALSE starts afresh on the first write.
    os::makeLogFile(file, true, true);
    EXPECT_EQ(ostest::readFile(file), "");
    ostest::writeFile(file, "kept until the first write\r\n");
    // With both flags false, the file keeps its old text until the first DEBUGMSG empties it.
    // Later messages are appended.
    Usual fresh(os::makeLogFile(file, false, false));
    EXPECT_EQ(ostest::readFile(file), "kept until the first write\r\n");
    send(fresh, "DEBUGMSG", {Usual("a")});
    send(fresh, "DEBUGMSG", {Usual("b")});
    EXPECT_EQ(ostest::readFile(file), "a\r\nb\r\n");
}

TEST(LogFileClass, AnotherModuleAddsMethods) {
    TempFolder t;
    // As the client library binds its own error report to the log class.
    ClassBuilder(std::string(os::kLogFileClass)).method("MYDUMPERROR", [](Object& self, Args a) {
        Usual me{ObjectRef(&self)};
        std::vector<Usual> line = {Usual("MY " + errGet(a[0].objectRef(), "DESCRIPTION").string())};
        Send(me, Symbol("DEBUGMSG"), Args(line));
        return me;
    });
    Usual log(os::makeLogFile(t / "ZorClient.Log"));
    ErrorInfo ei;
    ei.gencode = EG_ARG;
    // The method is registered as MYDUMPERROR but is sent in mixed case and still found. An error
    // with only EG_ARG set reports "Argument error" as its description.
    send(log, "MyDumpError", {Usual(makeError(ei))});
    EXPECT_EQ(ostest::readFile(t / "ZorClient.Log"), "MY Argument error\r\n");
}

TEST(LogFileClass, ValueTexts) {
    // Settings are reset first so every value is formatted under the defaults.
    resetSettings();
    struct Case {
        Usual v;
        const char* text;
    } cases[] = {
        {Usual(), "NIL"},
        {Usual(true), ".T."},
        {Usual(-12), "-12"},
        {Usual::flt(3.5, 10, 2), "3.50"},
        {Usual(0.25), "0.25"},
        {Usual(Symbol("gcdump")), "#GCDUMP"},
        {Usual::date(os::julianFromCivil(2024, 3, 9)), "03/09/2024"},
        {Usual(Array{Usual(1), Usual("a")}), "{1, a}"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::logValueText(c.v), c.text);
}

TEST(RuntimeFunctions, FileFunctionsByName) {
    // Makes the file functions callable by name for CallFunction.
    os::registerRuntimeServices();
    TempFolder t;
    std::string p = t / "data.txt";
    Usual h = call("FCREATE", {Usual(p)});
    ASSERT_GT(h.asInt(), 0);
    // A count of 4 writes only "abcd". FPUTS adds CR LF, so it writes 6 bytes and the file holds
    // 10.
    EXPECT_EQ(call("FWRITE", {h, Usual("abcdef"), Usual(4)}).asInt(), 4);
    EXPECT_EQ(call("FPUTS", {h, Usual("line")}).asInt(), 6);
    EXPECT_EQ(call("FSEEK", {h, Usual(0), Usual(0)}).asInt(), 0);

    // FRead with a by-reference buffer of 8 blanks: the bytes land over its start.
    std::vector<Usual> args = {h, Usual("        "), Usual(3)};
    // Reading 3 bytes into an 8-blank buffer passed by reference overwrites its start and keeps
    // its length: "abc     ".
    EXPECT_EQ(CallFunction(Symbol("FREAD"), Args(args)).asInt(), 3);
    EXPECT_EQ(args[1].string(), "abc     ");
    std::vector<Usual> fresh = {h, Usual(), Usual(100)};
    // With a NIL buffer, asking for 100 bytes returns the 7 that remain, "dline\r\n", and the
    // buffer becomes exactly those bytes.
    EXPECT_EQ(CallFunction(Symbol("FREAD"), Args(fresh)).asInt(), 7);
    EXPECT_EQ(fresh[1].string(), "dline\r\n");
    EXPECT_TRUE(call("FEOF", {h}).asLogic());
    EXPECT_EQ(call("FTELL", {h}).asInt(), 10);
    EXPECT_TRUE(call("FCLOSE", {h}).asLogic());

    h = call("FOPEN", {Usual(p)});
    // FGETS returns the line without its CR LF and consumes the whole file, so the FREADSTR after
    // it finds nothing.
    EXPECT_EQ(call("FGETS", {h}).string(), "abcdline");
    EXPECT_EQ(call("FREADSTR", {h, Usual(5)}).string(), "");
    call("FCLOSE", {h});
    // A failed open returns -1, FERROR reports that failure, and a missing file does not count as
    // a network error.
    EXPECT_EQ(call("FOPEN", {Usual(t / "nope")}).asInt(), -1);
    EXPECT_EQ(call("FERROR", {}).asInt(), 2);
    EXPECT_FALSE(call("NETERR", {}).asLogic());

    // The lower-case file matches "*.TXT". Each row holds name, size, date, an 8-character time
    // text and the attribute text "A".
    Usual dir = call("DIRECTORY", {Usual(t / "*.TXT")});
    ASSERT_EQ(dir.array().size(), 1u);
    Array row = dir.array()[0].array();
    EXPECT_EQ(row[0].string(), "data.txt");
    EXPECT_EQ(row[1].asInt(), 10);
    EXPECT_TRUE(row[2].isDate());
    EXPECT_EQ(row[3].string().size(), 8u);
    EXPECT_EQ(row[4].string(), "A");
    EXPECT_TRUE(call("FILE", {Usual(t / "DATA.TXT")}).asLogic());
    EXPECT_TRUE(call("FRENAME", {Usual(p), Usual(t / "renamed.txt")}).asLogic());
    EXPECT_TRUE(call("FERASE", {Usual(t / "renamed.txt")}).asLogic());
    // After the rename and erase, the wildcard finds nothing, so FILE is false.
    EXPECT_FALSE(call("FILE", {Usual(t / "*.txt")}).asLogic());
}

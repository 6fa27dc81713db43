// The loader's rules that need no server: times, names, sizes, the block size,
// the main program's argument vector, the INI file, file dates, processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/dos_time.h"
#include "platform/os/ini_file.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/settings.h"
#include "temp_folder.h"
#include "zorloader/block_size.h"
#include "zorloader/file_insert.h"
#include "zorloader/file_times.h"
#include "zorloader/ini_settings.h"
#include "zorloader/listed_names.h"
#include "zorloader/loader_app.h"
#include "zorloader/main_program.h"

using namespace zorloader;
using loadertest::TempFolder;

// Each case feeds one server time to NormalizzaOra. A 12-hour time with an upper-case AM or PM
// becomes 24-hour: 12 PM stays 12 and 12 AM becomes 00. A one-digit hour gains a leading zero,
// dots are accepted between the fields, and an empty time gives midnight.
TEST(NormalizzaOra, TurnsServerTimesIntoTheTwentyFourHourForm) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"14:30:00", "14:30:00"},    {"02:15:00 PM", "14:15:00"}, {"2:15:00 PM", "14:15:00"},
        {"12:30:00 PM", "12:30:00"}, {"12:30:00 AM", "00:30:00"}, {"11:59:59 AM", "11:59:59"},
        {"9:05:07", "09:05:07"},     {"09.05.07", "09:05:07"},    {"", "00:00:00"},
        {"07:45:00 pm", "07:45:00"},  // only upper-case suffixes count
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizzaOra(c.in), c.out) << c.in;
}

// Set returns the separator it replaces, and the test puts it back at the end so later tests see
// the usual one. EXPECT_EQ does not return on failure, so the restore always runs.
TEST(NormalizzaOra, WritesTheRuntimesTimeSeparator) {
    rt::Usual old = rt::Set(rt::SET_TIMESEP, rt::Usual("."));
    EXPECT_EQ(NormalizzaOra("2:15:00 PM"), "14.15.00");
    rt::Set(rt::SET_TIMESEP, old);
}

// The table shows two rules. A different date decides on its own. On the same date only hours and
// minutes count, with a 12-hour server time read as 24-hour: 02:15 PM is 14:15, which is newer
// than 14:10.
TEST(FolderCompare, ServerIsNewerByDateOrByHoursAndMinutesOnly) {
    // A fixed day number, so d + 1 and d - 1 are the days next to it.
    int32_t d = rt::julianFromYmd(2024, 5, 10);
    const struct {
        int32_t serverDate;
        const char* serverTime;
        int32_t localDate;
        const char* localTime;
        bool newer;
    } cases[] = {
        {d, "10:31:00", d, "10:30:59", true},     // one minute later
        {d, "10:30:59", d, "10:30:00", false},    // seconds are not compared
        {d, "10:30:00", d, "10:30:00", false},    // equal
        {d, "10:29:00", d, "10:30:00", false},    // older
        {d + 1, "00:00:00", d, "23:59:00", true}, // later date wins over time
        {d - 1, "23:59:00", d, "00:00:00", false},
        {d, "02:15:00 PM", d, "14:10:00", true},  // 12-hour server time
        {d, "02:15:00 PM", d, "14:15:30", false},
        {d, "12:30:00 AM", d, "00:20:00", true},  // 12 AM is hour 0
        {d, "12:30:00 AM", d, "12:20:00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isServerNewer(c.serverDate, c.serverTime, c.localDate, c.localTime), c.newer)
            << c.serverTime << " vs " << c.localTime;
}

// Single names pass, even with spaces or doubled dots inside. Empty and dot-only names fail, as
// does anything with a slash, a backslash or a drive colon, and names with control bytes such as
// 0x01, tab or 0x7F. The literal "a\x01" "b" is split so that the hex escape ends before the b.
TEST(ListedNames, OnlyPlainFileNamesPass) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"KARNEX.EXE", true}, {"setup.ini", true},  {"a..b.txt", true},  {"nome con spazi.rpt", true},
        {"", false},          {".", false},         {"..", false},       {"../evil", false},
        {"sub/file", false},  {"sub\\file", false}, {"C:file", false},   {"/etc/passwd", false},
        {"a\x01" "b", false}, {"tab\tname", false}, {"del\x7f", false},  {"\\\\host\\share", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.ok) << c.name;
}

// The size is divided by 1024 and shown in Kb up to 1000.00 Kb (1536 gives 1.50). One byte more
// than 1024000 switches to Mb: 1024001 / 1048576 = 0.977, shown as 0.98.
TEST(SizeToString, KilobytesUpToAThousandThenMegabytes) {
    EXPECT_EQ(SizeToString(0), "0.00 Kb");
    EXPECT_EQ(SizeToString(1536), "1.50 Kb");
    EXPECT_EQ(SizeToString(1024000), "1000.00 Kb");
    EXPECT_EQ(SizeToString(1024001), "0.98 Mb");
    EXPECT_EQ(SizeToString(200 * 1048576), "200.00 Mb");
}

// nextBlockSize takes the previous size and the milliseconds its read took. With no previous size
// the table implies a start of 102400: 10 ms doubles it to 204800, and 3000 ms divides it by 3 to
// 34133. After that, a read under a second adds a fifth (204800 to 245760). A read from one second
// up to just under two keeps the size. Two seconds or more removes one fifth (204800 to 163840),
// and the floor lifts 6000 minus a fifth, 4800, to 5000.
TEST(BlockSize, TheRuleAsATable) {
    const struct {
        int32_t old;
        uint32_t ms;
        int32_t next;
    } cases[] = {
        {0, 10, 204800},                   // first read under a second: doubled, not damped
        {0, 3000, 34133},                  // first read of 3 s: divided by 3
        {0, 30000, kMinBlockSize},         // floor from the first read on
        {204800, 999, 245760},             // +20 %
        {204800, 1000, 204800},            // one second keeps it
        {204800, 1999, 204800},
        {204800, 2000, 163840},            // -20 %
        {204800, 60000, 163840},
        {5000, 900000, kMinBlockSize},     // never below the floor, never 0
        {6000, 2000, 5000},
        {kUndampedLimit, 0, kUndampedLimit},  // no doubling from the limit up
        {kUndampedLimit, 5000, kUndampedLimit},
        {kUndampedLimit - 1, 0, int32_t(int64_t(kUndampedLimit - 1) * 6 / 5)},
        {-7, 10, 204800},                  // a negative value counts as none
    };
    // At kUndampedLimit neither a fast nor a slow read moves the size. One below the limit still
    // grows by a fifth, and that expected value is computed in int64_t so the multiplication by 6
    // cannot overflow int32_t.
    for (const auto& c : cases) EXPECT_EQ(nextBlockSize(c.old, c.ms), c.next) << c.old << " after " << c.ms << " ms";
    // A positive size passes through unchanged; zero or a negative size is replaced by
    // kFirstBlockSize.
    EXPECT_EQ(requestedBlockSize(0), kFirstBlockSize);
    EXPECT_EQ(requestedBlockSize(-1), kFirstBlockSize);
    EXPECT_EQ(requestedBlockSize(7000), 7000);
}

// The parameters are split by the Windows rules. Quotes group words and are dropped. Backslashes
// before a quote are halved, and an odd one left over makes the quote literal. Other backslashes
// stay as they are, as in C:\dir\. So a, two backslashes, a quoted b c gives the single word a\b
// c.
TEST(MainProgram, ParametersSplitAsTheWindowsCommandLine) {
    const struct {
        const char* params;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"/X", {"/X"}},
        {"  a   b  ", {"a", "b"}},
        {"\"C:\\Program Files\\x\" -y", {"C:\\Program Files\\x", "-y"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"\"\"", {""}},
        {"C:\\dir\\", {"C:\\dir\\"}},
        {"x;rm -rf /", {"x;rm", "-rf", "/"}},  // no shell: just words
    };
    for (const auto& c : cases) {
        // Every expected vector starts with the program path as argument zero.
        std::vector<std::string> want{"/opt/app/PROG"};
        want.insert(want.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(mainProgramArgv("/opt/app/PROG", c.params), want) << c.params;
    }
}

// ProcessesInfo returns two strings, the base name and the full path of the executable.
// /proc/self/exe links to this test binary, so its base name must be found running.
TEST(Processes, TheRunningProgramIsFoundByItsBaseName) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(CheckProcessRunning(self));
    EXPECT_FALSE(CheckProcessRunning("NoSuchProgramAnywhere.EXE"));
    rt::Array info = ProcessesInfo(getpid());
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].string(), self);
    EXPECT_EQ(info[1].string(), std::filesystem::read_symlink("/proc/self/exe").string());
    // A process id expected to be unused; both fields then hold fixed not-found texts rather than
    // the call failing.
    rt::Array none = ProcessesInfo(0x7FFFFFF0);
    EXPECT_EQ(none[0].string(), "No name found !!!");
    EXPECT_EQ(none[1].string(), "No path found !!!");
}

// The file has CRLF lines and a value with trailing spaces, which GetString trims to engine01. A
// key missing from the file is written back with its default. GetSecret reads the stored password
// but adds nothing for the missing user. The comment line and the password survive the rewrite.
TEST(IniSettings, EveryReadWritesItsValueBackExceptTheCredentials) {
    TempFolder dir;
    std::string ini = dir.path() + "/loader.ini";
    loadertest::writeFile(ini, "; settings\r\n[Loader]\r\nServer=engine01   \r\nPassword=segreta\r\n");
    FabIniFileX f(ini);
    EXPECT_EQ(f.GetString("Loader", "Server", "localhost"), "engine01");
    EXPECT_EQ(f.GetString("Loader", "Porta", "1024"), "1024");
    EXPECT_EQ(f.GetSecret("Loader", "Password", "_Kestro_"), "segreta");
    EXPECT_EQ(f.GetSecret("Loader", "User", "Loader"), "Loader");
    EXPECT_EQ(os::iniFind("Loader", "Porta", ini).value_or("?"), "1024") << "a missing key gains its default";
    EXPECT_FALSE(os::iniFind("Loader", "User", ini).has_value()) << "the user is never written";
    std::string text = loadertest::readFile(ini);
    EXPECT_NE(text.find("; settings"), std::string::npos);
    EXPECT_NE(text.find("Password=segreta"), std::string::npos) << "the stored password stays as it was";
}

// GetString converts the stored byte before returning it, so the result differs from the byte in
// the file.
TEST(IniSettings, ValuesAreConvertedFromTheOemPage) {
    TempFolder dir;
    std::string ini = dir.path() + "/loader.ini";
    loadertest::writeFile(ini, "[Loader]\r\nTitolo=Caf\x82\r\n");  // e acute in code page 850
    FabIniFileX f(ini);
    EXPECT_EQ(f.GetString("Loader", "Titolo", ""), "Caf\xE9");
}

// The path lies under /proc/self, where no folder can be made, so the file can be neither read nor
// written. GetString still answers with the default.
TEST(IniSettings, AReadOnlyFileStillAnswers) {
    FabIniFileX f("/proc/self/no-such-dir/loader.ini");
    EXPECT_EQ(f.GetString("Loader", "Server", "localhost"), "localhost");
}

// SetFDateTime turns a day number and a time text into the file's modification time, read back
// here in DOS form. "14:37" without seconds gives 14:37:00 and an empty time gives 0. A missing
// file, or a day before 1980, which DOS dates cannot hold, returns false.
TEST(FileDates, TheLastWriteTimeComesFromTheServersDateAndTime) {
    TempFolder dir;
    std::string file = dir.path() + "/a.txt";
    loadertest::writeFile(file, "x");
    int32_t d = rt::julianFromYmd(2023, 11, 7);
    ASSERT_TRUE(SetFDateTime(file, d, "14:37"));
    uint16_t date = 0, time = 0;
    ASSERT_TRUE(os::FGetDateTime(file, date, time));
    EXPECT_EQ(date, os::dosDate(2023, 11, 7));
    EXPECT_EQ(time, os::dosTime(14, 37, 0));
    ASSERT_TRUE(SetFDateTime(file, d, ""));
    os::FGetDateTime(file, date, time);
    EXPECT_EQ(time, 0) << "an empty time is midnight";
    // SetDownloadDateTime with a midnight time sets the same DOS date.
    ASSERT_TRUE(SetDownloadDateTime(file, d, "00:00:00"));
    os::FGetDateTime(file, date, time);
    EXPECT_EQ(date, os::dosDate(2023, 11, 7));
    EXPECT_FALSE(SetFDateTime(dir.path() + "/missing.txt", d, "10:00"));
    EXPECT_FALSE(SetFDateTime(file, rt::julianFromYmd(1970, 1, 1), "10:00")) << "no DOS form before 1980";
}

// FInsert puts the source's bytes in the target and then deletes the source. The target is cut or
// grown to the source's length, or created if it is missing.
TEST(FInsert, CopiesOverTheTargetCutsItAndErasesTheSource) {
    TempFolder dir;
    // 25000 bytes cycling through a to z, so a shifted or lost stretch changes the content.
    std::string big(25000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    struct Case {
        const char* what;
        std::string source;
        std::optional<std::string> target;  // none: missing
    } cases[] = {
        {"longer target is cut", "new", std::string("old and longer")},
        {"shorter target grows", big, std::string("x")},
        {"missing target is created", "fresh", std::nullopt},
        {"empty source empties the target", "", std::string("gone")},
    };
    for (const Case& c : cases) {
        // Each case writes the source again, because the previous FInsert deleted it. It also
        // removes the target, so the missing-target case starts without one.
        std::string source = dir.path() + "/source.bin", target = dir.path() + "/target.bin";
        loadertest::writeFile(source, c.source);
        std::filesystem::remove(target);
        if (c.target) loadertest::writeFile(target, *c.target);
        EXPECT_TRUE(FInsert(source, target)) << c.what;
        EXPECT_EQ(loadertest::readFile(target), c.source) << c.what;
        EXPECT_FALSE(std::filesystem::exists(source)) << c.what;
    }
}

// Each failing call must leave the file's content intact. The failures are a missing source, the
// file as its own target, the same file through a ./ path, and a folder as target.
TEST(FInsert, FailuresKeepTheSource) {
    TempFolder dir;
    std::string source = dir.path() + "/source.bin";
    loadertest::writeFile(source, "keep me");
    // Here the missing file is the source, and the existing file is the target, which must keep
    // its bytes.
    EXPECT_FALSE(FInsert(dir.path() + "/missing.bin", source));
    EXPECT_EQ(loadertest::readFile(source), "keep me");
    // The same file under two names would be lost.
    EXPECT_FALSE(FInsert(source, source));
    EXPECT_FALSE(FInsert(source, dir.path() + "/./source.bin"));
    EXPECT_EQ(loadertest::readFile(source), "keep me");
    // A target that cannot be opened for writing.
    EXPECT_FALSE(FInsert(source, dir.sub("folder")));
    EXPECT_EQ(loadertest::readFile(source), "keep me");
}

TEST(FInsert, AReadOnlyTargetKeepsBothFiles) {
    // Root ignores file permissions, so the read-only target would be written and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only files";
    TempFolder dir;
    std::string source = dir.path() + "/source.bin";
    loadertest::writeFile(source, "keep me");
    std::string locked = dir.path() + "/locked.bin";
    loadertest::writeFile(locked, "old");
    // permissions replaces every bit by default, so only owner read remains and the owner cannot
    // write.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    EXPECT_FALSE(FInsert(source, locked));
    EXPECT_EQ(loadertest::readFile(locked), "old");
    EXPECT_EQ(loadertest::readFile(source), "keep me");
}

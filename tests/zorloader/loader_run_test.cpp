// Whole loader runs against the served folder: first installation, updates
// with ".old" copies, the compare rules, the log, the faults, and the main
// program started with its parameters and working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "platform/os/dos_time.h"
#include "platform/runtime/dates.h"

using namespace loadertest;
namespace fs = std::filesystem;

namespace loadertest {

// The time goes through the DOS form with the seconds left at zero, and the seconds are added
// afterwards. The DOS form keeps seconds only in two-second steps, so this way an odd second such
// as 58 reaches the file's time exactly.
void setLocalTime(const std::string& path, int year, int month, int day, int h, int m, int s) {
    std::time_t t = 0;
    os::dosToUnixTime(os::dosDate(year, month, day), os::dosTime(h, m, 0), t);
    t += s;
    // from_sys turns the system-clock instant into the file clock that last_write_time takes; the
    // local time was already turned into a time_t by dosToUnixTime.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

}  // namespace loadertest

namespace {

// Splits on '\n' only, so a line written with CR LF keeps its '\r', and text after the last '\n'
// is dropped. For example, "a\r\nb" gives just {"a\r"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// A name that begins with "kup" counts as a temporary file of the loader; rfind with position 0 is
// a prefix test.
bool hasTempFiles(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("kup", 0) == 0) return true;
    return false;
}

}  // namespace

// The program folder starts empty, so every listed file with bytes is new and is installed.
TEST_F(LoaderRun, FirstInstallationIntoAnEmptyFolder) {
    serveMainProgram();
    writeFile(server("KARNEXLIB.DLL"), std::string(300000, 'L'));
    writeFile(server("stampa.rpt"), "report");
    writeFile(server("vuoto.txt"), "");
    setLocalTime(server("stampa.rpt"), 2024, 3, 9, 16, 42, 31);
    EXPECT_TRUE(run());
    // main-args.txt is written by the sample main program when it starts; vuoto.txt is absent
    // because it is empty.
    EXPECT_EQ(appFiles(), (std::vector<std::string>{"KARNEXLIB.DLL", "main-args.txt", "stampa.rpt", "zor-sample-main"}))
        << "a file of size 0 is never transferred";
    EXPECT_EQ(readFile(app("KARNEXLIB.DLL")), std::string(300000, 'L'));
    uint16_t date = 0, time = 0;
    os::FGetDateTime(app("stampa.rpt"), date, time);
    EXPECT_EQ(date, os::dosDate(2024, 3, 9));
    // The server's 16:42:31 arrives as 16:42:00: only the hours and minutes are carried over.
    EXPECT_EQ(time, os::dosTime(16, 42, 0)) << "the server's hours and minutes";
    EXPECT_NE(fs::status(app("zor-sample-main")).permissions() & fs::perms::owner_exec, fs::perms::none)
        << "the main program can run";
    EXPECT_EQ(logText(), "") << "new files are not logged";
    EXPECT_NE(pid_, 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(link_.user, "Loader");
    EXPECT_EQ(link_.password, "_Kestro_");
    EXPECT_EQ(link_.profile, "Ftp");
    // No Porta key is written by the fixture, and the run still connects on 1024.
    EXPECT_EQ(link_.port, 1024);
}

// The local copy is two seconds short of the server's minute, 10:30:58 against 10:31:00. It is
// still older, because only whole minutes are compared.
TEST_F(LoaderRun, ANewerFileIsReplacedKeepingOneOldGeneration) {
    serveMainProgram();
    placeFile(server("KARNEX.EXE"), "version 2", 2024, 6, 1, 10, 31, 0);
    placeFile(app("KARNEX.EXE"), "version 1", 2024, 6, 1, 10, 30, 58);
    ::chmod(app("KARNEX.EXE").c_str(), 0750);
    // An earlier ".old" is there already, to show it is overwritten rather than kept alongside.
    writeFile(app("KARNEX.EXE.old"), "version 0");
    run();
    EXPECT_EQ(readFile(app("KARNEX.EXE")), "version 2");
    EXPECT_EQ(readFile(app("KARNEX.EXE.old")), "version 1") << "only the last previous version stays";
    EXPECT_EQ(fs::status(app("KARNEX.EXE")).permissions() & fs::perms::mask, fs::perms(0750)) << "the old mode";
    EXPECT_FALSE(hasTempFiles(app_.path()));
    std::string log = logText();
    std::vector<std::string> l = lines(log);
    ASSERT_GE(l.size(), 4u) << log;
    EXPECT_NE(l[0].find(" - *** Ricezione File ***\r"), std::string::npos) << l[0];
    // The NEW line carries the server's time and the OLD line the local one, seconds included;
    // each ends in '\r' because lines() splits on '\n' only.
    EXPECT_EQ(l[1], "NEW: KARNEX.EXE " + rt::dateText(rt::julianFromYmd(2024, 6, 1)) + " 10:31:00\r");
    EXPECT_EQ(l[2], "OLD: KARNEX.EXE " + rt::dateText(rt::julianFromYmd(2024, 6, 1)) + " 10:30:58\r");
    EXPECT_EQ(log.substr(log.size() - 6), "\r\n\r\n\r\n") << "the text's own CR LF, then the entry's two";
}

// Each case gives the server's and the local minute and second; only a later minute on the server
// replaces the file.
TEST_F(LoaderRun, OlderOrEqualFilesAreLeftAloneSecondsIgnored) {
    const struct {
        const char* name;
        int serverMinute, serverSecond, localMinute, localSecond;
        bool replaced;
    } cases[] = {
        {"uno.dll", 31, 0, 30, 59, true},    // a minute later
        {"due.dll", 30, 50, 30, 2, false},   // only the seconds differ
        {"tre.dll", 30, 0, 30, 0, false},    // equal
        {"quattro.dll", 29, 0, 30, 0, false} // older
    };
    // Every case shares the date and the hour 8, so minute and second decide alone.
    for (const auto& c : cases) {
        placeFile(server(c.name), "new", 2024, 2, 2, 8, c.serverMinute, c.serverSecond);
        placeFile(app(c.name), "old", 2024, 2, 2, 8, c.localMinute, c.localSecond);
    }
    run();
    for (const auto& c : cases) {
        EXPECT_EQ(readFile(app(c.name)), c.replaced ? "new" : "old") << c.name;
        EXPECT_EQ(fs::exists(app(std::string(c.name) + ".old")), c.replaced) << c.name;
    }
}

// In the listing, 14:15 reads 02:15:00 PM and 00:30 reads 12:30:00 AM. If 12:30 AM were taken as
// noon, am.dll would look newer than its local 00:40 and be replaced.
TEST_F(LoaderRun, TwelveHourServerTimesCompareInTheTwentyFourHourForm) {
    served().twelveHour = true;
    placeFile(server("pm.dll"), "new", 2024, 2, 2, 14, 15, 0);  // listed as 02:15:00 PM
    placeFile(app("pm.dll"), "old", 2024, 2, 2, 14, 10, 0);
    placeFile(server("am.dll"), "new", 2024, 2, 2, 0, 30, 0);  // listed as 12:30:00 AM
    placeFile(app("am.dll"), "old", 2024, 2, 2, 0, 40, 0);
    run();
    EXPECT_EQ(readFile(app("pm.dll")), "new");
    EXPECT_EQ(readFile(app("am.dll")), "old") << "12:30 AM is half past midnight";
    uint16_t date, time;
    os::FGetDateTime(app("pm.dll"), date, time);
    EXPECT_EQ(time, os::dosTime(14, 15, 0));
}

// NomeINI names setup.ini in lower case and SETUP.INI is still fetched. ALTRO.INI, missing locally
// and not named, stays on the server.
TEST_F(LoaderRun, AMissingIniFileIsFetchedOnlyWhenNomeIniNamesIt) {
    setIni("NomeINI", "setup.ini");
    writeFile(server("SETUP.INI"), "[a]");
    writeFile(server("ALTRO.INI"), "[b]");
    placeFile(server("CAMBIATO.INI"), "[new]", 2024, 5, 5, 12, 0, 0);
    placeFile(app("CAMBIATO.INI"), "[old]", 2024, 5, 4, 12, 0, 0);
    run();
    EXPECT_EQ(readFile(app("SETUP.INI")), "[a]");
    EXPECT_FALSE(fs::exists(app("ALTRO.INI")));
    EXPECT_EQ(readFile(app("CAMBIATO.INI")), "[new]") << "an existing .INI is updated like any file";
}

// The server's copy is newer but holds no bytes: the NEW entry is logged, yet nothing is
// transferred and no error is written.
TEST_F(LoaderRun, ANewerFileOfSizeZeroIsLoggedButNotTransferred) {
    placeFile(server("zero.dat"), "", 2024, 5, 5, 12, 0, 0);
    placeFile(app("zero.dat"), "local", 2024, 5, 1, 9, 0, 0);
    run();
    EXPECT_EQ(readFile(app("zero.dat")), "local");
    uint16_t date, time;
    os::FGetDateTime(app("zero.dat"), date, time);
    EXPECT_EQ(date, os::dosDate(2024, 5, 1)) << "keeps its date, so the next run looks again";
    EXPECT_NE(logText().find("NEW: zero.dat"), std::string::npos);
    EXPECT_EQ(logText().find("Errore"), std::string::npos);
}

TEST_F(LoaderRun, TheServerStoppingMidFileLeavesTheOldFileAndLogsTheError) {
    serveMainProgram();
    // The main program is already up to date, so only the library is sent and
    // the stop falls in it whatever size the main program has in this build.
    fs::copy_file(server("zor-sample-main"), app("zor-sample-main"));
    // The local main program gets the server's exact time, so it is not sent and the cut at 120000
    // bytes falls inside KARNEXLIB.DLL.
    fs::last_write_time(app("zor-sample-main"), fs::last_write_time(server("zor-sample-main")));
    writeFile(server("KARNEXLIB.DLL"), std::string(500000, 'n'));
    placeFile(app("KARNEXLIB.DLL"), "the working version", 2001, 1, 1, 0, 0, 0);
    // The served folder stops sending after 120000 bytes of this run, which leaves the 500000-byte
    // library unfinished.
    served().stopAfterBytes = 120000;
    run();
    EXPECT_EQ(readFile(app("KARNEXLIB.DLL")), "the working version");
    EXPECT_FALSE(fs::exists(app("KARNEXLIB.DLL.old")));
    EXPECT_FALSE(hasTempFiles(app_.path()));
    // An unfinished file is logged with -3 under the error header, and the local file and its
    // folder stay as they were.
    EXPECT_NE(logText().find(" - *** Errore Ricezione File ***\r\nKARNEXLIB.DLL -3\r\n\r\n"), std::string::npos)
        << logText();
    EXPECT_NE(pid_, 0) << "the main program still starts";
}

// Names that climb out of the folder, name a subfolder or a drive, or hold a control byte are put
// into the listing beside one good file.
TEST_F(LoaderRun, HostileListedNamesAreRefusedAndLogged) {
    TempFolder outside;
    // The escape points at a sibling temporary folder, so a write that got through would show up
    // there and make the emptiness check fail.
    std::string escape = "../" + fs::path(outside.path()).filename().string() + "/evil.txt";
    for (const std::string& name : {escape, std::string("sub/x.txt"), std::string("C:x.txt"), std::string("a\x01.txt"),
                                    std::string("..")})
        served().extraEntries.push_back(
            rt::Array{rt::Usual(name), rt::Usual(10), rt::Usual::date(rt::today()), rt::Usual("10:00:00")});
    writeFile(server("good.txt"), "ok");
    run();
    EXPECT_EQ(readFile(app("good.txt")), "ok");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_EQ(appFiles(), (std::vector<std::string>{"good.txt"}));
    std::string log = logText();
    EXPECT_NE(log.find(escape + " -6"), std::string::npos) << log;
    EXPECT_NE(log.find("sub/x.txt -6"), std::string::npos);
    EXPECT_NE(log.find("C:x.txt -6"), std::string::npos);
}

// The run keeps going when no file can be written: each one is logged with -5 and the program
// still starts.
TEST_F(LoaderRun, ADestinationThatTakesNoFilesFailsEachFileAndStillStartsTheProgram) {
    // A folder that exists but where nothing can be created, also for root.
    setIni("Destinazione", "/proc/self/fdinfo/");
    writeFile(server("nuovo.txt"), "abc");
    serveMainProgram();
    // The main program is named by its full path and EseguiDa is left empty, so starting it does
    // not depend on the destination; the working folder is moved to the log folder.
    setIni("NomeEXE", SAMPLE_MAIN);
    setIni("EseguiDa", "");
    fs::current_path(logs_.path());
    run();
    std::string log = logText();
    EXPECT_NE(log.find("nuovo.txt -5"), std::string::npos) << log;
    EXPECT_NE(pid_, 0);
}

// The folder is made read-only, so the file inside it cannot be replaced.
TEST_F(LoaderRun, AReadOnlyFileIsNotReplacedWhenItsFolderRefuses) {
    // Root writes into read-only folders anyway, so under root the test has nothing to show.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    writeFile(server("a.txt"), "new");
    placeFile(app("a.txt"), "old", 2001, 1, 1, 0, 0, 0);
    ::chmod(app_.path().c_str(), 0555);
    run();
    ::chmod(app_.path().c_str(), 0755);
    EXPECT_EQ(readFile(app("a.txt")), "old");
    EXPECT_NE(logText().find("a.txt -5"), std::string::npos);
}

// Both files fail to open, but only the program (.EXE) brings the locked-file box.
TEST_F(LoaderRun, AFileTheServerCannotOpenShowsTheLockedFileMessage) {
    writeFile(server("KARNEX.EXE"), "x");
    writeFile(server("dati.txt"), "y");
    served().cannotOpen = {"KARNEX.EXE", "DATI.TXT"};
    run();
    std::string log = logText();
    std::string entry = " - *** Errore Ricezione File ***\r\nKARNEX.EXE -2\r\n\r\n";
    size_t at = log.find(entry);
    ASSERT_NE(at, std::string::npos) << log;
    // date, blank, time, then the text
    EXPECT_EQ(log.substr(at - 9, 1), " ");
    EXPECT_EQ(log.substr(at - 8, 8).size(), 8u);
    EXPECT_EQ(log.substr(at - 8, 8)[2], ':');
    ASSERT_EQ(boxes_.size(), 2u) << "one for the .EXE, none for the .TXT, one for the program";
    EXPECT_EQ(boxes_[0].caption, "karNEX Loader");
    EXPECT_EQ(boxes_[0].text,
              "Attenzione! Il file KARNEX.EXE \xE8 probabilmente in uso o bloccato sul server.\r\n"
              "Verificare e provvedere al suo sblocco");
}

// The parameters are split by Windows command-line rules. A backslash pair before a closing quote
// gives one backslash; three backslashes before a quote give one backslash and a literal quote; an
// empty pair of quotes gives an empty argument. The sample program writes its working folder, then
// each argument, one per line.
TEST_F(LoaderRun, TheMainProgramGetsItsParametersAndWorkingFolderExactly) {
    serveMainProgram();
    setIni("Parametri", "/AZIENDA:01 \"C:\\Dati Comuni\\\\\" a\\\\\\\"b \"\" ultimo");
    run();
    ASSERT_NE(pid_, 0);
    std::vector<std::string> got = lines(readFile(app("main-args.txt")));
    std::vector<std::string> want{fs::canonical(app_.path()).string(), app("zor-sample-main"), "/AZIENDA:01",
                                  "C:\\Dati Comuni\\", "a\\\"b", "", "ultimo"};
    EXPECT_EQ(got, want);
}

// The refusal shows the link's lastError, 10061, in the message. The program on disk still starts.
TEST_F(LoaderRun, ARefusedConnectionShowsTheMessageAndStillStartsTheProgram) {
    fs::copy_file(SAMPLE_MAIN, app("zor-sample-main"));
    link_.refuse = true;
    run();
    ASSERT_GE(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Loader");
    EXPECT_EQ(boxes_[0].text, "Connessione a 127.0.0.1\r\nNon Riuscita!\r\nErrore: 10061");
    EXPECT_NE(pid_, 0) << "started from the files already on disk";
    EXPECT_FALSE(fs::exists(app("KARNEXLIB.DLL")));
    // The INI afterwards holds the loader's keys, but neither the user nor the password, whether
    // as key or as text.
    for (const char* key : {"Server", "Porta", "ZOR:Compression", "ConnectMode", "Titolo", "EseguiDa", "Parametri",
                            "NomeEXE"})
        EXPECT_TRUE(os::iniFind("Loader", key, ini_).has_value()) << key;
    EXPECT_FALSE(os::iniFind("Loader", "Password", ini_).has_value());
    EXPECT_FALSE(os::iniFind("Loader", "User", ini_).has_value());
    EXPECT_EQ(readFile(ini_).find("_Kestro_"), std::string::npos);
}

// Port 1 on loopback, where no server of this test listens, so the real client library's
// connection fails.
TEST_F(LoaderRun, TheClientLibrarysLinkFailsCleanlyWhenNothingAnswers) {
    serveMainProgram();
    fs::copy_file(SAMPLE_MAIN, app("zor-sample-main"));
    setIni("Porta", "1");
    auto link = zorloader::makeClientLibraryLink();
    zorloader::LoaderApp loader(*link, options());
    loader.Start();
    ASSERT_GE(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind("Connessione a 127.0.0.1\r\nNon Riuscita!\r\nErrore: ", 0), 0u) << boxes_[0].text;
    EXPECT_NE(loader.startedProgram(), 0);
}

// The named program cannot be started, so the listed product files are removed. Other files in the
// folder, such as altro.dll, stay.
TEST_F(LoaderRun, AnUnknownMainProgramErasesTheProductFilesForTheNextRun) {
    setIni("NomeEXE", "non-esiste");
    const char* product[] = {"KARNEX.EXE", "KARNEXLIB.DLL", "KARNEXRES.DLL", "KARNEXREPORT.DLL", "RAVODORAVU.DLL",
                             "MUV.DLL"};
    for (const char* name : product) {
        writeFile(server(name), "same");
        writeFile(app(name), "same");
    }
    writeFile(app("altro.dll"), "kept");
    run();
    EXPECT_EQ(pid_, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].style, unsigned(os::MB_OK | os::MB_ICONERROR));
    EXPECT_EQ(boxes_[0].text.rfind("Attenzione! Non \xE8 stato possibile avviare il programma.\r\n", 0), 0u);
    for (const char* name : product) EXPECT_FALSE(fs::exists(app(name))) << name;
    EXPECT_TRUE(fs::exists(app("altro.dll")));
}

// A destination folder that does not exist ends the run with false after one box, before anything
// is installed or started.
TEST_F(LoaderRun, AMissingProgramFolderEndsTheRunWithoutStartingAnything) {
    serveMainProgram();
    setIni("Destinazione", app_.path() + "/manca/");
    EXPECT_FALSE(run());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Il percorso " + app_.path() + "/manca/\r\nnon esiste.");
    EXPECT_EQ(pid_, 0);
}

// Random folders brought up to date, against the files on disk: sizes around
// the block sizes (so that files end in a full block, a short one or an empty
// read, and blocks are written behind while the next one comes), local copies
// missing, older, newer or equal, or a folder that holds the name (the file
// fails with -4); many more files than are moved into place at once. Each
// file ends as the rules say, with its ".old" copy and the server's date; the
// log holds the NEW/OLD entries and the failures in listing order and nothing
// else; no temporary file stays.
TEST_F(LoaderRun, RandomFoldersAreBroughtUpToDateAgainstTheFilesOnDisk) {
    // A fixed seed, so a failing round repeats the same files.
    std::mt19937 rng(8086);
    for (int round = 0; round < 4; ++round) {
        // Each round clears the served state and all three folders; karnex.ini sits in the log
        // folder and is kept.
        resetServed(server_.path());
        for (const auto& dir : {server_.path(), app_.path(), logs_.path()})
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename() != "karnex.ini") fs::remove_all(e.path());
        // Odd rounds run at kMinBlockSize and even rounds at 0, the same value that SetUp and
        // TearDown set.
        zorloader::setCurrentBlockSize(round % 2 ? zorloader::kMinBlockSize : 0);
        enum Local { Missing, Older, Newer, Equal, Blocked };
        struct Want {
            std::string name, bytes;
            Local local;
            int minute;
        };
        std::vector<Want> files;
        // Sizes sit on and beside 5000 and 102400 and on their multiples, so a file can end in a
        // full block, a short one, or an empty read.
        const size_t sizes[] = {1, 4999, 5000, 5001, 12000, 102400, 102401, 307200, 400000};
        for (int i = 0; i < 60; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%02d.DLL", i);
            // Two draws in three take a listed size; the third takes any size below 300000.
            size_t n = rng() % 3 ? sizes[rng() % std::size(sizes)] : rng() % 300000;
            std::string bytes(n, '\0');
            for (char& c : bytes) c = char('a' + rng() % 26);
            // One file in nine gets a folder in its place; the rest are spread evenly over
            // Missing, Older, Newer and Equal.
            Want w{name, bytes, rng() % 9 ? Local(rng() % 4) : Blocked, int(10 + rng() % 40)};
            placeFile(server(name), bytes, 2024, 5, 6, 7, w.minute, int(rng() % 60));
            // Older and Newer sit one minute off the server's. Equal has the same minute, but its
            // seconds are 0 against the server's random ones, so seconds must be ignored.
            int localMinute = w.local == Older ? w.minute - 1 : w.local == Newer ? w.minute + 1 : w.minute;
            if (w.local == Blocked) {
                fs::create_directories(app(name));
                writeFile(app(name) + "/inside", "kept");
            } else if (w.local != Missing) placeFile(app(name), "local " + w.name, 2024, 5, 6, 7, localMinute, 0);
            files.push_back(w);
        }
        // The expected log is built in name order, so the files are assumed to be listed by name.
        std::sort(files.begin(), files.end(), [](const Want& a, const Want& b) { return a.name < b.name; });
        run();
        std::string expectedLog;
        for (const Want& w : files) {
            if (w.local == Blocked) {
                EXPECT_EQ(readFile(app(w.name) + "/inside"), "kept");
                expectedLog += w.name + " -4|";
                continue;
            }
            // Only a missing or older local copy is replaced; a newer or equal one keeps its
            // "local" text.
            bool taken = w.local == Missing || w.local == Older;
            ASSERT_EQ(readFile(app(w.name)), taken ? w.bytes : "local " + w.name) << "round " << round << " " << w.name;
            EXPECT_EQ(fs::exists(app(w.name + ".old")), w.local == Older) << w.name;
            if (w.local == Older) {
                EXPECT_EQ(readFile(app(w.name + ".old")), "local " + w.name);
            }
            uint16_t date = 0, time = 0;
            os::FGetDateTime(app(w.name), date, time);
            EXPECT_EQ(date, os::dosDate(2024, 5, 6)) << w.name;
            // A Newer file keeps its own later minute. Every other file shows the server's minute
            // with the seconds at zero.
            EXPECT_EQ(time, os::dosTime(7, w.local == Newer ? w.minute + 1 : w.minute, 0)) << w.name;
            if (w.local == Older) expectedLog += "NEW: " + w.name + "|";
        }
        std::string logged;
        size_t failures = 0;
        // The log is reduced to "NEW: name|" and "name -4|" entries, and its error headers are
        // counted; one header is expected for each blocked name.
        for (std::string l : lines(logText())) {
            l = l.substr(0, l.find('\r'));
            // Cutting at the first blank after position 5 keeps "NEW: F07.DLL" and drops the date
            // and time.
            if (l.rfind("NEW: ", 0) == 0) logged += l.substr(0, l.find(' ', 5)) + "|";
            if (l.size() > 3 && l.compare(l.size() - 3, 3, " -4") == 0) logged += l + "|";
            failures += l.find("Errore") != std::string::npos;
        }
        EXPECT_EQ(logged, expectedLog) << "round " << round;
        EXPECT_EQ(failures, size_t(std::count_if(files.begin(), files.end(), [](const Want& w) {
                      return w.local == Blocked;
                  }))) << logText();
        EXPECT_FALSE(hasTempFiles(app_.path()));
    }
}

// A file that cannot take its name (a folder has it) fails with -4 while the
// files after it go on: its failure is logged before the entries of the next
// file, as when the files are taken strictly in turn.
TEST_F(LoaderRun, AFileThatCannotTakeItsNameIsLoggedBeforeTheNextFile) {
    // A.DLL is large and a folder holds its name, so it fails with -4 while B.DLL and C.DLL come
    // after it.
    placeFile(server("A.DLL"), std::string(300000, 'a'), 2024, 6, 1, 10, 31, 0);
    placeFile(server("B.DLL"), "new b", 2024, 6, 1, 10, 31, 0);
    placeFile(server("C.DLL"), "new c", 2024, 6, 1, 10, 31, 0);
    fs::create_directories(app("A.DLL"));
    writeFile(app("A.DLL") + "/inside", "kept");
    // The folder gets an older time than the server's A.DLL, so A.DLL is picked for update and
    // then fails.
    setLocalTime(app("A.DLL"), 2024, 6, 1, 10, 30, 0);
    placeFile(app("B.DLL"), "old b", 2024, 6, 1, 10, 30, 0);
    run();
    std::vector<std::string> entries;
    for (const std::string& l : lines(logText()))
        if (l.rfind("NEW: ", 0) == 0 || l.find("Errore") != std::string::npos || l.rfind("A.DLL -", 0) == 0)
            entries.push_back(l.substr(0, l.find('\r')));
    ASSERT_EQ(entries.size(), 3u) << logText();
    // 32 is the length of " - *** Errore Ricezione File ***", so that header must end the first
    // entry.
    EXPECT_EQ(entries[0].rfind(" - *** Errore Ricezione File ***", std::string::npos), entries[0].size() - 32)
        << entries[0];
    EXPECT_EQ(entries[1], "A.DLL -4");
    EXPECT_EQ(entries[2].rfind("NEW: B.DLL ", 0), 0u) << entries[2];
    EXPECT_EQ(readFile(app("A.DLL") + "/inside"), "kept");
    EXPECT_EQ(readFile(app("B.DLL")), "new b");
    // C.DLL was missing locally, so it is installed but gets no NEW entry.
    EXPECT_EQ(readFile(app("C.DLL")), "new c");
    EXPECT_FALSE(hasTempFiles(app_.path()));
}

// A listed name that an earlier file of the run makes (its ".old" copy) is
// taken as that file leaves the folder, as when the files go strictly in turn:
// the server's "A.DLL.OLD" replaces the ".old" copy that "A.DLL" left, which
// in turn keeps its own ".old".
TEST_F(LoaderRun, ANameAnEarlierFileMakesIsTakenAsThatFileLeavesIt) {
    // The server's A.DLL.OLD differs from the ".old" copy only in case.
    placeFile(server("A.DLL"), "new a", 2024, 6, 1, 10, 31, 0);
    placeFile(server("A.DLL.OLD"), "served old", 2024, 6, 1, 10, 32, 0);
    placeFile(app("A.DLL"), "local a", 2024, 6, 1, 10, 30, 0);
    run();
    EXPECT_EQ(readFile(app("A.DLL")), "new a");
    // Once A.DLL is replaced, its "local a" copy becomes A.DLL.old, dated 10:30. The server's
    // A.DLL.OLD, at 10:32, matches that file regardless of case and is newer, so it replaces it
    // and pushes "local a" into A.DLL.old.old. The lower-case name stays.
    EXPECT_EQ(readFile(app("A.DLL.old")), "served old");
    EXPECT_EQ(readFile(app("A.DLL.old.old")), "local a");
    EXPECT_FALSE(fs::exists(app("A.DLL.OLD")));
    EXPECT_EQ(logText().find("Errore"), std::string::npos) << logText();
    EXPECT_FALSE(hasTempFiles(app_.path()));
}

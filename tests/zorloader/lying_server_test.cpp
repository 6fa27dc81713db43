// Loader runs, through the client library, against a server that lies about
// its folder: hostile names, listings that cannot be read, sizes that are not
// sizes. Each run ends with the exit status of a failed file or connection,
// still starts the main program on disk, and leaves one log entry per fault,
// every text from the server written with its control characters as escapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "loader_engine.h"
#include "loader_fixture.h"
#include "lying_server.h"
#include "platform/os/dos_time.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/memory.h"
#include "zor40/wire/value_blob.h"

using namespace loadertest;
namespace fs = std::filesystem;

namespace {

const int32_t kListedDate = rt::julianFromYmd(2024, 6, 1);

rt::Usual entry(const std::string& name, rt::Usual size, rt::Usual date = rt::Usual::date(kListedDate),
                rt::Usual time = rt::Usual("10:00:00")) {
    return rt::Usual(rt::Array{rt::Usual(name), size, date, time});
}

// What a terminal would act on in the loader's own lines is only the line's
// clearing and its colour; anything else is a control character that came through.
void expectOnlyTheLoadersOwnTerminalControls(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b) {
            bool own = text.compare(i + 1, 2, "[K") == 0 || text.compare(i + 1, 4, "[31m") == 0 ||
                       text.compare(i + 1, 3, "[0m") == 0;
            EXPECT_TRUE(own) << "an escape sequence at " << i << ": " << text.substr(i, 12);
        } else if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next < 0xA0) << "a C1 control at " << i;
        } else {
            EXPECT_FALSE((c < 0x20 && c != '\r' && c != '\n') || c == 0x7f) << "control " << int(c) << " at " << i;
        }
    }
}

// The log's CR LF pairs are its own; no other control character may stand in it.
void expectNoControlsBesidesTheLogsLineEnds(const std::string& log) {
    for (size_t i = 0; i < log.size(); ++i) {
        auto c = static_cast<unsigned char>(log[i]);
        if (c == '\r') {
            EXPECT_EQ(log.compare(i, 2, "\r\n"), 0) << "a lone CR at " << i;
        } else if (c == '\n') {
            EXPECT_TRUE(i > 0 && log[i - 1] == '\r') << "a lone LF at " << i;
        } else {
            bool control = c < 0x20 || c == 0x7f || c == 0x81 || c == 0x8d || c == 0x8f || c == 0x90 || c == 0x9d;
            EXPECT_FALSE(control) << "control " << int(c) << " at " << i;
        }
    }
}

class LoaderAgainstALyingServer : public LoaderRun {
protected:
    void SetUp() override {
        LoaderRun::SetUp();
        std::string missing = missingClientExport();
        if (!missing.empty()) GTEST_SKIP() << "the client library has no " << missing << " yet";
        liar_ = std::make_unique<LyingServer>(server_.path());
        std::string error;
        ASSERT_TRUE(liar_->start(error)) << error;
        setIni("Porta", std::to_string(liar_->port()));
        // The main program is on disk already: every run can start it.
        fs::copy_file(SAMPLE_MAIN, app("zor-sample-main"));
    }
    void TearDown() override {
        liar_.reset();
        LoaderRun::TearDown();
    }
    // A whole run as the program makes it; the exit status.
    int runLoader(std::FILE* terminal = nullptr) {
        fs::remove(logs_.path() + "/ZorLoader.log");
        fs::remove(app("main-args.txt"));
        auto link = zorloader::makeClientLibraryLink();
        zorloader::LoaderOptions o = options();
        o.terminal = terminal;
        zorloader::LoaderApp loader(*link, o);
        int status = loader.Start();
        pid_ = loader.startedProgram();
        return status;
    }
    // The log's entries, each without its date, time and closing CR LF CR LF.
    std::vector<std::string> logEntries() const {
        std::vector<std::string> out;
        std::string log = logText();
        size_t start = 0;
        for (size_t end; (end = log.find("\r\n\r\n", start)) != std::string::npos; start = end + 4) {
            std::string e = log.substr(start, end - start);
            size_t afterDate = e.find(' ');
            out.push_back(afterDate == std::string::npos ? e : e.substr(afterDate + 1 + 8));
        }
        return out;
    }

    std::unique_ptr<LyingServer> liar_;
};

std::string readAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    return text;
}

}  // namespace

TEST_F(LoaderAgainstALyingServer, ControlCharactersOfListedNamesAreWrittenAsEscapes) {
    const struct {
        std::string name;
        std::string shown;
        int code;
    } cases[] = {
        {"riga\r\n01/01/2099 00:00:00 - *** Riga falsa ***.txt",
         "riga\\x0d\\x0a01/01/2099 00:00:00 - *** Riga falsa ***.txt", -6},
        {"\x1b[2J\x1b]0;preso\x07.txt", "\\x1b[2J\\x1b]0;preso\\x07.txt", -6},
        {std::string("nul\0.txt", 8), "nul\\x00.txt", -6},
        {"del\x7f.txt", "del\\x7f.txt", -6},
        {"tab\t.txt", "tab\\x09.txt", -6},
        // A plain name whose byte becomes a C1 control once shown as Unicode;
        // the server has no such file, so it cannot be opened.
        {"c1\x9d]0;preso.txt", "c1\\x9d]0;preso.txt", -2},
    };
    rt::Array listing;
    for (const auto& c : cases) listing.push_back(entry(c.name, rt::Usual(10)));
    liar_->answerDir(rt::Usual(listing));
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(runLoader(terminal), zorloader::kExitNotUpdated);
    std::string shownOnTerminal = readAll(terminal);
    std::fclose(terminal);
    EXPECT_NE(pid_, 0);
    std::vector<std::string> entries = logEntries();
    ASSERT_EQ(entries.size(), std::size(cases)) << logText();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shown);
        std::string code = std::to_string(cases[i].code);
        EXPECT_EQ(entries[i], " - *** Errore Ricezione File ***\r\n" + cases[i].shown + " " + code);
        EXPECT_NE(shownOnTerminal.find("Errore: " + cases[i].shown + " " + code + "\n"), std::string::npos)
            << shownOnTerminal;
    }
    expectNoControlsBesidesTheLogsLineEnds(logText());
    expectOnlyTheLoadersOwnTerminalControls(shownOnTerminal);
    EXPECT_EQ(appFiles(), (std::vector<std::string>{"main-args.txt", "zor-sample-main"}));
}

TEST_F(LoaderAgainstALyingServer, AListingThatCannotBeReadGetsOneLogEntryNamingTheCause) {
    rt::Array tooMany;
    for (int i = 0; i < 64001; ++i) tooMany.push_back(entry("f" + std::to_string(i) + ".txt", rt::Usual(1)));
    // The engine answers such a listing with an error: the relay sends it as another server might.
    uint32_t tooManyLength = 0;
    uint8_t* tooManyBytes = zor40::array2Bin(tooMany, tooManyLength);
    ASSERT_NE(tooManyBytes, nullptr);
    const WireBytes tooManyBlob(tooManyBytes, tooManyBytes + tooManyLength);
    rt::MemFree(tooManyBytes);
    rt::Array wrongShapes{rt::Usual("solo un nome"),
                          rt::Usual(rt::Array{rt::Usual("corta.txt"), rt::Usual(1)}),
                          entry("nome.txt", rt::Usual(1), rt::Usual("ieri")),
                          rt::Usual(rt::Array{rt::Usual(7), rt::Usual(1), rt::Usual::date(kListedDate), rt::Usual("10:00:00")}),
                          entry("ora.txt", rt::Usual(1), rt::Usual::date(kListedDate), rt::Usual(1000)),
                          entry("buono.txt", rt::Usual(4))};
    writeFile(server("buono.txt"), "ecco");
    // Arrays nested a hundred deep, as the engine would never write them.
    WireBytes deep = rawblob::blob({});
    for (int i = 0; i < 100; ++i) deep = rawblob::blob({rawblob::array(deep)});
    const std::string unreadable = " - *** Elenco dei file del server non leggibile: ";
    const std::string none = "non \xE8 arrivato alcun elenco (NIL): il server non ne ha mandato uno, o ne ha mandato "
                             "uno che il client non legge (oltre 64000 voci, o guasto) ***";
    const struct {
        const char* name;
        std::function<void(LyingServer&)> lie;
        std::string logged;
        bool goodFileReceived;
    } cases[] = {
        {"a text", [](LyingServer& s) { s.answerDir(rt::Usual("C:\\DATI\r\n")); },
         unreadable + "il server ha mandato un testo invece dell'elenco: \"C:\\DATI\\x0d\\x0a\" ***", false},
        {"a number", [](LyingServer& s) { s.answerDir(rt::Usual(42)); },
         unreadable + "il server ha mandato un numero invece dell'elenco ***", false},
        {"NIL", [](LyingServer& s) { s.answerDir(rt::Usual()); }, unreadable + none, false},
        {"an error reply", [](LyingServer& s) { s.failDir("Cartella non trovata\r\nriga falsa"); },
         unreadable + "il server ha risposto con un errore: Cartella non trovata\\x0d\\x0ariga falsa ***", false},
        {"over 64,000 entries",
         [&](LyingServer& s) {
             s.answerDir(rt::Usual(rt::Array()));
             s.replaceDirReply([&](int32_t routing) { return rawblob::reply(routing, tooManyBlob); });
         },
         unreadable + none, false},
        {"nested too deep",
         [&](LyingServer& s) { s.replaceDirReply([&](int32_t routing) { return rawblob::reply(routing, deep); }); },
         " - *** Elenco dei file del server: 1 voce di forma errata; la prima, la voce 1, ha un elenco annidato in "
         "posizione 1 ***",
         false},
        {"entries of the wrong shape",
         [&](LyingServer& s) {
             s.replaceDirReply(nullptr);
             s.answerDir(rt::Usual(wrongShapes));
         },
         " - *** Elenco dei file del server: 5 voci di forma errata; la prima, la voce 1, non \xE8 un elenco ma un "
         "testo ***",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.lie(*liar_);
        EXPECT_EQ(runLoader(), zorloader::kExitNotUpdated);
        EXPECT_NE(pid_, 0) << "the main program starts from the files on disk";
        EXPECT_EQ(logEntries(), (std::vector<std::string>{c.logged})) << logText();
        EXPECT_EQ(fs::exists(app("buono.txt")), c.goodFileReceived) << "readable entries are still received";
    }
}

TEST_F(LoaderAgainstALyingServer, AnEntryWhoseSizeIsNotAWholeNumberFromZeroUpIsRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        rt::Usual size;
    } refused[] = {
        {"negativo.txt", rt::Usual(-1)},         {"meno-mezzo.txt", rt::Usual(-0.5)},
        {"mezzo.txt", rt::Usual(1.5)},           {"nan.txt", rt::Usual(std::nan(""))},
        {"infinito.txt", rt::Usual(inf)},        {"meno-infinito.txt", rt::Usual(-inf)},
        {"oltre.txt", rt::Usual(1e19)},          {"testo.txt", rt::Usual("10")},
        {"nil.txt", rt::Usual()},                {"logico.txt", rt::Usual(true)},
    };
    rt::Array listing;
    for (const auto& r : refused) {
        writeFile(server(r.name), "nuovo");
        listing.push_back(entry(r.name, r.size));
    }
    // Half of them stand beside an older local copy, which stays as it is.
    for (size_t i = 0; i < std::size(refused); i += 2) placeFile(app(refused[i].name), "vecchio", 2024, 1, 1, 9, 0, 0);
    writeFile(server("intero.txt"), "12");
    listing.push_back(entry("intero.txt", rt::Usual(2.0)));  // a whole number, written as a float
    liar_->answerDir(rt::Usual(listing));
    EXPECT_EQ(runLoader(), zorloader::kExitNotUpdated);
    EXPECT_NE(pid_, 0);
    std::vector<std::string> want;
    for (const auto& r : refused) want.push_back(" - *** Errore Ricezione File ***\r\n" + std::string(r.name) + " -7");
    EXPECT_EQ(logEntries(), want) << "no NEW/OLD pair: nothing is received for them";
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(refused[i].name);
        if (i % 2 == 0) {
            EXPECT_EQ(readFile(app(refused[i].name)), "vecchio");
            uint16_t date = 0, time = 0;
            os::FGetDateTime(app(refused[i].name), date, time);
            EXPECT_EQ(date, os::dosDate(2024, 1, 1));
        } else {
            EXPECT_FALSE(fs::exists(app(refused[i].name)));
        }
    }
    EXPECT_EQ(readFile(app("intero.txt")), "12");
}

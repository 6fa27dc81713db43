// Loader runs against the engine server on loopback, through the client
// library's exports: the server's #__FILESYSTEM object serves a folder and the
// loader brings a program folder up to date from it. These runs need the
// client library's connections and remote objects; without them they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "loader_engine.h"
#include "loader_fixture.h"
#include "platform/os/dos_time.h"
#include "zorloader/engine_link.h"

using namespace loadertest;
namespace fs = std::filesystem;

namespace {

class LoaderOverEngine : public LoaderRun {
protected:
    void SetUp() override {
        LoaderRun::SetUp();
        std::string missing = missingClientExport();
        if (!missing.empty()) GTEST_SKIP() << "the client library has no " << missing << " yet";
        std::string error;
        engine_ = startLoaderEngine(server_.path(), error);
        ASSERT_TRUE(engine_) << error;
        setIni("Server", "127.0.0.1");
        setIni("Porta", std::to_string(engine_->port()));
    }
    void TearDown() override {
        if (engine_) engine_->stop();
        LoaderRun::TearDown();
    }
    // A whole run as the program makes it: START, through the client library.
    int runProgram() {
        auto link = zorloader::makeClientLibraryLink();
        zorloader::LoaderApp app(*link, options());
        app.Start();
        return app.startedProgram();
    }

    std::unique_ptr<engine::Server> engine_;
};

}  // namespace

TEST_F(LoaderOverEngine, InstallsTheServersFolderAndStartsTheProgram) {
    serveMainProgram();
    writeFile(server("KARNEXLIB.DLL"), std::string(3 << 20, 'k'));
    placeFile(server("stampa.rpt"), "report", 2024, 3, 9, 16, 42, 31);
    setIni("Parametri", "/AZIENDA:01 \"Dati Comuni\"");
    EXPECT_NE(runProgram(), 0);
    EXPECT_EQ(readFile(app("KARNEXLIB.DLL")), std::string(3 << 20, 'k'));
    uint16_t date = 0, time = 0;
    os::FGetDateTime(app("stampa.rpt"), date, time);
    EXPECT_EQ(date, os::dosDate(2024, 3, 9));
    EXPECT_EQ(time, os::dosTime(16, 42, 0));
    EXPECT_EQ(readFile(app("main-args.txt")), fs::canonical(app_.path()).string() + "\n" + app("zor-sample-main") +
                                                  "\n/AZIENDA:01\nDati Comuni\n");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(engine_->liveObjects(), 0u) << "the file system object goes with the connection";
}

TEST_F(LoaderOverEngine, ANewerFileIsReplacedWithCompressionOn) {
    serveMainProgram();
    setIni("ZOR:Compression", "SI");
    placeFile(server("KARNEX.EXE"), std::string(500000, '2'), 2024, 6, 1, 10, 31, 0);
    placeFile(app("KARNEX.EXE"), "version 1", 2024, 6, 1, 10, 30, 0);
    runProgram();
    EXPECT_EQ(readFile(app("KARNEX.EXE")), std::string(500000, '2'));
    EXPECT_EQ(readFile(app("KARNEX.EXE.old")), "version 1");
    EXPECT_NE(logText().find("NEW: KARNEX.EXE"), std::string::npos);
}

TEST_F(LoaderOverEngine, ARefusedConnectionStillStartsTheProgramOnDisk) {
    fs::copy_file(SAMPLE_MAIN, app("zor-sample-main"));
    uint16_t port = engine_->port();
    engine_->stop();
    setIni("Porta", std::to_string(port));
    EXPECT_NE(runProgram(), 0);
    ASSERT_GE(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind("Connessione a 127.0.0.1\r\nNon Riuscita!\r\nErrore: ", 0), 0u) << boxes_[0].text;
}

// What each file costs on the wire, for files that end in a short block, in a
// full one or exactly at the listed size: OPENFILE that waits for no reply
// (the first block answers for it), its READBLOCKs at the
// offsets received so far, EOF only after a short block that leaves the
// listed size unmade (never before the first block nor after a full one),
// and a CLOSEFILE that waits for no reply. The server's own request log is
// the record; the folder on disk the oracle.
TEST_F(LoaderOverEngine, EachFileCostsItsOpenItsReadsAndAnEofOnlyAfterAShortBlock) {
    serveMainProgram();
    std::mt19937 rng(2718);
    std::map<std::string, std::string> served;
    const size_t sizes[] = {1, 70000, 102400, 204800, 307200, 450000, 614400, 1000000};
    for (size_t i = 0; i < std::size(sizes) * 2; ++i) {
        std::string name = "F" + std::to_string(10 + i) + ".DLL";
        std::string bytes(sizes[i % std::size(sizes)] + (i >= std::size(sizes) ? rng() % 5000 : 0), 'x');
        for (char& c : bytes) c = char(rng());
        writeFile(server(name), bytes);
        served[name] = bytes;
    }
    engine_->instruments().clearRequests();
    runProgram();
    for (const auto& [name, bytes] : served) EXPECT_TRUE(readFile(app(name)) == bytes) << name;
    std::string file;
    int64_t received = 0, asked = 0, got = 0;
    size_t checked = 0;
    for (const engine::RecordedRequest& r : engine_->instruments().requests()) {
        rt::Symbol sym = r.command.empty() ? rt::Symbol() : r.command[0].asSymbol();
        std::string method(sym ? sym.name() : std::string_view());
        bool waits = !(r.flags2 & 1);
        if (method == "OPENFILE") {
            file = fs::path(r.command.at(1).string()).filename().string();
            received = 0, asked = 0, got = -1;
        } else if (!served.count(file)) {
            continue;
        } else if (method == "READBLOCK") {
            EXPECT_EQ(r.command.at(2).toInt64(), received) << file << ": the offset is the count received";
            asked = r.command.at(1).toInt64();
            got = std::min<int64_t>(asked, int64_t(served[file].size()) - received);
            received += got;
        } else if (method == "EOF") {
            EXPECT_TRUE(got >= 0 && got < asked) << file << ": EOF only after a short block";
            EXPECT_FALSE(got > 0 && received == int64_t(served[file].size())) << file << ": nor when it was all";
        } else if (method == "CLOSEFILE") {
            EXPECT_FALSE(waits) << file << ": the close waits for no reply";
            EXPECT_EQ(received, int64_t(served[file].size())) << file;
            ++checked;
        }
        if (method == "READBLOCK" || method == "EOF") {
            EXPECT_TRUE(waits) << method;
        }
        if (method == "OPENFILE") {
            EXPECT_FALSE(waits) << file << ": the open goes with the first read";
        }
    }
    EXPECT_EQ(checked, served.size());
}

// A listed file the server cannot open (gone since the listing) fails with -2
// and, for a program, the locked-file message, though its open was sent with
// the first read; the files beside it come whole.
TEST_F(LoaderOverEngine, AListedFileTheServerCannotOpenFailsAsBeforeTheFilesBesideItCome) {
    writeFile(server("A.DLL"), std::string(70000, 'a'));
    writeFile(server("Z.DLL"), "z");
    auto link = zorloader::makeClientLibraryLink();
    ASSERT_TRUE(link->open("127.0.0.1", "Loader", "_Kestro_", engine_->port(), false));
    ASSERT_TRUE(link->setProfile("Ftp"));
    rt::Array served = link->makeFileSystem().Dir(rt::Usual("*.*")).array();
    ASSERT_EQ(served.size(), 2u);
    auto entryOf = [&](const std::string& name) {
        for (size_t i = 0; i < served.size(); ++i)
            if (served[i].array().at(0).string() == name) return served[i];
        return rt::Usual();
    };
    rt::Array gone(entryOf("A.DLL").array().size());
    for (size_t i = 0; i < gone.size(); ++i) gone[i] = entryOf("A.DLL").array()[i];
    gone[0] = rt::Usual("KARNEX.EXE");
    rt::Array listing(3);
    listing[0] = entryOf("A.DLL");
    listing[1] = rt::Usual(gone);
    listing[2] = entryOf("Z.DLL");
    {
        zorloader::LoaderApp app(*link, options());
        app.setFileSystem(link->makeFileSystem());
        EXPECT_TRUE(app.ScaricaFilesAggiornati(listing, "", app_.path() + "/"));
    }
    link->close();
    EXPECT_FALSE(fs::exists(app("KARNEX.EXE")));
    EXPECT_EQ(readFile(app("A.DLL")), std::string(70000, 'a'));
    EXPECT_EQ(readFile(app("Z.DLL")), "z");
    EXPECT_NE(logText().find("KARNEX.EXE -2"), std::string::npos) << logText();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "Attenzione! Il file KARNEX.EXE \xE8 probabilmente in uso o bloccato sul server.\r\n"
              "Verificare e provvedere al suo sblocco");
}

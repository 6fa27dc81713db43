// Loader runs against the engine server on loopback, through the client
// library's exports: the server's #__FILESYSTEM object serves a folder and the
// loader brings a program folder up to date from it. These runs need the
// client library's connections and remote objects; without them they skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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

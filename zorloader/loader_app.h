// The loader's run, the methods of its application object: START (the whole
// run, then a collection and Zor_Close(0)), LOADERSTART, CONNETTI,
// SCARICAFILESAGGIORNATI (the folder compare), RICEVIFILE (one transfer) and
// LOGTOFILE, over an engine link and the INI file named on the command line.
// One thread (the GUI thread) runs an object.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"
#include "zorloader/engine_link.h"
#include "zorloader/ini_settings.h"
#include "zorloader/loader_log.h"
#include "zorloader/wait_dialog.h"
#include "zorloader/zorfs.h"

namespace zorloader {

// RICEVIFILE's results.
enum ReceiveResult : int {
    kReceived = 0,
    kOpenFailed = -2,    // the server cannot open the file
    kWrongSize = -3,     // the bytes received differ from the listed size
    kNotMoved = -4,      // the complete file cannot take its name
    kLocalFailure = -5,  // the temporary file cannot be made or written
    kNameRefused = -6,   // the listed name is not a plain file name
};

struct LoaderOptions {
    std::string iniPath;       // "" takes "c:\karnex.ini"
    std::string logFolder;     // the loader's own folder
    std::string snapshotPath;  // "" or where the dialog's picture goes before it closes
    std::FILE* terminal = terminalFor();
    uint32_t pauseBeforeDownloadMs = 200;
};

class LoaderApp {
public:
    LoaderApp(EngineLink& link, LoaderOptions options);
    ~LoaderApp();

    void Start();
    // The file system of the connection (CONNETTI makes it); tests and tools
    // may hand one in to run the compare on its own.
    void setFileSystem(ZorFs fs) { fs_ = std::move(fs); }
    // The run; answers FALSE when it ended early (missing program folder).
    bool LoaderStart();
    bool Connetti(const std::string& server, int port, bool compression, bool http = false);
    // TRUE when at least one file failed.
    bool ScaricaFilesAggiornati(const rt::Array& files, const std::string& origine, const std::string& destinazione,
                                const std::string& nomeIni = {});
    int RiceviFile(const std::string& remote, const std::string& local, int64_t size);
    void LogToFile(std::string_view text) { log_.LogToFile(text); }

    const LoaderLog& log() const { return log_; }
    // The process id of the started main program, 0 when none started.
    int startedProgram() const { return startedPid_; }
    // The wait dialog, made on first use (LOADERSTART makes it first).
    WaitDialog& dialog();

private:
    void startMainProgram(FabIniFileX& ini);
    void pauseBeforeDownload();

    EngineLink& link_;
    LoaderOptions options_;
    LoaderLog log_;
    std::unique_ptr<WaitDialog> dialog_;
    std::optional<ZorFs> fs_;
    std::string mainProgramName_;  // NomeEXE, upper case, for the execute bits
    int startedPid_ = 0;
};

// SIZETOSTRING: the count in Kb up to 1000 Kb, else in Mb, with two decimals.
std::string SizeToString(int64_t bytes);

}  // namespace zorloader

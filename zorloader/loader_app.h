// The loader's run, the methods of its application object: START (the whole
// run, then a collection and Zor_Close(0)), LOADERSTART, CONNETTI,
// SCARICAFILESAGGIORNATI (the folder compare), RICEVIFILE (one transfer) and
// LOGTOFILE, over an engine link and the INI file named on the command line.
//
// The INI path is resolved once, against the folder the loader started in. An
// INI path that exists but cannot be read (a folder, a file it may not open)
// and a port outside 1..65535 are setting errors with a message. The log gets
// one line for each failed connection, failed start of the main program,
// failed write-back of the INI file and setting error, for a connection that
// broke during the listing and for a listing it cannot read, naming the cause;
// texts from the server are logged with their control characters as escapes
// (shown_text.h). A listed entry whose name is not a plain file name or whose
// size is not a whole number from 0 up is refused as a failed file. The
// product files are erased after a failed start only when EseguiDa is the
// program folder Destinazione names. Relative folder settings are taken from
// the folder the run started in, EseguiDa too after the run entered it. A run
// ends with an exit status (below).
// During the folder compare received files are flushed to disk and moved into
// place on threads of their own (up to eight at once) while the next files
// come; their outcomes (the file's date, or its failure) are settled in turn
// before anything later is logged, shown in a message or the compare ends,
// and a name one of them makes waits for it, so the log and the folder read
// as if the files were taken in turn. One thread (the GUI thread) runs an object.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/array.h"
#include "zorloader/engine_link.h"
#include "zorloader/ini_settings.h"
#include "zorloader/job_thread.h"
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
    kSizeRefused = -7,   // the listed size is not a whole number of bytes from 0 up
};

// The exit status of a run; a run that meets several ends with the highest.
enum ExitStatus : int {
    kExitStarted = 0,     // the program folder is up to date and the main program started
    kExitNotUpdated = 1,  // the main program started, but the connection or a file failed
    kExitNotStarted = 2,  // the main program did not start
    kExitSettings = 3,    // a setting cannot be used (INI file, port, program folder)
    kExitFault = 4,       // an unexpected error stopped the loader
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

    // The run, a collection and the close; answers the exit status.
    int Start();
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
    void LogToFile(std::string_view text);

    const LoaderLog& log() const { return log_; }
    // The process id of the started main program, 0 when none started.
    int startedProgram() const { return startedPid_; }
    int exitStatus() const { return exitStatus_; }
    const std::string& iniPath() const { return ini_.path(); }
    // The wait dialog, made on first use (LOADERSTART makes it first).
    WaitDialog& dialog();

private:
    struct Commit;
    // RICEVIFILE; `mapped`, when not empty, is the POSIX path of `local`
    // already worked out (a name that no file of the folder has in any case).
    // With `later`, a complete file is not moved into place: it goes into
    // `later` and the result is kCommitLater.
    static constexpr int kCommitLater = 1;
    int receiveFile(const std::string& remote, const std::string& local, int64_t size, const std::string& mapped,
                    std::unique_ptr<Commit>* later = nullptr);
    // The status line and the log entry of a failed file, after the outcome
    // of every file before it.
    void reportFailure(const std::string& name, int code);
    void logFailure(const std::string& name, int code);
    // Waits for the files being moved into place and settles their outcomes,
    // in the order the files came.
    void settleCommit();
    void settleOldestCommit();
    // Settles them all when one of them makes `upperName` or its ".old".
    void settleCommitsMaking(const std::string& upperName);
    // Hands a complete file to a thread that moves it into place.
    void commitLater(std::unique_ptr<Commit> c);
    void startMainProgram();
    void pauseBeforeDownload();
    // A message box and a log line for a setting that cannot be used.
    void settingError(const std::string& message, const std::string& logLine);
    bool iniUsable();
    // ZORFS:DIR of `mask`; TRUE with `listing` when an array came. Otherwise one
    // log line says why: the connection to `where` broke, the server answered
    // an error, or what came is no listing.
    bool serverListing(const std::string& mask, const std::string& where, rt::Usual& listing);
    // After a failed transfer: TRUE, with one log line naming the file and the
    // cause, when the connection is lost (its status is not 0).
    bool connectionLostDuring(const std::string& name);
    // The program folder Destinazione names, with its separator; "" when it names none.
    std::string programFolder();
    // A folder setting made absolute against the folder the run started in
    // when it is relative; any other text as it stands.
    std::string fromStartFolder(const std::string& folder) const;
    void worsen(int status) { exitStatus_ = std::max(exitStatus_, status); }

    EngineLink& link_;
    LoaderOptions options_;
    LoaderLog log_;
    FabIniFileX ini_;
    std::string connectFailure_;  // why the last Connetti failed
    std::string where_;           // the server and port the run connects to, as the log names them
    std::string startFolder_;     // the current folder when the run was made
    int exitStatus_ = kExitStarted;
    std::unique_ptr<WaitDialog> dialog_;
    std::optional<ZorFs> fs_;
    std::string mainProgramName_;  // NomeEXE, upper case, for the execute bits
    int startedPid_ = 0;
    // The files being moved into place during the compare, oldest first, and
    // their threads: several flushes at once share the disk's journal writes.
    // The thread that makes the next temporary file.
    static constexpr size_t kCommitsInFlight = 8;
    std::deque<std::unique_ptr<Commit>> commits_;
    std::vector<std::unique_ptr<JobThread>> committers_;
    size_t commitsHanded_ = 0;
    std::unique_ptr<JobThread> opener_;
    bool anyFailed_ = false;  // of the compare under way
};

// SIZETOSTRING: the count in Kb up to 1000 Kb, else in Mb, with two decimals.
std::string SizeToString(int64_t bytes);

// A folder setting as file names are appended to it: the separator is added
// when the text names an existing folder without one ("\" for a Windows
// path text, "/" otherwise).
std::string withFolderSeparator(const std::string& folder);
// The INI path made absolute against the current folder (the default when empty).
std::string absoluteIniPath(std::string_view path);

}  // namespace zorloader

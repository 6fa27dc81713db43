// zorloader: brings the local program folder up to date from the engine
// server's folder and starts the main program. The one argument is the INI
// file (default "c:\karnex.ini"); "--help", "-h" and "--version" are answered
// on stdout instead, before anything of a run (no INI file read or made, no
// connection, no log entry). Settings: ZOR_LOADER_SNAPSHOT (a PNG path
// for the wait dialog's picture before it closes), ZOR_LOADER_TERMINAL. The
// exit status is the run's (loader_app.h): 0 only when the program folder is up
// to date and the main program started. A file-size limit (ulimit -f) fails the
// download that passes it, as a write that fails; it does not end the loader.
// SIGINT and SIGTERM end it after removing the temporary files of the
// downloads under way.
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/class_windows.h"
#include "platform/os/file_system.h"
#include "platform/os/large_buffers.h"
#include "platform/os/message_box.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "zorloader/engine_link.h"
#include "zorloader/loader_app.h"
#include "zorloader/loader_log.h"
#include "zorloader/stop_signals.h"
#include "zorloader/wait_dialog.h"
#include "zorloader/zorfs_class.h"

namespace {

std::string g_iniPath;

// A write past the file-size limit then fails with EFBIG, and the download
// fails as any other write, instead of the signal ending the loader. A caught
// signal is reset by exec: the main program starts with the default action.
void onFileSizeLimit(int) {}

std::string usageText() {
    return "usage: zorloader [INI]\n"
           "       zorloader --help | -h | --version\n"
           "Brings the program folder up to date from the engine server, then starts the main program,\n"
           "as the INI file says (section [Loader]; see the README).\n"
           "  INI   the settings file; default c:\\karnex.ini, here " +
           zorloader::absoluteIniPath("") +
           "\n"
           "        (drive c: is ZOR_DRIVE_C, else $ZOR_DRIVES/c). A relative path is taken from the\n"
           "        current folder; a missing file is made with every key's default. A file whose name\n"
           "        is one of the options above is named with a folder: ./--help\n"
           "Exit status:\n"
           "  0  the folder is up to date and the main program started\n"
           "  1  the main program started, but the connection or a file failed\n"
           "  2  the main program did not start\n"
           "  3  a setting cannot be used (INI file, port, program folder)\n"
           "  4  an unexpected error\n"
           "Log: entries are appended to " +
           zorloader::LoaderLog(os::programFolder()).path() +
           "\n"
           "     (beside the program), or to standard error when it cannot be written.\n"
           "     ZOR_LOADER_TERMINAL=1 copies the status lines to standard error, 0 never\n"
           "     (default: when standard error is a terminal).\n";
}

std::string versionText() {
    std::string text = "zorloader " ZORLOADER_VERSION "\n";
    int major = 0, minor = 0;
    if (rt::moduleVersion("Zor40", major, minor))
        text += "client library Zor40 " + std::to_string(major) + "." + std::to_string(minor) + "\n";
    return text;
}

// The answer to an option, or nothing for an INI path.
std::optional<std::string> optionAnswer(std::string_view arg) {
    if (arg == "--help" || arg == "-h") return usageText();
    if (arg == "--version") return versionText();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::optional<std::string> answer = optionAnswer(argv[1])) {
            std::cout << *answer << std::flush;
            return std::cout ? 0 : zorloader::kExitFault;
        }
    }
    os::useHeapForLargeBuffers();
    struct sigaction sa{};
    sa.sa_handler = onFileSizeLimit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
    zorloader::removeTemporaryFilesOnStop();
    g_iniPath = argc > 1 ? argv[1] : "";
    try {
        zorloader::registerWaitDialogClasses();
        zorloader::registerZorFsClass();
        // The application object's Start runs the update and ends the program.
        rt::ClassBuilder("APP").method("START", [](rt::Object&, rt::Args) {
            auto link = zorloader::makeClientLibraryLink();
            zorloader::LoaderOptions options;
            options.iniPath = g_iniPath;
            options.logFolder = os::programFolder();
            if (const char* snap = std::getenv("ZOR_LOADER_SNAPSHOT")) options.snapshotPath = snap;
            zorloader::LoaderApp app(*link, options);
            return rt::Usual(int32_t(app.Start()));
        });
        rt::Usual status = gui::RunApplication("APP");
        return status.isNumeric() ? int(status.toInt64()) : int(zorloader::kExitFault);
    } catch (const std::exception& e) {
        // Whatever stopped the run, the user gets the loader's own message.
        std::string text = std::string("Errore imprevisto del loader: ") + e.what();
        zorloader::LoaderLog(os::programFolder()).LogToFile(" - *** " + text + " ***");
        os::MessageBox(0, text, "Loader", os::MB_OK | os::MB_ICONERROR);
        return zorloader::kExitFault;
    }
}

// zorloader: brings the local program folder up to date from the engine
// server's folder and starts the main program. The one argument is the INI
// file (default "c:\karnex.ini"). Settings: ZOR_LOADER_SNAPSHOT (a PNG path
// for the wait dialog's picture before it closes), ZOR_LOADER_TERMINAL. The
// exit status is the run's (loader_app.h): 0 only when the program folder is up
// to date and the main program started. A file-size limit (ulimit -f) fails the
// download that passes it, as a write that fails; it does not end the loader.
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "platform/gui/class_windows.h"
#include "platform/os/file_system.h"
#include "platform/os/large_buffers.h"
#include "platform/os/message_box.h"
#include "platform/runtime/object.h"
#include "zorloader/engine_link.h"
#include "zorloader/loader_app.h"
#include "zorloader/loader_log.h"
#include "zorloader/wait_dialog.h"
#include "zorloader/zorfs_class.h"

namespace {

std::string g_iniPath;

// A write past the file-size limit then fails with EFBIG, and the download
// fails as any other write, instead of the signal ending the loader. A caught
// signal is reset by exec: the main program starts with the default action.
void onFileSizeLimit(int) {}

}  // namespace

int main(int argc, char** argv) {
    os::useHeapForLargeBuffers();
    struct sigaction sa{};
    sa.sa_handler = onFileSizeLimit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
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

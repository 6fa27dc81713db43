// The temporary files of downloads under way, removed when SIGINT or SIGTERM
// stops the loader: the signal's handler unlinks every file watched, then the
// signal ends the process as it would have (killed by it). A temporary file is
// made and watched with the stop signals held off on the making thread, and
// the handler waits (up to 200 ms) for such makings under way, so that no file
// is made unseen by it. Without the handlers (tests, tools) watching costs a
// slot and nothing else. SIGKILL leaves the files to the next run's clean-up.
// Thread-safe; the handler is async-signal-safe.
#pragma once
#include <functional>
#include <string>

namespace zorloader {

// Installs the handlers of SIGINT and SIGTERM (the program, once at start).
void removeTemporaryFilesOnStop();

// Runs `make`, which makes a file and answers its path ("" when it made
// none), and watches the file; answers the path. `slot` is the watch, -1 when
// none (no path, or every slot taken).
std::string makeWatchedFile(const std::function<std::string()>& make, int& slot);
// The file is gone or has its final name: the handler leaves it alone.
void unwatchFile(int& slot);

}  // namespace zorloader

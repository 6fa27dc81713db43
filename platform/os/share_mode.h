// Internal to platform/os: Windows share modes between open files, across
// processes. Each open takes shared open-file-description locks on marker bytes
// far beyond any region lock (near 2^63): one for each access it holds and one for
// each access it denies. An open conflicts when a marker that contradicts it is
// held by another open description. Markers are taken first and checked after, so
// two racing opens can both fail but never both succeed. Closing the descriptor
// drops its markers. On a file system without these locks nothing is enforced.
#pragma once
#include <string>

namespace os {

struct ShareRequest {
    bool reads = false;
    bool writes = false;
    bool deniesRead = false;
    bool deniesWrite = false;
};

// Access and sharing of an FOpen mode.
ShareRequest shareRequestFromMode(int mode);
// Takes the markers on fd (open for reading); false when another open conflicts
// (the markers are then released) or the markers cannot be taken.
bool acquireShareMarkers(int fd, const ShareRequest& req);
// TRUE when any open of the file holds it (markers present), for erase and rename.
bool fileHeldOpen(const std::string& posixPath);

}  // namespace os

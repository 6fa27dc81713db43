// A stand-in for the engine server's file-system object in the loader's tests:
// the runtime class FOLDERFILESYSTEM answers DIR, OPENFILE, READBLOCK, EOF,
// CLOSEFILE, GETFILEATTRIBUTES, CREATEFILE, CREATEFILETMP and WRITEBLOCK over a
// real folder, with switches for the faults a server can show (12-hour times,
// extra listed names, a stop in the middle of a file, empty blocks for ever,
// files it cannot open, a clock that jumps during each read, a time of its
// own in GETFILEATTRIBUTES). Every call is recorded. Tests run on one thread;
// the folder is a global of the test.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/usual.h"

namespace loadertest {

struct ServedFolder {
    std::string root;                       // POSIX folder, no trailing slash
    bool twelveHour = false;                // listed times as "hh:mm:ss AM/PM"
    std::vector<rt::Array> extraEntries;    // appended to every listing
    int64_t stopAfterBytes = -1;            // READBLOCK raises once a file served this many
    bool emptyBlocksForever = false;        // READBLOCK answers "" and EOF stays FALSE
    std::set<std::string> cannotOpen;       // upper-case names OPENFILE refuses
    std::vector<uint32_t> readMs;           // tick jumps of successive reads (then 0)
    rt::Usual writeReply;                   // WRITEBLOCK's answer; NIL: the count written
    std::string createdName = "UPLOADED";   // CREATEFILE's answer ("" fails)
    rt::Usual attributeTime;                // GETFILEATTRIBUTES's time when not NIL

    std::vector<std::string> calls;          // "METHOD arg1 arg2", NIL as "NIL"
    std::vector<std::pair<int64_t, int64_t>> reads;  // (size asked, offset)
    std::string uploaded;                    // bytes received by WRITEBLOCK
};

// The folder the class serves (the class is defined on first use).
ServedFolder& served();
void resetServed(const std::string& root);
// A new FOLDERFILESYSTEM object.
rt::Usual makeServedFileSystem();

// Moves the tick count forward (and back to 0 with reset).
void jumpTicks(uint32_t ms);
void resetTicks();

}  // namespace loadertest

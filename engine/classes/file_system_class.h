// #__FILESYSTEM: the engine server's file-system object, serving the one root
// folder of the server. Every name a client sends is resolved inside that root
// (ServedRoot: no drive prefixes, network names or ".." above it, no link
// followed out of it); a name that would leave it reads as a missing file. One
// file is open per object at a time.
//   DIR(mask, attributes)     {{name, size, date, "HH:MM:SS"}, ...} of the regular,
//                             non-hidden files of the mask's folder whose names
//                             match its last part (* and ?, case ignored), by name;
//                             a link is listed (as its target) only when its
//                             target is a file inside the root
//   OPENFILE(name)            TRUE when the file is open for reading
//   READBLOCK(size, offset)   up to size bytes (at most kMaxReadBlock) from offset
//   READBLOCKZIP(size, offset) the same block as a compressed frame of the wire's
//                             compression layer (zor40/wire/frame_codec.h)
//   EOF                       TRUE when no file is open or it was read to its end
//   CLOSEFILE(x)              closes the open file; TRUE
//   GETFILEATTRIBUTES(name)   {date, "HH:MM:SS"}, {} when missing
//   CREATEFILE(name)          opens a new (emptied) file for writing; its name, "" on failure
//   CREATEFILETMP(x)          a new uniquely named file in the root; its name, ""
//   WRITEBLOCK(data, length)  appends up to length bytes of data; the count written
//   DELETE(name), RENAME(a, b), FCOPY(a, b), MAKEDIR(name), FILE(name)   TRUE / FALSE;
//                             RENAME never replaces a name, FCOPY never a file by itself
//   _GETPATH(x)               "\", the root as clients see it
// Dates and times are the file's local last-write time. Used by one session
// thread at a time, as every server object.
#pragma once
#include <cstdint>

#include "engine/objects/class_table.h"

namespace engine {

inline constexpr int64_t kMaxReadBlock = 64 * 1024 * 1024;

void addFileSystemClass(ClassTable& table);

}  // namespace engine

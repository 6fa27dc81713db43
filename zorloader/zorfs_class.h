// ZORFS as a runtime class, for callers that reach it by name: INIT() makes
// the server object; CLOSEFILE, CREATEFILE, CREATEFILETMP, DELETEFILE, DIR,
// FCOPY, FILE, GETFILEATTRIBUTES, MAKEDIR, OPENFILE, RENAMEFILE, WRITEFILE,
// _GETPATH, GETFILE, DOWNLOADFILE, UPLOADFILE and SENDTMPFILE are methods, EOF
// an access; the progress arguments are codeblocks. Defined once; thread-safe.
#pragma once
#include "platform/runtime/usual.h"
#include "zorloader/zorfs.h"

namespace zorloader {

void registerZorFsClass();
// A ZORFS object over an existing client (no INIT, so no new server object).
rt::Usual makeZorFsObject(const ZorFs& fs);

}  // namespace zorloader

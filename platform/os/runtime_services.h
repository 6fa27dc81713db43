// Makes the os layer reachable by name from the runtime: the file functions
// (FOpen, FCreate, FRead with a by-reference buffer, FReadStr, FWrite, FSeek,
// FTell, FEof, FGetS, FPutS, FChSize, FFlush, FCommit, FClose, FErase, FRename,
// File, Directory, FError, NetErr, MemoRead, MemoWrit, DirMake, CurDrive, CurDir,
// DosErrString), GetEnv and GetTickCount in the module "Platform", and the classes
// FILESPEC, LOGFILE and HYPERLABEL. Runs once when the platform library loads;
// calling it again does nothing. Thread-safe.
#pragma once

namespace os {

void registerRuntimeServices();

}  // namespace os

// Registration of the library's exports in the runtime's registry, one function
// per group; module_init.cpp calls them all when the library loads.
#pragma once

namespace zor40 {

void registerBlobExports();
void registerLogExports();
void registerFrameLayerExports();
void registerDumpExports();
void registerProfileExports();
void registerConnectionExports();
void registerSocketExports();
void registerFrameExports();
void registerPendingByteExports();
void registerLogFileMethods();
void registerRequestExports();
void registerCloseExports();
void registerOpenExports();
void registerCryptoApiExports();
void registerRemoteObjectExports();
// The hooks that remote objects and recovery install in the request engine,
// the listener window and Zor_Close (again after a test reset them).
void installRemoteObjectHooks();

}  // namespace zor40

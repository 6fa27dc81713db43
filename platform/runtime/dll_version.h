// WinDLLVersion: the version of a loaded library as the runtime keeps it
// (registerModule). A library file name ("ZOR40.DLL", "c:\app\zor40.dll") names
// the module registered under its base name without folder and extension ("Zor40"),
// letter case ignored. The class WINDLLVERSION, created with the file name, has
// the accesses MajorVersion, MinorVersion, BuildNumber (0), PlatformID (2, the NT
// platform) and Found (FALSE, with versions 0, when no such module is loaded).
// The class is defined when the platform library loads. Thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace rt {

inline constexpr std::string_view kWinDllVersionClass = "WINDLLVERSION";

// The module name of a library file name: no folder, no extension.
std::string moduleOfFile(std::string_view fileName);
// The version of the library's module; false (versions 0) when it is not loaded.
bool dllVersion(std::string_view fileName, int& major, int& minor);

void registerWinDllVersionClass();

}  // namespace rt

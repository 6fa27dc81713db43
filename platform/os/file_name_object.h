// FileSpec: the runtime class that names one file ("C:\DATA\CLIENTI.DBF"):
// drive "C:", path "\DATA\", file name "CLIENTI", extension ".DBF", full path,
// and, from the file on disk (through mapPath), its date and time of last change,
// size and existence. "\" and "/" both separate folders; a drive letter is taken
// when the text starts with one. The text is kept as given (a relative name stays
// relative). Registered as class FILESPEC (accesses and assigns DRIVE, PATH,
// FILENAME, EXTENSION, FULLPATH; accesses DATECHANGED, TIMECHANGED, SIZE, EXISTS;
// Init takes a path text or another FileSpec). Thread-safe as any runtime object.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/registry.h"

namespace os {

struct FileSpecParts {
    std::string drive;      // "C:" or ""
    std::string path;       // "\DATA\" or "", ending in a separator
    std::string fileName;   // without extension
    std::string extension;  // ".DBF" or ""
    std::string fullPath() const { return drive + path + fileName + extension; }
};

FileSpecParts parseFileSpec(std::string_view text);

inline constexpr std::string_view kFileSpecClass = "FILESPEC";
void registerFileSpecClass();
// A new FileSpec object on the text (the caller holds the reference).
rt::ObjectRef makeFileSpec(std::string_view fullPath);

}  // namespace os

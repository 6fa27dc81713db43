// Whole files as texts: RpReadFile and BlobFromFile through File2Stream.
#include "platform/os/file_handles.h"
#include "reportext/report_ext.h"

namespace reportext {

std::string File2Stream(const Usual& cFile) {
    // A name that is not text, or a file that does not open, gives "", the same result as an empty
    // file.
    if (!cFile.isString()) return {};
    int h = os::FOpen(cFile.str());
    if (h == os::F_ERROR) return {};
    std::string text;
    char buffer[65536];
    // Reads in 64 KB chunks until FRead answers 0, appending each chunk whole.
    for (size_t n; (n = os::FRead(h, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    os::FClose(h);
    return text;
}

Usual RpReadFile(const Usual& cFile) { return Usual(File2Stream(cFile)); }

Usual BlobFromFile(const Usual& cFile) { return Usual(File2Stream(cFile)); }

}  // namespace reportext

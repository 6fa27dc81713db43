// Diagnostic texts: the error report of LogFile:MyDumpError, the memory-reference
// dump, array dumps, the hexadecimal dump of a buffer and window-message names.
// All results are new strings owned by the caller. The text builders are
// thread-safe; writeErrorReport holds the library's log-file lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/array.h"

namespace zor40 {

// The full report of an error object, appended to an existing file (nothing is
// written when the file cannot be opened). Answers whether it was written.
bool writeErrorReport(const std::string& path, const rt::Usual& error);
std::string errorReportText(const rt::Usual& error);
// The memory-reference dump: "Number of Active References: n", then seven lines
// per record, one record per live object of the runtime, grouped by class name,
// at most `capacity` records. The filter selects by kind number (6 objects, the
// only kind the runtime lists; 0 every kind). `collectFirst` runs the pending
// finalisers first unless a collection is running already.
inline constexpr size_t kGcDumpTraceRecords = 1000;  // MyGCDump
inline constexpr size_t kGcDumpLogRecords = 100;     // LogFile:MyGCDump
std::vector<std::string> gcDumpLines(size_t capacity, int32_t filter, bool collectFirst);

// "[HH]" per byte, CR LF after every 50th byte.
std::string dumpPtr(const void* p, size_t n);
// Depth-first element lines "a[i] = text (T)" with CR LF.
std::string dumpArray(const rt::Array& a, const std::string& name);
// As dumpArray, at most 50 elements per level, long strings by their length;
// every line also goes to the trace.
std::string xShowArray(const rt::Array& a, const std::string& name);
// Traces the lines of dumpArray; answers the element count.
size_t qShowArray(const rt::Array& a, const std::string& name);
// "/" + text of each element.
std::string dumpElements(const rt::Array& a);
// "WM_PAINT 0000000F" style names of window messages.
std::string msgToString(uint32_t msg);
size_t messageNameCount();

}  // namespace zor40

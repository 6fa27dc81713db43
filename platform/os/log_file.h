// LogFile: the runtime's log class that the system's logs are written through
// (the client log, the driver logs). Created on a file name (a path text) with two
// flags: lOverwrite (default FALSE) empties the file at once, lAppend (default
// TRUE) adds every line at the end; with lAppend FALSE the first write starts the
// file afresh. The file is opened for each write and closed after it, and each
// write is one append, so several objects, threads and processes may log to one
// file. Lines end in CR LF and keep their bytes (Windows-1252).
// Registered as class LOGFILE: Init(cFileName, lOverwrite, lAppend), DebugMsg(text)
// (one line), DumpError(oError) (the error report below), Close(), the access
// FILENAME; other modules add their own methods to the class. Thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/registry.h"

namespace os {

inline constexpr std::string_view kLogFileClass = "LOGFILE";
void registerLogFileClass();
rt::ObjectRef makeLogFile(std::string_view fileName, bool overwrite = false, bool append = true);

// Appends the bytes to the file (created when missing); false when it cannot be written.
bool appendToLog(std::string_view fileName, std::string_view bytes);
// The report DumpError writes for an error object: a header, the date and time,
// one "Field           :value" line per error field, the call stack and a footer.
std::string errorReport(const rt::Usual& error);
// A value as the log writes it: strings as they are, numbers in decimal, dates in
// the runtime's date text, logic .T. / .F., NIL as "NIL", symbols with "#".
std::string logValueText(const rt::Usual& v);
// Today's date in the runtime's date format and the time of day, "HH:MM:SS".
std::string logDateText();
std::string logTimeText();

}  // namespace os

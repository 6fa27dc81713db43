/*
 * Writes client log entries through appendToFile, which serializes every append on the recursive
 * logFileMutex. writeLog also sends the value and the call stack to the trace before choosing how
 * to log it.
 */
#include "zor40/diag/client_log.h"

#include <filesystem>

#include "platform/os/clock.h"
#include "platform/os/log_file.h"
#include "platform/runtime/object.h"
#include "zor40/diag/diagnostic_dumps.h"
#include "zor40/diag/trace_out.h"
#include "zor40/diag/value_text.h"

namespace zor40 {
namespace {

std::string entryPrefix() {
    return "*** " + nowText() + " " + std::to_string(os::GetTickCount()) + " ";
}

}  // namespace

std::recursive_mutex& logFileMutex() {
    // Allocated once and never freed, so the mutex stays usable during static destruction.
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

bool appendToFile(const std::string& path, std::string_view text) {
    std::lock_guard lk(logFileMutex());
    return os::appendToLog(path, text);
}

void writeLogLine(std::string_view text) {
    std::string line = entryPrefix();
    line += text;
    line += "\r\n";
    appendToFile(kClientLogName, line);
}

void writeLog(const rt::Usual& value) {
    if (value.isNil()) return;
    xqOut(std::string_view("WRITELOG"));
    xqOutValue(value);
    xqOut(callStackLines());
    if (value.isString()) {
        writeLogLine(value.str());
    } else if (value.isSymbol() && value.asSymbol() == rt::Symbol("GCDUMP")) {
        // The recursive lock is held across the whole dump, so its lines form one block even
        // though appendToFile locks again.
        std::lock_guard lk(logFileMutex());
        std::string text;
        for (const std::string& l : gcDumpLines(kGcDumpLogRecords, 0, true)) text += l + "\r\n";
        appendToFile(kClientLogName, text);
    } else if (value.isObject()) {
        // The exception line and the full report are written under one lock, so no other entry can
        // fall between them; writeErrorReport takes the same lock again.
        std::lock_guard lk(logFileMutex());
        appendToFile(kClientLogName, entryPrefix() + "Exception!\r\n" + valueText(value) + "\r\n");
        writeErrorReport(kClientLogName, value);
    }
}

void eraseOversizedClientLog() {
    std::error_code ec;
    auto size = std::filesystem::file_size(kClientLogName, ec);
    // A size error, such as a missing file, leaves the log alone.
    if (!ec && size > kClientLogEraseAbove) std::filesystem::remove(kClientLogName, ec);
}

}  // namespace zor40

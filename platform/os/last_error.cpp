/*
 * Keeps each thread's last error in a thread-local slot, and maps error numbers to texts through a
 * fixed table. A number missing from the table gets a generated text.
 */
#include "platform/os/last_error.h"

namespace os {
namespace {

// Each thread starts at 0 (no error) and never sees another thread's SetLastError.
thread_local DWORD t_lastError = 0;

struct ErrorText {
    DWORD code;
    const char* text;
};

// Several numbers share a text: 39 and 112 both read "Disk full", and 80 and 183 both read "File
// already exists". Numbers in the gaps, such as 35, are not listed.
constexpr ErrorText kTexts[] = {
    {0, "No error"},
    {1, "Invalid function"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid access code"},
    {13, "Invalid data"},
    {14, "Out of memory"},
    {15, "Invalid drive"},
    {16, "Attempt to remove the current directory"},
    {17, "Not same device"},
    {18, "No more files"},
    {19, "Disk write-protected"},
    {20, "Unknown unit"},
    {21, "Drive not ready"},
    {22, "Unknown command"},
    {23, "Data error (CRC)"},
    {24, "Bad request structure length"},
    {25, "Seek error"},
    {26, "Unknown media type"},
    {27, "Sector not found"},
    {28, "Printer out of paper"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {34, "Invalid disk change"},
    {36, "Sharing buffer overflow"},
    {38, "End of file reached"},
    {39, "Disk full"},
    {50, "Network request not supported"},
    {53, "Network path not found"},
    {80, "File already exists"},
    {82, "Cannot make directory entry"},
    {87, "Invalid parameter"},
    {112, "Disk full"},
    {123, "Invalid file name"},
    {131, "Negative seek"},
    {145, "Directory not empty"},
    {158, "Segment already unlocked"},
    {183, "File already exists"},
    {206, "File name too long"},
};

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

std::string DosErrString(DWORD code) {
    // Linear scan that returns the first entry whose code matches. A miss, such as 35, falls
    // through to "Unknown error 35".
    for (const ErrorText& e : kTexts)
        if (e.code == code) return e.text;
    return "Unknown error " + std::to_string(code);
}

}  // namespace os

// GUID text, byte order, the driver name and module versions.
#include <cstdio>

#include "platform/os/guid.h"
#include "platform/runtime/dll_version.h"
#include "platform/runtime/text.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {

// Each search restarts just past the inserted text, so a replacement that contains the searched
// text is not rewritten again: "aa" with "a" replaced by "aa" gives "aaaa".
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

std::string GetGUID() {
    os::GUID g;
    if (!os::CoCreateGuid(g)) return {};
    char text[33];
    // Data1 gives 8 digits, Data2 and Data3 give 4 each and the eight Data4 bytes give 2 each, 32
    // in all; the buffer's 33rd byte holds snprintf's terminator.
    std::snprintf(text, sizeof text, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.Data1, unsigned(g.Data2),
                  unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return std::string(text, 32);
}

uint32_t IBin2Dw(const uint8_t* b) {
    if (!b) return 0;
    // Bytes 0x12, 0x34, 0x56, 0x78 give 0x12345678 whatever the host's byte order; a null pointer
    // answers 0.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t InvertDword(uint32_t* value) {
    if (!value) return 0;
    uint32_t v = *value;
    *value = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return *value;
}

std::string SfSetVORDD(std::string_view name) {
    DriverState& d = driver();
    // A blank or all-space name leaves the current name in place; a given name is stored without
    // its surrounding spaces.
    if (!rt::trimView(name).empty()) d.cDefaultRdd = std::string(rt::trimView(name));
    return d.cDefaultRdd;
}

bool clientLibraryVersion(int& major, int& minor) { return rt::dllVersion("ZOR40.DLL", major, minor); }

int GetDLLMinorVersion(std::string_view file) {
    // minor starts at 0, so the answer stays 0 unless dllVersion stores a value.
    int major = 0, minor = 0;
    rt::dllVersion(file, major, minor);
    return minor;
}

}  // namespace zorcdx

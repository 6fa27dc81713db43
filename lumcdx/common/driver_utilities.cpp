/*
 * Carries the remote driver's small utilities: a new GUID as hexadecimal text, a
 * most-significant-first read of four bytes, a byte swap done in place, and the error-block body,
 * which traces, logs and then breaks.
 */
#include "lumcdx/common/driver_utilities.h"

#include <cstdio>

#include "lumcdx/common/helpers.h"
#include "platform/os/guid.h"
#include "platform/runtime/error.h"

namespace lumcdx {

std::string GetGUID() {
    XQOut(rt::Usual("GETGUID"));
    os::GUID g;
    std::string text;
    if (os::CoCreateGuid(g)) {
        char buf[33];
        // Data1 gives 8 digits, Data2 and Data3 give 4 each, and each Data4 byte gives 2, so the
        // text has 32 digits; buf only ever holds one piece and its terminator.
        std::snprintf(buf, sizeof buf, "%08X%04X%04X", unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3));
        text = buf;
        for (uint8_t b : g.Data4) {
            std::snprintf(buf, sizeof buf, "%02X", unsigned(b));
            text += buf;
        }
    }
    XQOut(rt::Usual(text));
    return text;
}

uint32_t IBin2Dw(const uint8_t* bytes) {
    if (!bytes) return 0;
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

uint32_t InvertDword(uint32_t* value) {
    if (!value) return 0;
    uint32_t v = *value;
    *value = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return *value;
}

void RddErrorBlock(const rt::Usual& error) {
    XQOut(rt::Usual("RDDERRORBLOCK"));
    XQOut(error);
    // NIL and "" are not logged, but they still reach the break below.
    bool empty = error.isNil() || (error.isString() && error.str().empty());
    if (!empty) AddLog(error);
    rt::Break(error);
}

}  // namespace lumcdx

#include "platform/os/guid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cstdio>

namespace os {

bool CoCreateGuid(GUID& out) {
    uuid_t u;
    // One call for the random bytes (the library's own generator makes five
    // more system calls for each GUID); the library where that call fails.
    if (::getrandom(u, sizeof u, 0) == ssize_t(sizeof u)) {
        u[6] = uint8_t((u[6] & 0x0F) | 0x40);  // version 4: random
        u[8] = uint8_t((u[8] & 0x3F) | 0x80);  // the standard variant
    } else {
        uuid_generate_random(u);
    }
    // The first three fields read most significant byte first, as the text form shows them.
    out.Data1 = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
    out.Data2 = uint16_t(u[4] << 8 | u[5]);
    out.Data3 = uint16_t(u[6] << 8 | u[7]);
    for (int i = 0; i < 8; ++i) out.Data4[i] = u[8 + i];
    return true;
}

std::string guidText(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

}  // namespace os

// GUIDs from the system's generator (libuuid), in the Windows field layout.
// Thread-safe.
#pragma once
#include <cstdint>
#include <string>

namespace os {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// A new random GUID; false when none could be made.
bool CoCreateGuid(GUID& out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case digits.
std::string guidText(const GUID& g);

}  // namespace os

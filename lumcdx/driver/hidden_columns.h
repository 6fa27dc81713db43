// The hidden row columns of the local driver's tables and the key check of
// header bytes 21 and 22. Names are the runtime's symbols; pure functions.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/symbol.h"

namespace lumcdx::driver {

inline const rt::Symbol& rowInsColumn() { static const rt::Symbol s("__ROW_INS"); return s; }
inline const rt::Symbol& rowUpdColumn() { static const rt::Symbol s("__ROW_UPD"); return s; }
inline const rt::Symbol& rowUidColumn() { static const rt::Symbol s("__ROW_UID"); return s; }
inline const rt::Symbol& rowGuidColumn() { static const rt::Symbol s("__ROW_GUID"); return s; }
inline const rt::Symbol& rowLockColumn() { static const rt::Symbol s("__ROW_LOCK"); return s; }

inline constexpr uint32_t kStampWidth = 8;   // __ROW_INS, __ROW_UPD, __ROW_LOCK: C 8
inline constexpr uint32_t kRowIdWidth = 8;   // __ROW_UID: N 8.0
inline constexpr uint32_t kGuidWidth = 32;   // __ROW_GUID: C 32

// The byte sum of a key as a 16-bit number: byte 21 holds its low byte, 22 its high.
inline uint16_t keyCheck(std::string_view key) {
    uint32_t sum = 0;
    for (unsigned char c : key) sum += c;
    return uint16_t(sum);
}

}  // namespace lumcdx::driver

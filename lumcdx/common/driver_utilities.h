// LUMCDX's copies of the remote driver's small utilities: GUID text, byte-order
// helpers and the error-block body. Results are values owned by the caller.
// Thread-safe, apart from RddErrorBlock, which logs and breaks on the calling
// thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/runtime/usual.h"

namespace lumcdx {

// A new GUID as 32 upper-case hexadecimal digits (Data1, Data2, Data3, then the
// 8 bytes of Data4); "" when none could be made. Traces "GETGUID" and the text.
std::string GetGUID();
// The 4 bytes read most significant first.
uint32_t IBin2Dw(const uint8_t* bytes);
// Reverses the byte order of the value in place; answers the new value.
uint32_t InvertDword(uint32_t* value);
// The error-block body: traces, logs a non-empty error and breaks to the
// innermost recover point with it.
[[noreturn]] void RddErrorBlock(const rt::Usual& error);

}  // namespace lumcdx

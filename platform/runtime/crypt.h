// Crypt: the runtime's keyed byte cipher. Each byte is combined by XOR with a
// keystream that depends only on the key and the byte's position, so the same
// call enciphers and deciphers, the length never changes, and any bytes (zeros
// included) go through. An empty key leaves the text as it is. Nothing stored
// depends on the keystream's form. Thread-safe; results belong to the caller.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

std::string cryptBytes(std::string_view data, std::string_view key);
// Crypt(cSource, cKey); other kinds raise EG_ARG through the error block.
Usual Crypt(const Usual& source, const Usual& key);

}  // namespace rt

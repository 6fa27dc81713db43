/*
 * Assembles and splits signed files: build appends the signature and a 4-byte little-endian
 * position, and split reads that position back and slices the file into views of data and
 * signature.
 */
#include "zor40/crypto/signed_file.h"

#include <limits>

namespace zor40::signedfile {

std::optional<std::string> build(std::string_view data, std::string_view signature) {
    if (data.size() >= std::numeric_limits<uint32_t>::max()) return std::nullopt;
    // 10 data bytes give position 11, stored as the bytes 0B 00 00 00.
    uint32_t position = uint32_t(data.size() + 1);
    std::string out;
    out.reserve(data.size() + signature.size() + kTrailerBytes);
    out.append(data).append(signature);
    for (size_t i = 0; i < kTrailerBytes; ++i) out += char(uint8_t(position >> (8 * i)));
    return out;
}

std::optional<Parts> split(std::string_view file, bool fourByteOnly) {
    int64_t position = -1;
    size_t trailer = kTrailerBytes;
    if (file.size() >= kTrailerBytes) {
        uint32_t raw = 0;
        for (size_t i = 0; i < kTrailerBytes; ++i) raw |= uint32_t(uint8_t(file[file.size() - kTrailerBytes + i])) << (8 * i);
        position = int32_t(raw);
    }
    // A u32 with its high bit set reads as negative here. A position outside 0..512, or a file
    // shorter than 4 bytes (position -1), falls back to the last byte alone, unless fourByteOnly
    // is set.
    if (!fourByteOnly && (position < 0 || position > kOldestFourByteLimit) && !file.empty()) {
        position = uint8_t(file.back());
        trailer = kShortTrailerBytes;
    }
    // position - 1 is the data length, and the data plus the trailer must fit inside the file;
    // anything else yields nullopt.
    if (position < 1 || file.size() < trailer || size_t(position - 1) > file.size() - trailer) return std::nullopt;
    size_t dataLen = size_t(position - 1);
    return Parts{file.substr(0, dataLen), file.substr(dataLen, file.size() - trailer - dataLen)};
}

}  // namespace zor40::signedfile

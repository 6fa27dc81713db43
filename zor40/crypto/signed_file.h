// The signed file: the file's data, then its signature, then a trailer holding
// the 1-based position where the signature starts (data length + 1). The usual
// trailer is a u32 little-endian; the older reader also knows a 1-byte trailer,
// taken when the u32 is negative or above kOldestFourByteLimit. Positions read
// from a file are checked against its size. Pure functions; thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zor40::signedfile {

inline constexpr size_t kTrailerBytes = 4;
inline constexpr size_t kShortTrailerBytes = 1;
inline constexpr int32_t kOldestFourByteLimit = 512;

struct Parts {
    std::string_view data;
    std::string_view signature;
};

// data + signature + trailer; nullopt when the data is too long for a u32 position.
std::optional<std::string> build(std::string_view data, std::string_view signature);
// The parts of a signed file; `fourByteOnly` reads the trailer always as a u32.
// nullopt when the trailer or its position does not fit the file.
std::optional<Parts> split(std::string_view file, bool fourByteOnly);

}  // namespace zor40::signedfile

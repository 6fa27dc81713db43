// The error every index operation throws for a damaged or unreadable bag, a bad
// argument or a failed read or write. The message names the file offset where it
// helps. The driver turns it into its failure result. Thread-safe (a value).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace rdd::cdx {

class CdxError : public std::runtime_error {
public:
    explicit CdxError(const std::string& what) : std::runtime_error(what) {}
};

// A damaged page: "index damaged at offset N: what".
[[noreturn]] void throwDamaged(uint64_t offset, const std::string& what);

}  // namespace rdd::cdx

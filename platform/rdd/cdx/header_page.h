// The 1024-byte header of the bag (offset 0) and of each tag: root page, free
// list and writer mark (bag header only), change count, key length, options,
// descending flag and the key and FOR expression texts. Pure functions;
// thread-safe.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/rdd/cdx/cdx_format.h"

namespace rdd::cdx {

// Which process has an update of the bag on its way to the file: its id and
// the low bits of its start time (both cut to 24 bits).
struct WriterMark {
    uint32_t pid = 0;
    uint32_t start = 0;
    bool operator==(const WriterMark&) const = default;
};

struct TagHeader {
    uint32_t root = layout::kNoPage;
    uint32_t freeList = 0;
    uint32_t changeCount = 0;
    uint16_t keyLength = 0;
    uint8_t options = layout::kTagOptions;
    bool descending = false;
    std::string keyExpression;
    std::string forExpression;
    std::optional<WriterMark> writer;

    bool unique() const { return options & layout::kOptUnique; }
    bool hasFor() const { return options & layout::kOptHasFor; }
};

// Decodes and checks a header read from `offset` (kHeaderSize bytes); throws
// CdxError when it is not a compact index header.
TagHeader decodeHeader(const uint8_t* bytes, uint32_t offset);
// Encodes into kHeaderSize bytes; the writer's private bytes hold the writer
// mark, or zeros.
void encodeHeader(const TagHeader& header, uint8_t* bytes);

}  // namespace rdd::cdx

// The 1024-byte header of the bag (offset 0) and of each tag: root page, free
// list (bag header only), change count, key length, options, descending flag
// and the key and FOR expression texts. Pure functions; thread-safe.
#pragma once
#include <cstdint>
#include <string>

#include "platform/rdd/cdx/cdx_format.h"

namespace rdd::cdx {

struct TagHeader {
    uint32_t root = layout::kNoPage;
    uint32_t freeList = 0;
    uint32_t changeCount = 0;
    uint16_t keyLength = 0;
    uint8_t options = layout::kTagOptions;
    bool descending = false;
    std::string keyExpression;
    std::string forExpression;

    bool unique() const { return options & layout::kOptUnique; }
    bool hasFor() const { return options & layout::kOptHasFor; }
};

// Decodes and checks a header read from `offset` (kHeaderSize bytes); throws
// CdxError when it is not a compact index header.
TagHeader decodeHeader(const uint8_t* bytes, uint32_t offset);
// Encodes into kHeaderSize bytes; the writer's private bytes are zero.
void encodeHeader(const TagHeader& header, uint8_t* bytes);

}  // namespace rdd::cdx

/*
 * Converts between the 1024-byte header image and TagHeader. decodeHeader reads the fixed fields
 * little-endian and takes a writer mark only when the private bytes carry kMarkSignature. It then
 * checks the compact bit, the key length range and the expression lengths before it slices the
 * expression pool. encodeHeader zeroes the whole image first, so every byte it does not set is
 * zero. Decoding trusts the key expression length at kHdrKeyExprLen; the copy at kHdrKeyExprLen2
 * is only written.
 */
#include "platform/rdd/cdx/header_page.h"

#include <cstring>

#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

using namespace layout;

namespace {

// The NUL-terminated text at `start` of the pool, within `length` bytes.
std::string poolText(const uint8_t* pool, uint32_t start, uint32_t length) {
    // The text stops at the first NUL within `length`, or takes all `length` bytes when there is
    // none. For example, "NAME", NUL with length 5 gives "NAME".
    const uint8_t* p = pool + start;
    const void* nul = std::memchr(p, 0, length);
    return std::string(reinterpret_cast<const char*>(p), nul ? size_t(static_cast<const uint8_t*>(nul) - p) : length);
}

}  // namespace

TagHeader decodeHeader(const uint8_t* bytes, uint32_t offset) {
    TagHeader h;
    h.root = getLe32(bytes + kHdrRoot);
    h.freeList = getLe32(bytes + kHdrFreeList);
    h.changeCount = getLe32(bytes + kHdrChangeCount);
    h.keyLength = getLe16(bytes + kHdrKeyLength);
    h.options = bytes[kHdrOptions];
    h.descending = getLe16(bytes + kHdrDescending) != 0;
    // This is read before the checks below, so a damaged header still reports nothing else.
    // Private bytes without our signature, such as another writer's, leave `writer` empty.
    if (getLe16(bytes + kMarkSignatureAt) == kMarkSignature)
        h.writer = WriterMark{getLe24(bytes + kMarkPidAt), getLe24(bytes + kMarkStartAt)};
    if (!(h.options & kOptCompact)) throwDamaged(offset, "not a compact index header");
    if (h.keyLength == 0 || h.keyLength > kMaxKeyLength)
        throwDamaged(offset, "key length " + std::to_string(h.keyLength) + " out of range");
    // Checking forLen against the room left, not keyLen + forLen, cannot wrap. The keyLen test
    // runs first, so the subtraction never underflows. For example, keyLen 300 and forLen 300 fail
    // because 300 > 212.
    uint32_t keyLen = getLe16(bytes + kHdrKeyExprLen), forLen = getLe16(bytes + kHdrForExprLen);
    if (keyLen > kHdrExprPoolSize || forLen > kHdrExprPoolSize - keyLen)
        throwDamaged(offset, "expression lengths exceed the header");
    const uint8_t* pool = bytes + kHdrExprPool;
    h.keyExpression = poolText(pool, 0, keyLen);
    // The FOR text starts just past the key expression's NUL, at byte keyLen of the pool.
    h.forExpression = poolText(pool, keyLen, forLen);
    return h;
}

void encodeHeader(const TagHeader& h, uint8_t* bytes) {
    // Both lengths count their NUL. A key expression of 11 characters and no FOR expression take
    // 12 + 1 = 13 of the 512 pool bytes.
    const size_t keyLen = h.keyExpression.size() + 1, forLen = h.forExpression.size() + 1;
    if (keyLen + forLen > kHdrExprPoolSize) throw CdxError("key and FOR expressions are too long for a tag header");
    // Zeroing supplies the NUL after each expression, the reserved field and zero private bytes
    // when there is no writer.
    std::memset(bytes, 0, kHeaderSize);
    putLe32(bytes + kHdrRoot, h.root);
    putLe32(bytes + kHdrFreeList, h.freeList);
    putLe32(bytes + kHdrChangeCount, h.changeCount);
    putLe16(bytes + kHdrKeyLength, h.keyLength);
    bytes[kHdrOptions] = h.options;
    bytes[kHdrSignature] = kSignature;
    if (h.writer) {
        putLe16(bytes + kMarkSignatureAt, kMarkSignature);
        putLe24(bytes + kMarkPidAt, h.writer->pid);
        putLe24(bytes + kMarkStartAt, h.writer->start);
    }
    putLe16(bytes + kHdrDescending, h.descending ? 1 : 0);
    putLe16(bytes + kHdrKeyExprLen2, uint16_t(keyLen));
    putLe16(bytes + kHdrForExprLen, uint16_t(forLen));
    putLe16(bytes + kHdrReserved508, 0);
    putLe16(bytes + kHdrKeyExprLen, uint16_t(keyLen));
    std::memcpy(bytes + kHdrExprPool, h.keyExpression.data(), h.keyExpression.size());
    std::memcpy(bytes + kHdrExprPool + keyLen, h.forExpression.data(), h.forExpression.size());
}

}  // namespace rdd::cdx

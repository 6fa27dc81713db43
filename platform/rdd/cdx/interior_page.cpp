/*
 * Edits and serializes interior nodes held in a Node. The keys sit in one flat vector of
 * keyLength-byte slots, in parallel with recs and children, so every edit touches all three at the
 * same index to keep them aligned. Entry i lives at byte 12 + i * (keyLength + 8) of the page,
 * with its record number and child offset big-endian after the key. Capacity bounds both
 * directions: decoding treats a count that cannot fit as damage, and encoding throws rather than
 * write past the page.
 */
#include "platform/rdd/cdx/interior_page.h"

#include <string>

#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

using namespace layout;

// Each entry takes the key plus 8 bytes out of 500. Key length 10 gives 500 / 18 = 27 entries; the
// longest key, 240, gives 500 / 248 = 2.
uint32_t interiorCapacity(uint16_t keyLength) { return kInteriorSpace / (keyLength + kInteriorEntryExtra); }

// `i` may equal count() to append. The key slot starts at byte i * keyLength of the flat vector.
void interiorInsert(Node& node, size_t i, const uint8_t* key, uint32_t rec, uint32_t child) {
    const uint16_t kl = node.keyLength;
    node.keys.insert(node.keys.begin() + ptrdiff_t(i * kl), key, key + kl);
    node.recs.insert(node.recs.begin() + ptrdiff_t(i), rec);
    node.children.insert(node.children.begin() + ptrdiff_t(i), child);
}

void interiorErase(Node& node, size_t i) {
    const uint16_t kl = node.keyLength;
    node.keys.erase(node.keys.begin() + ptrdiff_t(i * kl), node.keys.begin() + ptrdiff_t((i + 1) * kl));
    node.recs.erase(node.recs.begin() + ptrdiff_t(i));
    node.children.erase(node.children.begin() + ptrdiff_t(i));
}

// Replaces the key and record number of entry i in place; its child pointer stays as it is.
void interiorSetKey(Node& node, size_t i, const uint8_t* key, uint32_t rec) {
    std::memcpy(node.key(i), key, node.keyLength);
    node.recs[i] = rec;
}

// Entries [from, count) of all three vectors are appended after the entries `to` already has.
// `node` keeps [0, from).
void interiorMoveTail(Node& node, size_t from, Node& to) {
    const uint16_t kl = node.keyLength;
    to.keys.insert(to.keys.end(), node.keys.begin() + ptrdiff_t(from * kl), node.keys.end());
    to.recs.insert(to.recs.end(), node.recs.begin() + ptrdiff_t(from), node.recs.end());
    to.children.insert(to.children.end(), node.children.begin() + ptrdiff_t(from), node.children.end());
    node.keys.resize(from * kl);
    node.recs.resize(from);
    node.children.resize(from);
}

Node decodeInterior(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad) {
    Node node = decodeNodeHeader(page, offset, keyLength, pad);
    const uint32_t count = getLe16(page + kNodeKeyCount);
    // An interior node with no entries gives no child to descend to, so a zero count is treated as
    // damage.
    if (count == 0) throwDamaged(offset, "interior node without keys");
    if (count > interiorCapacity(keyLength))
        throwDamaged(offset, "interior key count " + std::to_string(count) + " does not fit the page");
    // Entries are fixed-size: the full key, 4 bytes of record number, then 4 bytes of child
    // offset.
    const uint32_t entrySize = keyLength + kInteriorEntryExtra;
    node.keys.resize(size_t(count) * keyLength);
    node.recs.resize(count);
    node.children.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = page + kInteriorEntries + i * entrySize;
        std::memcpy(node.key(i), e, keyLength);
        node.recs[i] = getBe32(e + keyLength);
        node.children[i] = getBe32(e + keyLength + 4);
    }
    return node;
}

void encodeInterior(const Node& node, uint8_t* page) {
    const uint16_t kl = node.keyLength;
    const uint32_t count = uint32_t(node.count());
    // An overfull node is an internal error rather than damage: the page has no room for these
    // entries.
    if (count > interiorCapacity(kl)) throw CdxError("internal: interior node overfull at " + std::to_string(node.offset));
    encodeNodeHeader(node, page);
    const uint32_t entrySize = kl + kInteriorEntryExtra;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = page + kInteriorEntries + i * entrySize;
        std::memcpy(e, node.key(i), kl);
        putBe32(e + kl, node.recs[i]);
        putBe32(e + kl + 4, node.children[i]);
    }
}

}  // namespace rdd::cdx

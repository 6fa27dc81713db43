/*
 * Compresses leaf nodes into the compact page layout and reads them back. It keeps two running
 * figures on a Node: packedKeyBytes, the key bytes left after dropping each shared prefix and pad
 * trail, and maxRec. Together they set the entry width and decide whether a leaf fits. A key's
 * stored size depends on its predecessor, so insert and erase adjust the figure for the entry at i
 * and for its successor, and leafMoveTail recounts both nodes. decodeLeaf checks bit widths,
 * masks, counts and free space against one another before it rebuilds any key. Encoding either
 * derives each key's counts or takes them from the caller.
 */
#include "platform/rdd/cdx/leaf_page.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_error.h"

namespace rdd::cdx {

using namespace layout;

// These are the bits needed to hold a count from 0 to keyLength. Key length 10 needs 4 bits, and
// 240 needs 8.
uint8_t leafCountBits(uint16_t keyLength) { return uint8_t(std::bit_width(unsigned(keyLength))); }

uint32_t leafEntryBytes(uint32_t maxRec, uint16_t keyLength) {
    // The record bits plus two count fields, rounded up to bytes, with at least 3. For example,
    // maxRec 100000 (17 bits) with key length 10 needs 17 + 8 = 25 bits, so 4 bytes.
    uint32_t bits = uint32_t(std::bit_width(maxRec)) + 2u * leafCountBits(keyLength);
    return std::max(kLeafMinEntryBytes, (bits + 7) / 8);
}

// Eight bytes at a time: keys are mostly padded names and dates.
uint32_t trailCount(const uint8_t* key, uint16_t keyLength, uint8_t pad) {
    // This repeats the pad byte in all eight lanes, so the XOR below is zero exactly where the
    // key's bytes are pad.
    const uint64_t pads = 0x0101010101010101ull * pad;
    uint32_t n = 0;
    while (n + 8 <= keyLength) {
        // A little-endian load makes the key's last byte the number's top byte. Leading zero bytes
        // of the XOR therefore count the pad bytes at the end. For "AB" and 8 blanks, bytes 2..9
        // all match and give n = 8; the byte loop then stops at 'B'.
        uint64_t diff = getLe64(key + keyLength - n - 8) ^ pads;
        if (diff) return n + uint32_t(std::countl_zero(diff) / 8);
        n += 8;
    }
    while (n < keyLength && key[keyLength - 1 - n] == pad) ++n;
    return n;
}

uint32_t sharedPrefix(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        // With a little-endian load, the first differing byte is the lowest nonzero byte of the
        // XOR, which trailing zeros count.
        uint64_t diff = getLe64(a + n) ^ getLe64(b + n);
        if (diff) return n + uint32_t(std::countr_zero(diff) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

uint32_t packedLength(const uint8_t* prev, const uint8_t* key, uint16_t keyLength, uint8_t pad) {
    uint32_t trail = trailCount(key, keyLength, pad);
    // The prefix is limited to the bytes before the trail, so dup + trail never exceeds the key
    // length. A first key (null prev) shares nothing. For example, "SMITH" after "SMYTH" at length
    // 10 has trail 5 and dup 2, so 3 bytes are stored.
    uint32_t dup = prev ? sharedPrefix(prev, key, keyLength - trail) : 0;
    return keyLength - trail - dup;
}

uint32_t leafUsedBytes(const Node& leaf) {
    // This sizes every entry by the current maxRec's width, which is the width writeLeaf uses.
    return uint32_t(leaf.count()) * leafEntryBytes(leaf.maxRec, leaf.keyLength) + leaf.packedKeyBytes;
}

namespace {

// Bytes entry i stores, given its predecessor in the page.
uint32_t packedAt(const Node& leaf, size_t i) {
    return packedLength(i ? leaf.key(i - 1) : nullptr, leaf.key(i), leaf.keyLength, leaf.pad);
}

}  // namespace

void leafInsert(Node& leaf, size_t i, const uint8_t* key, uint32_t rec) {
    const uint16_t kl = leaf.keyLength;
    // The entry now at i will get the new key as its predecessor, so its old packed length is
    // removed here and recounted after the insert.
    if (i < leaf.count()) leaf.packedKeyBytes -= packedAt(leaf, i);
    leaf.keys.insert(leaf.keys.begin() + ptrdiff_t(i * kl), key, key + kl);
    leaf.recs.insert(leaf.recs.begin() + ptrdiff_t(i), rec);
    leaf.packedKeyBytes += packedAt(leaf, i);
    if (i + 1 < leaf.count()) leaf.packedKeyBytes += packedAt(leaf, i + 1);
    leaf.maxRec = std::max(leaf.maxRec, rec);
}

void leafErase(Node& leaf, size_t i) {
    const uint16_t kl = leaf.keyLength;
    // Removes what entry i and its successor stored. After the erase, the successor moves to i and
    // is recounted against its new predecessor.
    leaf.packedKeyBytes -= packedAt(leaf, i);
    if (i + 1 < leaf.count()) leaf.packedKeyBytes -= packedAt(leaf, i + 1);
    uint32_t rec = leaf.recs[i];
    leaf.keys.erase(leaf.keys.begin() + ptrdiff_t(i * kl), leaf.keys.begin() + ptrdiff_t((i + 1) * kl));
    leaf.recs.erase(leaf.recs.begin() + ptrdiff_t(i));
    if (i < leaf.count()) leaf.packedKeyBytes += packedAt(leaf, i);
    // maxRec is rescanned only when the erased record was the maximum; an empty leaf goes back to
    // 0.
    if (rec == leaf.maxRec) leaf.maxRec = leaf.recs.empty() ? 0 : *std::max_element(leaf.recs.begin(), leaf.recs.end());
}

void leafMoveTail(Node& leaf, size_t from, Node& to) {
    const uint16_t kl = leaf.keyLength;
    to.keys.insert(to.keys.end(), leaf.keys.begin() + ptrdiff_t(from * kl), leaf.keys.end());
    to.recs.insert(to.recs.end(), leaf.recs.begin() + ptrdiff_t(from), leaf.recs.end());
    leaf.keys.resize(from * kl);
    leaf.recs.resize(from);
    // Both nodes are recounted: the first moved key loses its predecessor, and `to`'s old last key
    // becomes one.
    leafRecount(leaf);
    leafRecount(to);
}

void leafRecount(Node& leaf) {
    leaf.packedKeyBytes = 0;
    leaf.maxRec = 0;
    for (size_t i = 0; i < leaf.count(); ++i) {
        leaf.packedKeyBytes += packedAt(leaf, i);
        leaf.maxRec = std::max(leaf.maxRec, leaf.recs[i]);
    }
}

Node decodeLeaf(const uint8_t* page, uint32_t offset, uint16_t keyLength, uint8_t pad) {
    Node leaf = decodeNodeHeader(page, offset, keyLength, pad);
    const uint32_t count = getLe16(page + kNodeKeyCount);
    const uint32_t freeSpace = getLe16(page + kLeafFreeSpace);
    const uint32_t recMask = getLe32(page + kLeafRecMask);
    const uint8_t dupMask = page[kLeafDupMask], trailMask = page[kLeafTrailMask];
    const uint32_t recBits = page[kLeafRecBits], dupBits = page[kLeafDupBits], trailBits = page[kLeafTrailBits];
    const uint32_t entryBytes = page[kLeafEntryBytes];

    // An entry of up to 8 bytes fits the uint64_t used below, and the three fields must fit
    // together within it.
    if (entryBytes < 1 || entryBytes > kLeafMaxEntryBytes || recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > entryBytes * 8)
        throwDamaged(offset, "leaf bit widths out of range");
    // 32 bits are handled apart because shifting 1u by 32 is undefined.
    auto maskOf = [](uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
    if (recMask != maskOf(recBits) || dupMask != maskOf(dupBits) || trailMask != maskOf(trailBits))
        throwDamaged(offset, "leaf masks do not match their bit widths");
    // The entry table alone must fit before any key bytes are read.
    if (count * entryBytes > kLeafSpace)
        throwDamaged(offset, "leaf key count " + std::to_string(count) + " does not fit the page");

    leaf.keys.resize(size_t(count) * keyLength);
    leaf.recs.resize(count);
    // Keys are packed backwards from the page end. keyEnd falls by each key's stored bytes and
    // must never cross into the entry table.
    uint32_t keyEnd = kPageSize;  // the previous key's bytes start here
    const uint32_t tableEnd = kLeafEntries + count * entryBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        const uint8_t* e = page + kLeafEntries + i * entryBytes;
        for (uint32_t b = 0; b < entryBytes; ++b) bits |= uint64_t(e[b]) << (8 * b);
        uint32_t rec = uint32_t(bits & recMask);
        uint32_t dup = uint32_t((bits >> recBits) & dupMask);
        uint32_t trail = uint32_t((bits >> (recBits + dupBits)) & trailMask);
        // The first entry has no predecessor to share a prefix with, so a nonzero dup there is
        // damage.
        if (dup + trail > keyLength || (i == 0 && dup != 0))
            throwDamaged(offset, "leaf entry " + std::to_string(i) + " has bad duplicate or trailing counts");
        uint32_t stored = keyLength - dup - trail;
        if (keyEnd < tableEnd + stored)
            throwDamaged(offset, "leaf key count " + std::to_string(count) + " does not match its key bytes");
        keyEnd -= stored;
        uint8_t* k = leaf.key(i);
        // The key is rebuilt from the previous decoded key's prefix, then its stored bytes, then
        // the pad for the trail.
        if (dup) std::memcpy(k, leaf.key(i - 1), dup);
        std::memcpy(k + dup, page + keyEnd, stored);
        std::memset(k + dup + stored, pad, trail);
        leaf.recs[i] = rec;
        leaf.packedKeyBytes += stored;
        leaf.maxRec = std::max(leaf.maxRec, rec);
    }
    // The gap left between table and keys must equal the free-space field the page records.
    if (keyEnd - tableEnd != freeSpace)
        throwDamaged(offset, "leaf key count " + std::to_string(count) + " does not match its free space");
    return leaf;
}

namespace {

// Writes the leaf with each key's counts as `counts(i, dup, trail)` gives them.
template <class Counts>
void writeLeaf(const Node& leaf, uint8_t* page, const Counts& counts) {
    const uint16_t kl = leaf.keyLength;
    const uint8_t countBits = leafCountBits(kl);
    const uint32_t entryBytes = leafEntryBytes(leaf.maxRec, kl);
    // Record bits get all the entry bits left after the two count fields, capped at 32. With key
    // length 10 and 4-byte entries, that is 32 - 8 = 24.
    const uint32_t recBits = std::min<uint32_t>(32, entryBytes * 8 - 2u * countBits);
    const uint32_t count = uint32_t(leaf.count());
    // `used` relies on packedKeyBytes, not on the counts the callback gives, so the two must agree
    // for this overflow check to hold.
    const uint32_t used = count * entryBytes + leaf.packedKeyBytes;
    if (used > kLeafSpace) throw CdxError("internal: leaf overfull at offset " + std::to_string(leaf.offset));

    encodeNodeHeader(leaf, page);
    putLe16(page + kLeafFreeSpace, uint16_t(kLeafSpace - used));
    putLe32(page + kLeafRecMask, recBits >= 32 ? 0xFFFFFFFFu : (1u << recBits) - 1);
    // Dup and trail share one width, countBits, for both mask and bit count.
    page[kLeafDupMask] = uint8_t((1u << countBits) - 1);
    page[kLeafTrailMask] = uint8_t((1u << countBits) - 1);
    page[kLeafRecBits] = uint8_t(recBits);
    page[kLeafDupBits] = countBits;
    page[kLeafTrailBits] = countBits;
    page[kLeafEntryBytes] = uint8_t(entryBytes);

    uint32_t keyEnd = kPageSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* k = leaf.key(i);
        uint32_t dup, trail;
        counts(i, dup, trail);
        uint32_t stored = kl - dup - trail;
        keyEnd -= stored;
        std::memcpy(page + keyEnd, k + dup, stored);
        // Fields go in with the record number lowest, then dup, then trail, and are written
        // little-endian over entryBytes bytes.
        uint64_t bits = uint64_t(leaf.recs[i]) | (uint64_t(dup) << recBits) |
                        (uint64_t(trail) << (recBits + countBits));
        uint8_t* e = page + kLeafEntries + i * entryBytes;
        for (uint32_t b = 0; b < entryBytes; ++b) e[b] = uint8_t(bits >> (8 * b));
    }
}

}  // namespace

void encodeLeaf(const Node& leaf, uint8_t* page) {
    const uint16_t kl = leaf.keyLength;
    writeLeaf(leaf, page, [&](size_t i, uint32_t& dup, uint32_t& trail) {
        // These counts are computed the way packedLength does, so they match packedKeyBytes.
        trail = trailCount(leaf.key(i), kl, leaf.pad);
        dup = i ? sharedPrefix(leaf.key(i - 1), leaf.key(i), kl - trail) : 0;
    });
}

// The caller gives each key's dup and trail count, one byte per key at index i.
void encodeLeaf(const Node& leaf, const uint8_t* dups, const uint8_t* trails, uint8_t* page) {
    writeLeaf(leaf, page, [&](size_t i, uint32_t& dup, uint32_t& trail) {
        dup = dups[i];
        trail = trails[i];
    });
}

}  // namespace rdd::cdx

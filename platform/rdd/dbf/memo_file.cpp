/*
 * Reads and writes memo values in FPT files and in dBase III and IV DBT files, with the format
 * taken from the table's version byte on each call. readMemoHeader must run first, because reads
 * and writes need the block size it stores in the area. A new memo is laid out in whole blocks by
 * memoBlocks and appended, under the allocation lock, after both the header's next-free block and
 * the file's end. The header pointer is advanced only after the data is written. readMemo reads
 * either a length-prefixed memo or bytes up to the 0x1A end mark, checking every length against
 * the file size. createMemoFile writes FPT headers only, and resetMemoFile cuts the file back to
 * its header blocks.
 */
#include "platform/rdd/dbf/memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/dbf/dbt_format.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/fpt_format.h"

namespace rdd {
namespace {


// Stores the reason only when the caller asked for one and always answers false, so callers can
// write `return fail(...)` or `ok || fail(...)`.
bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

MemoFormat formatOf(const WorkArea* a) { return memoFormatOf(a->abHeader[dbf::kVersion]); }

// The next free block in the header: big-endian in FPT files, little-endian in DBT files.
uint32_t nextFreeOf(MemoFormat format, const uint8_t* head) {
    // The pointer sits at byte 0 in every format; anything not FPT, dBase III or IV alike, is
    // little-endian.
    return format == MemoFormat::Fpt ? cdx::getBe32(head) : cdx::getLe32(head);
}
void putNextFree(MemoFormat format, uint8_t* head, uint32_t block) {
    if (format == MemoFormat::Fpt)
        cdx::putBe32(head, block);
    else
        cdx::putLe32(head, block);
}

// The 512-byte header rounded up to whole blocks: 8 blocks of 64, 6 blocks of 100 (600 bytes), or
// 1 block of 1024.
uint32_t headerBlocks(uint32_t blockSize) { return (fpt::kHeaderSize + blockSize - 1) / blockSize; }

// Holds the allocation lock while blocks are taken from the end of a shared file.
class AllocLock {
public:
    // On an exclusive table no lock is taken and ok() is true. The destructor unlocks only what it
    // got, so every early return in writeMemo after construction releases the lock.
    explicit AllocLock(WorkArea* a) : a_(a) {
        if (a_->fShared) held_ = os::lockRegion(a_->hMemo, fpt::kAllocLockOffset, 1, fpt::kAllocLockWaitMs);
    }
    ~AllocLock() {
        if (held_) os::FFUnLock(a_->hMemo, fpt::kAllocLockOffset, 1);
    }
    bool ok() const { return !a_->fShared || held_; }

private:
    WorkArea* a_;
    bool held_ = false;
};

// dBase IV's block size: at byte 20, or at byte 4 where some writers put it;
// 512 when neither holds a size to believe.
uint32_t dbase4BlockSize(const uint8_t* head) {
    // The 16-bit little-endian size is tried first, then the 32-bit one. A value outside the dbt
    // bounds falls through to dBase III's fixed size.
    auto believable = [](uint32_t size) { return size >= dbt::kMinBlockSize && size <= dbt::kMaxBlockSize; };
    uint32_t size = uint32_t(head[dbt::kBlockSize]) | uint32_t(head[dbt::kBlockSize + 1]) << 8;
    if (believable(size)) return size;
    size = cdx::getLe32(head + dbt::kOldBlockSize);
    return believable(size) ? size : dbt::kDbase3BlockSize;
}

// A memo without a length: its bytes up to the first 0x1A, or to the end of the file.
bool readToEndMark(WorkArea* a, uint64_t offset, uint64_t size, std::string& out, std::string* why) {
    // Works in 4096-byte chunks: with the mark 5000 bytes in, the first chunk is appended whole
    // and 904 bytes of the second. A short read fails rather than returning a partial memo.
    constexpr size_t kChunk = 4096;
    char chunk[kChunk];
    while (offset < size) {
        size_t want = size_t(std::min<uint64_t>(kChunk, size - offset));
        if (os::FReadAt(a->hMemo, int64_t(offset), chunk, want) != want) return fail(why, "memo read failed");
        const char* end = static_cast<const char*>(std::memchr(chunk, dbt::kEndOfMemo, want));
        out.append(chunk, end ? size_t(end - chunk) : want);
        if (end) break;
        offset += want;
    }
    return true;
}

// The bytes of a new memo, in whole blocks.
std::vector<uint8_t> memoBlocks(MemoFormat format, std::string_view data, bool binary, uint32_t bs) {
    // FPT prefixes an 8-byte type and length, dBase IV its mark and a length that counts the
    // prefix, and dBase III adds only trailing end marks. The total is rounded up to whole blocks
    // and zero-padded: 100 FPT bytes with 64-byte blocks make 108, stored in 128 bytes (2 blocks).
    uint64_t head = format == MemoFormat::Fpt ? fpt::kMemoData : format == MemoFormat::Dbase4 ? dbt::kMemoData : 0;
    uint64_t tail = format == MemoFormat::Dbase3 ? dbt::kEndLength : 0;
    uint64_t total = head + data.size() + tail;
    std::vector<uint8_t> bytes(size_t((total + bs - 1) / bs * bs), 0);
    switch (format) {
        case MemoFormat::Fpt:
            cdx::putBe32(bytes.data() + fpt::kMemoType, binary ? fpt::kTypePicture : fpt::kTypeText);
            cdx::putBe32(bytes.data() + fpt::kMemoLength, uint32_t(data.size()));
            break;
        case MemoFormat::Dbase4:
            std::memcpy(bytes.data(), dbt::kMark, sizeof dbt::kMark);
            cdx::putLe32(bytes.data() + dbt::kMemoLength, uint32_t(head + data.size()));
            break;
        case MemoFormat::Dbase3:
            std::memset(bytes.data() + data.size(), dbt::kEndOfMemo, dbt::kEndLength);
            break;
    }
    std::memcpy(bytes.data() + head, data.data(), data.size());
    return bytes;
}

}  // namespace

// Every other version, the plain and FPT versions included, maps to FPT.
MemoFormat memoFormatOf(uint8_t version) {
    switch (version) {
        case dbf::kVersionDbase3Memo: return MemoFormat::Dbase3;
        case dbf::kVersionDbase4Memo:
        case dbf::kVersionDbase4SqlMemo: return MemoFormat::Dbase4;
        default: return MemoFormat::Fpt;
    }
}

std::string_view memoExtension(MemoFormat format) { return format == MemoFormat::Fpt ? ".FPT" : ".DBT"; }

bool createMemoFile(std::string_view path, uint32_t blockSize, std::string* why) {
    int h = os::FCreate(path);
    if (h == os::F_ERROR) return fail(why, "cannot create the memo file");
    std::vector<uint8_t> header(fpt::kHeaderSize, 0);
    cdx::putBe32(header.data() + fpt::kNextFree, headerBlocks(blockSize));
    header[fpt::kBlockSize] = uint8_t(blockSize >> 8);
    header[fpt::kBlockSize + 1] = uint8_t(blockSize);
    bool ok = os::FWriteAt(h, 0, header.data(), header.size()) == header.size();
    os::FClose(h);
    return ok || fail(why, "cannot write the memo file header");
}

bool readMemoHeader(WorkArea* a, std::string* why) {
    uint8_t head[dbt::kBlockSize + 2];
    const MemoFormat format = formatOf(a);
    // The buffer is sized to reach dBase IV's 16-bit size field; FPT needs only 8 bytes (next
    // free, then the big-endian size at 6 and 7).
    const size_t need = format == MemoFormat::Fpt ? 8 : sizeof head;
    if (os::FReadAt(a->hMemo, 0, head, need) != need) return fail(why, "memo file header truncated");
    uint32_t blockSize = format == MemoFormat::Fpt      ? uint32_t(head[fpt::kBlockSize]) << 8 | head[fpt::kBlockSize + 1]
                         : format == MemoFormat::Dbase4 ? dbase4BlockSize(head)
                                                        : dbt::kDbase3BlockSize;
    if (blockSize == 0) return fail(why, "memo file block size is 0");
    a->uiMemoBlockSize = blockSize;
    // Every format is treated as having a 512-byte header.
    a->uiMemoHeaderLen = fpt::kHeaderSize;
    return true;
}

bool readMemo(WorkArea* a, uint32_t block, std::string& out, std::string* why) {
    out.clear();
    if (block == 0) return true;
    if (a->hMemo <= 0 || a->uiMemoBlockSize == 0) return fail(why, "no memo file");
    const MemoFormat format = formatOf(a);
    // Block numbers count from the file start: block 8 with 64-byte blocks is offset 512, the
    // first after the header. Fewer than 8 head bytes are read near the file end.
    uint64_t offset = uint64_t(block) * a->uiMemoBlockSize;
    int64_t size = os::FSize(a->hMemo);
    if (size < 0 || offset >= uint64_t(size)) return fail(why, "memo block past the end of the memo file");
    uint8_t head[fpt::kMemoData] = {};
    size_t headBytes = size_t(std::min<uint64_t>(sizeof head, uint64_t(size) - offset));
    if (os::FReadAt(a->hMemo, int64_t(offset), head, headBytes) != headBytes) return fail(why, "memo read failed");
    // A dBase IV block without its mark holds a memo as dBase III writes it.
    const bool marked = headBytes == sizeof head && std::memcmp(head, dbt::kMark, sizeof dbt::kMark) == 0;
    // dBase III memos, and unmarked dBase IV blocks, have no length and run to the end mark.
    if (format == MemoFormat::Dbase3 || (format == MemoFormat::Dbase4 && !marked))
        return readToEndMark(a, offset, uint64_t(size), out, why);
    if (headBytes != sizeof head) return fail(why, "memo block past the end of the memo file");
    uint32_t length =
        format == MemoFormat::Fpt ? cdx::getBe32(head + fpt::kMemoLength) : cdx::getLe32(head + dbt::kMemoLength);
    // The stored dBase IV length includes its prefix, so the prefix is subtracted, with 0 as the
    // floor.
    if (format == MemoFormat::Dbase4) length = length > dbt::kMemoData ? length - dbt::kMemoData : 0;
    // The claimed length must fit between the prefix and the end of the file before the string is
    // sized.
    if (uint64_t(length) > uint64_t(size) - offset - fpt::kMemoData) return fail(why, "memo length past the end of the memo file");
    out.resize(length);
    if (length && os::FReadAt(a->hMemo, int64_t(offset + fpt::kMemoData), out.data(), length) != length)
        return fail(why, "memo read failed");
    return true;
}

// *block is 0 on every failure and for an empty value.
bool writeMemo(WorkArea* a, std::string_view data, bool binary, uint32_t* block, std::string* why) {
    *block = 0;
    if (data.empty()) return true;
    if (a->hMemo <= 0 || a->uiMemoBlockSize == 0) return fail(why, "no memo file");
    const MemoFormat format = formatOf(a);
    if (format == MemoFormat::Dbase3 && data.find(char(dbt::kEndOfMemo)) != std::string_view::npos)
        return fail(why, "a dBase III memo cannot hold the byte 0x1A");
    // Keeps the 8-byte prefix plus the data within the 32-bit length field.
    if (data.size() > 0xFFFFFFFFull - fpt::kMemoData) return fail(why, "memo too long");
    const uint32_t bs = a->uiMemoBlockSize;
    std::vector<uint8_t> bytes = memoBlocks(format, data, binary, bs);
    const uint64_t blocksNeeded = bytes.size() / bs;

    // Never over the blocks of the value replaced: the record on disk names
    // them until it is written itself, and a process that ends before then
    // must leave the old memo with the old record.
    AllocLock lock(a);
    if (!lock.ok()) return fail(why, "memo file allocation lock refused");
    uint8_t head[4];
    if (os::FReadAt(a->hMemo, 0, head, 4) != 4) return fail(why, "memo file header truncated");
    uint64_t next = nextFreeOf(format, head);
    const int64_t size = os::FSize(a->hMemo);
    // A next-free pointer behind the data would overwrite memos: start after them.
    uint64_t endBlock = size > 0 ? (uint64_t(size) + bs - 1) / bs : 0;
    // Start at the latest of next free, the file's end and the header's end. With 64-byte blocks,
    // a 1000-byte file and next free 12, endBlock is 16 and the memo goes at byte 1024.
    if (next < endBlock) next = endBlock;
    if (next < headerBlocks(bs)) next = headerBlocks(bs);
    // Block numbers must stay within 32 bits after the allocation.
    if (next + blocksNeeded > 0xFFFFFFFFull) return fail(why, "memo file full");
    if (os::FWriteAt(a->hMemo, int64_t(next * bs), bytes.data(), bytes.size()) != bytes.size())
        return fail(why, "memo write failed");
    // The pointer is written after the data. If a process ends between the two, the pointer lags,
    // but the next write still starts past the file's end.
    putNextFree(format, head, uint32_t(next + blocksNeeded));
    if (os::FWriteAt(a->hMemo, 0, head, 4) != 4) return fail(why, "memo header write failed");
    *block = uint32_t(next);
    return true;
}

bool resetMemoFile(WorkArea* a, std::string* why) {
    // No open memo file means nothing to empty. An unread block size falls back to 64, giving a
    // 512-byte file whose next free block is 8.
    if (a->hMemo <= 0) return true;
    uint32_t bs = a->uiMemoBlockSize ? a->uiMemoBlockSize : fpt::kDefaultBlockSize;
    uint32_t first = headerBlocks(bs);
    if (os::FChSize(a->hMemo, int64_t(uint64_t(first) * bs)) < 0) return fail(why, "memo truncate failed");
    uint8_t head[4];
    putNextFree(formatOf(a), head, first);
    return os::FWriteAt(a->hMemo, 0, head, 4) == 4 || fail(why, "memo header write failed");
}

}  // namespace rdd

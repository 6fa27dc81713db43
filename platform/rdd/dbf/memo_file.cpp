#include "platform/rdd/dbf/memo_file.h"

#include <cstring>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/dbf/fpt_format.h"

namespace rdd {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

uint32_t headerBlocks(uint32_t blockSize) { return (fpt::kHeaderSize + blockSize - 1) / blockSize; }

// Holds the allocation lock while blocks are taken from the end of a shared file.
class AllocLock {
public:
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

}  // namespace

bool createMemoFile(std::string_view path, uint32_t blockSize, std::string* why) {
    int h = os::FCreate(path);
    if (h == os::F_ERROR) return fail(why, "cannot create the memo file");
    std::vector<uint8_t> header(fpt::kHeaderSize, 0);
    putBe32(header.data() + fpt::kNextFree, headerBlocks(blockSize));
    header[fpt::kBlockSize] = uint8_t(blockSize >> 8);
    header[fpt::kBlockSize + 1] = uint8_t(blockSize);
    bool ok = os::FWriteAt(h, 0, header.data(), header.size()) == header.size();
    os::FClose(h);
    return ok || fail(why, "cannot write the memo file header");
}

bool readMemoHeader(WorkArea* a, std::string* why) {
    uint8_t head[8];
    if (os::FReadAt(a->hMemo, 0, head, sizeof head) != sizeof head) return fail(why, "memo file header truncated");
    uint32_t blockSize = uint32_t(head[fpt::kBlockSize]) << 8 | head[fpt::kBlockSize + 1];
    if (blockSize == 0) return fail(why, "memo file block size is 0");
    a->uiMemoBlockSize = blockSize;
    a->uiMemoHeaderLen = fpt::kHeaderSize;
    return true;
}

bool readMemo(WorkArea* a, uint32_t block, std::string& out, std::string* why) {
    out.clear();
    if (block == 0) return true;
    if (a->hMemo <= 0 || a->uiMemoBlockSize == 0) return fail(why, "no memo file");
    uint64_t offset = uint64_t(block) * a->uiMemoBlockSize;
    int64_t size = os::FSize(a->hMemo);
    if (size < 0 || offset + fpt::kMemoData > uint64_t(size)) return fail(why, "memo block past the end of the memo file");
    uint8_t head[fpt::kMemoData];
    if (os::FReadAt(a->hMemo, int64_t(offset), head, sizeof head) != sizeof head) return fail(why, "memo read failed");
    uint32_t length = be32(head + fpt::kMemoLength);
    if (uint64_t(length) > uint64_t(size) - offset - fpt::kMemoData) return fail(why, "memo length past the end of the memo file");
    out.resize(length);
    if (length && os::FReadAt(a->hMemo, int64_t(offset + fpt::kMemoData), out.data(), length) != length)
        return fail(why, "memo read failed");
    return true;
}

bool writeMemo(WorkArea* a, std::string_view data, bool binary, uint32_t* block, std::string* why) {
    *block = 0;
    if (data.empty()) return true;
    if (a->hMemo <= 0 || a->uiMemoBlockSize == 0) return fail(why, "no memo file");
    const uint32_t bs = a->uiMemoBlockSize;
    uint64_t total = uint64_t(fpt::kMemoData) + data.size();
    uint64_t blocksNeeded = (total + bs - 1) / bs;
    std::vector<uint8_t> bytes(size_t(blocksNeeded * bs), 0);
    putBe32(bytes.data() + fpt::kMemoType, binary ? fpt::kTypePicture : fpt::kTypeText);
    putBe32(bytes.data() + fpt::kMemoLength, uint32_t(data.size()));
    std::memcpy(bytes.data() + fpt::kMemoData, data.data(), data.size());

    // Never over the blocks of the value replaced: the record on disk names
    // them until it is written itself, and a process that ends before then
    // must leave the old memo with the old record.
    AllocLock lock(a);
    if (!lock.ok()) return fail(why, "memo file allocation lock refused");
    uint8_t head[4];
    if (os::FReadAt(a->hMemo, 0, head, 4) != 4) return fail(why, "memo file header truncated");
    uint64_t next = be32(head);
    const int64_t size = os::FSize(a->hMemo);
    // A next-free pointer behind the data would overwrite memos: start after them.
    uint64_t endBlock = size > 0 ? (uint64_t(size) + bs - 1) / bs : 0;
    if (next < endBlock) next = endBlock;
    if (next < headerBlocks(bs)) next = headerBlocks(bs);
    if (next + blocksNeeded > 0xFFFFFFFFull) return fail(why, "memo file full");
    if (os::FWriteAt(a->hMemo, int64_t(next * bs), bytes.data(), bytes.size()) != bytes.size())
        return fail(why, "memo write failed");
    putBe32(head, uint32_t(next + blocksNeeded));
    if (os::FWriteAt(a->hMemo, 0, head, 4) != 4) return fail(why, "memo header write failed");
    *block = uint32_t(next);
    return true;
}

bool resetMemoFile(WorkArea* a, std::string* why) {
    if (a->hMemo <= 0) return true;
    uint32_t bs = a->uiMemoBlockSize ? a->uiMemoBlockSize : fpt::kDefaultBlockSize;
    uint32_t first = headerBlocks(bs);
    if (os::FChSize(a->hMemo, int64_t(uint64_t(first) * bs)) < 0) return fail(why, "memo truncate failed");
    uint8_t head[4];
    putBe32(head, first);
    return os::FWriteAt(a->hMemo, 0, head, 4) == 4 || fail(why, "memo header write failed");
}

}  // namespace rdd

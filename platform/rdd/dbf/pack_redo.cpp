#include "platform/rdd/dbf/pack_redo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/region_lock.h"

namespace rdd::dbf {
namespace {

constexpr char kMagic[8] = {'D', 'B', 'F', 'P', 'A', 'C', 'K', '1'};
constexpr size_t kTrailerSize = 16;
constexpr size_t kCopyChunk = 1 << 20;

// The image's length when the file ends with a trailer that names it.
bool imageLength(int h, uint64_t& length) {
    const int64_t size = os::FSize(h);
    if (size < int64_t(kTrailerSize)) return false;
    uint8_t t[kTrailerSize];
    if (os::FReadAt(h, size - int64_t(kTrailerSize), t, kTrailerSize) != kTrailerSize) return false;
    if (std::memcmp(t, kMagic, sizeof kMagic) != 0) return false;
    length = 0;
    for (int i = 7; i >= 0; --i) length = length << 8 | t[8 + i];
    return length == uint64_t(size) - kTrailerSize;
}

bool copyImage(int from, int to, uint64_t length) {
    std::vector<uint8_t> buffer(std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(length, 1)));
    for (uint64_t at = 0; at < length;) {
        const size_t n = size_t(std::min<uint64_t>(buffer.size(), length - at));
        if (os::FReadAt(from, int64_t(at), buffer.data(), n) != n) return false;
        if (os::FWriteAt(to, int64_t(at), buffer.data(), n) != n) return false;
        at += n;
    }
    return os::FChSize(to, int64_t(length)) >= 0;
}

// How long an open waits for another process to finish with a redo file.
constexpr uint32_t kRedoWaitMs = 30000;

}  // namespace

std::string packRedoPath(std::string_view tablePath) { return std::string(tablePath) + ".pack"; }

PackRedo::PackRedo(std::string path) : path_(std::move(path)) {
    const int h = os::FCreate(path_);
    if (h == os::F_ERROR) return;
    if (!os::FFLock(h, 0, 1)) {
        os::FClose(h);
        return;
    }
    handle_ = h;
}

PackRedo::~PackRedo() {
    if (handle_ <= 0) return;
    os::FClose(handle_);
    // Without its trailer it never reached the table: nothing to finish.
    if (!finished_) os::FErase(path_);
}

bool PackRedo::write(uint64_t at, const void* bytes, size_t n) {
    return ok() && os::FWriteAt(handle_, int64_t(at), bytes, n) == n;
}

bool PackRedo::finish(uint64_t imageLength) {
    uint8_t t[kTrailerSize];
    std::memcpy(t, kMagic, sizeof kMagic);
    for (int i = 0; i < 8; ++i) t[8 + i] = uint8_t(imageLength >> (8 * i));
    imageLength_ = imageLength;
    finished_ = ok() && os::FChSize(handle_, int64_t(imageLength)) >= 0 && write(imageLength, t, sizeof t);
    return finished_;
}

bool PackRedo::applyTo(int tableHandle) { return ok() && copyImage(handle_, tableHandle, imageLength_); }

void PackRedo::erase() {
    // Emptied while the lock is held: whoever waits for the lock and finds the
    // file still there has nothing to write over the table.
    if (handle_ > 0) {
        os::FChSize(handle_, 0);
        os::FClose(handle_);
    }
    handle_ = 0;
    os::FErase(path_);
}

bool finishInterruptedPack(const std::string& tablePath, int tableHandle, bool readOnly) {
    const std::string path = packRedoPath(tablePath);
    if (!os::fileExists(path)) return true;
    const int h = os::FOpen(path, os::FO_READWRITE | os::FO_SHARED);
    if (h == os::F_ERROR) return true;
    // A pack that still runs holds it, or another open that finishes it: the
    // table is read once they are done. A pack that outlasts the wait is
    // left to run.
    if (!os::lockRegion(h, 0, 1, kRedoWaitMs)) {
        os::FClose(h);
        return true;
    }
    // Whoever held it and finished emptied it before letting go: the table may
    // have changed since, and nothing is left to write over it.
    uint64_t length = 0;
    bool ok = true;
    if (imageLength(h, length)) {
        int target = tableHandle;
        if (readOnly) target = os::FOpen(tablePath, os::FO_READWRITE | os::FO_SHARED);
        ok = target != os::F_ERROR && copyImage(h, target, length);
        if (readOnly && target != os::F_ERROR) os::FClose(target);
    }
    if (ok) os::FChSize(h, 0);
    os::FClose(h);
    if (ok) os::FErase(path);
    return ok;
}

}  // namespace rdd::dbf

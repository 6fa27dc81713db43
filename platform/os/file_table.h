// Internal to platform/os: the table behind the integer file handles, shared by
// the file functions, the region locks and the share-mode checks.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os {

class ReadMapping;

struct LockedRegion {
    uint64_t offset;
    uint64_t length;
};

struct OpenFile {
    int fd = -1;
    int access = 0;          // FO_READ, FO_WRITE or FO_READWRITE
    bool fdWritable = false; // the descriptor was opened for writing (write locks possible)
    bool fdReadable = false;
    std::string path;        // the POSIX path
    uint64_t device = 0, inode = 0;  // which file: the waiters for its regions
    // The inode's generation, asked once (-1 until then): it stays while the file is open.
    std::atomic<int64_t> generation{-1};
    std::mutex regionsMu;
    std::vector<LockedRegion> regions;  // region locks this handle holds
    // Positional reads from the process's mapping of the file (FMapReads):
    // the one there is, or one made once the handle has read often enough.
    std::atomic<bool> mapReads{false};
    std::atomic<uint32_t> readsBeforeMapping{0};
    std::atomic<ReadMapping*> mapping{nullptr};
    std::mutex mappingMu;
    bool mappingMade = false;
    std::shared_ptr<ReadMapping> mappingOwner;
    ~OpenFile();
};

// Regions of a file that a handle of this process no longer holds (unlocked,
// or the handle closed): wakes the first thread of the process waiting in
// lockRegion for each of them (region_lock.cpp).
void regionsReleased(uint64_t device, uint64_t inode, const std::vector<LockedRegion>& released);
// The same for one region: no list to make when nothing waits (every unlock).
void regionReleased(uint64_t device, uint64_t inode, uint64_t offset, uint64_t length);

// The open file of a handle, or null (FError is then set to FERR_INVALID_HANDLE).
std::shared_ptr<OpenFile> findOpenFile(int handle);

}  // namespace os

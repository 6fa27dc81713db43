// Record-number pipes: small sorted maps from an unsigned 32-bit key to a
// value with two link values (next and previous), each one block of static
// memory: a header (capacity `Length`, entries in use `Last`, the address of
// the first entry) and `Length` entries of 16 bytes, sorted by key (unsigned),
// with at least one zero entry kept free behind those in use. A work area's
// two pipes form its skip cache (skip_cache.h). PipeSet may move a pipe to a
// larger block: holders keep the pipe it returns. The heap helpers beside them
// wrap the runtime's static memory. Not synchronised: a pipe belongs to one
// work area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorcdx {

struct PipeEntry {
    uint32_t key;
    uint32_t value;
    uint32_t next;
    uint32_t previous;
};
static_assert(sizeof(PipeEntry) == 16);

struct Pipe {
    uint32_t Length;     // capacity in entries
    uint32_t Last;       // entries in use
    PipeEntry* first;    // the entries, right behind this header
    PipeEntry* entries() { return reinterpret_cast<PipeEntry*>(this + 1); }
};

inline constexpr uintptr_t kFreedPattern = 0xFEEEFEEE;
inline constexpr uint32_t kAreaPipeCapacity = 50;

// A new empty pipe of capacity n, or null.
Pipe* PipeAlloc(uint32_t n);
// Stores the entry (an existing key keeps a link given as 0); answers the pipe
// to use from now on (a grown pipe replaces the old one, which is freed).
Pipe* PipeSet(Pipe* pipe, uint32_t key, uint32_t value, uint32_t next, uint32_t previous);
// Stores `count` entries as PipeSet would store them one after the other
// (same entries, links kept, capacity), in one pass over the pipe: a block of
// records brings many keys at once, and putting them in one by one would move
// the entries behind each of them every time. Answers the pipe to use.
Pipe* PipeSetMany(Pipe* pipe, const PipeEntry* entries, size_t count);
// PipeSetMany's working space, kept by a caller that merges block after
// block: then a block is merged without allocating.
struct PipeMergeScratch {
    struct Change {
        PipeEntry entry;
        bool present;      // the key is in the pipe already
        size_t firstCall;  // index of its first call
        size_t at;         // its entry in the pipe, or where it goes
    };
    std::vector<uint32_t> order;
    std::vector<Change> changes;
    std::vector<bool> inserts;
};
Pipe* PipeSetMany(Pipe* pipe, const PipeEntry* entries, size_t count, PipeMergeScratch& scratch);
// The value of the key, 0 when it is not present.
uint32_t PipeGet(Pipe* pipe, uint32_t key);
// The key's entry (found TRUE) or its insertion place (found FALSE); null for a bad pipe.
PipeEntry* PipeSeek(Pipe* pipe, uint32_t key, bool& found);
// PipeSeek that looks first at entry `near` and the one after it (an index an
// earlier search gave): a walk along neighbouring keys, or the keys of one
// block, costs a comparison or two instead of a whole search. `near` gets the
// index found.
PipeEntry* PipeSeekNear(Pipe* pipe, uint32_t key, bool& found, uint32_t& near);
// TRUE when the key was present and has been removed.
bool PipeDel(Pipe* pipe, uint32_t key);
// Empties the pipe where it lies, keeping its capacity (its entries zeroed).
void PipeEmpty(Pipe* pipe);
// Frees the pipe; answers null.
Pipe* PipeFree(Pipe* pipe);
// Traces the pipe; answers its entries.
PipeEntry* DumpPipe(Pipe* pipe);

// The runtime's static memory.
void* HMemAlloc(size_t size);
void* HMemFree(void* p);
void* HMemRealloc(void* p, size_t size);

}  // namespace zorcdx

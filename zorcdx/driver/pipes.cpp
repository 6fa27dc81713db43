#include "zorcdx/driver/pipes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/memory.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

std::string pipeNum(uint32_t v) { return std::to_string(v); }

constexpr size_t kInsertionSortUpTo = 64;


bool freedOrNull(Pipe* pipe, const char* what) {
    if (reinterpret_cast<uintptr_t>(pipe->first) == kFreedPattern) {
        XQOut(std::string(what) + " p = 0xFEEEFEEE ");
        return true;
    }
    if (!pipe->first) {
        XQOut(std::string(what) + " p = null ");
        return true;
    }
    return false;
}

}  // namespace

void* HMemAlloc(size_t size) { return rt::MemAlloc(size); }

void* HMemFree(void* p) {
    rt::MemFree(p);
    return nullptr;
}

void* HMemRealloc(void* p, size_t size) {
    if (size == 0) return nullptr;
    if (!p) return HMemAlloc(size);
    return rt::MemRealloc(p, size);
}

Pipe* PipeAlloc(uint32_t n) {
    if (n <= 1) XQOut("Alloc " + pipeNum(n));
    size_t size = sizeof(Pipe) + size_t(n) * sizeof(PipeEntry);
    auto* pipe = static_cast<Pipe*>(HMemAlloc(size));
    if (!pipe) {
        XQOut("HeapAlloc after walk");
        pipe = static_cast<Pipe*>(HMemAlloc(size));
        if (!pipe) {
            XQOut("HMemAlloc fail " + std::to_string(errno));
            return nullptr;
        }
    }
    pipe->Length = n;
    pipe->Last = 0;
    pipe->first = pipe->entries();
    return pipe;
}

PipeEntry* PipeSeek(Pipe* pipe, uint32_t key, bool& found) {
    found = false;
    if (!pipe) return nullptr;
    if (pipe->Last == 0) return pipe->first;
    if (freedOrNull(pipe, "pipeseek")) return nullptr;
    // The entry of the key, or where it would go: the first with a greater
    // key, the free entry at index Last when none has one. A search without
    // branches on the comparisons: the keys a block brings are random, and a
    // mispredicted halving costs more than the halving itself.
    PipeEntry* base = pipe->first;
    size_t n = pipe->Last;
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half].key < key ? base + half : base;
        n -= half;
    }
    PipeEntry* e = base + (base->key < key ? 1 : 0);
    found = e != pipe->first + pipe->Last && e->key == key;
    return e;
}

PipeEntry* PipeSeekNear(Pipe* pipe, uint32_t key, bool& found, uint32_t& near) {
    if (pipe && pipe->Last > 0 && pipe->first && reinterpret_cast<uintptr_t>(pipe->first) != kFreedPattern) {
        const PipeEntry* f = pipe->first;
        const uint32_t last = pipe->Last;
        // Entry c is the key's place when the entries below it are lower and
        // it is not (or is the free entry at index Last).
        for (uint32_t c : {near, near + 1}) {
            if (c > last || (c < last && f[c].key < key) || (c > 0 && f[c - 1].key >= key)) continue;
            found = c < last && f[c].key == key;
            near = c;
            return pipe->first + c;
        }
    }
    PipeEntry* e = PipeSeek(pipe, key, found);
    if (e && pipe) near = uint32_t(e - pipe->first);
    return e;
}

Pipe* PipeSet(Pipe* pipe, uint32_t key, uint32_t value, uint32_t next, uint32_t previous) {
    if (!pipe) return nullptr;
    if (int64_t(pipe->Last) >= int64_t(pipe->Length) - 1) {
        uint32_t length = pipe->Length;
        if (length == 0) {
            XQOut(std::string_view("p0.Length=0"));
            XQOut("p0.Last " + pipeNum(pipe->Last));
            length = pipe->Last;
        }
        uint32_t grown = std::max<uint32_t>(length * 2, 2);
        Pipe* bigger = PipeAlloc(grown);
        if (!bigger) {
            XQOut(std::string_view("Reallocation impossible"));
            XQOut(pipeNum(pipe->Length) + " " + pipeNum(pipe->Last));
            DumpPipe(pipe);
            return pipe;
        }
        std::memcpy(bigger->entries(), pipe->first, size_t(pipe->Last) * sizeof(PipeEntry));
        bigger->Last = pipe->Last;
        // The new block keeps its own capacity: copying the old header over it
        // would leave the pipe growing on every call.
        bigger->Length = grown;
        bigger->first = bigger->entries();
        PipeFree(pipe);
        pipe = bigger;
    }
    bool found = false;
    PipeEntry* at = PipeSeek(pipe, key, found);
    if (!at) return pipe;
    if (found) {
        at->key = key;
        at->value = value;
        if (next) at->next = next;
        if (previous) at->previous = previous;
        return pipe;
    }
    size_t index = size_t(at - pipe->first);
    std::memmove(at + 1, at, (pipe->Last - index) * sizeof(PipeEntry));
    ++pipe->Last;
    *at = PipeEntry{key, value, next, previous};
    return pipe;
}

Pipe* PipeSetMany(Pipe* pipe, const PipeEntry* entries, size_t count) {
    PipeMergeScratch scratch;
    return PipeSetMany(pipe, entries, count, scratch);
}

Pipe* PipeSetMany(Pipe* pipe, const PipeEntry* entries, size_t count, PipeMergeScratch& scratch) {
    if (!pipe || count == 0) return pipe;
    // A broken pipe is left to PipeSet's own traces.
    if (count == 1 || !pipe->first || reinterpret_cast<uintptr_t>(pipe->first) == kFreedPattern) {
        for (size_t i = 0; i < count; ++i) pipe = PipeSet(pipe, entries[i].key, entries[i].value, entries[i].next, entries[i].previous);
        return pipe;
    }
    // Each key once, in key order, as the calls would leave it: the pipe's
    // own entry (or the first call's) with the later calls' values and
    // non-zero links over it.
    using Change = PipeMergeScratch::Change;
    std::vector<uint32_t>& order = scratch.order;
    std::vector<Change>& changes = scratch.changes;
    std::vector<bool>& inserts = scratch.inserts;
    order.resize(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    auto byKey = [&](uint32_t x, uint32_t y) { return entries[x].key < entries[y].key; };
    if (count <= kInsertionSortUpTo) {
        // A block's few entries, stably, without the buffer stable_sort takes.
        for (size_t i = 1; i < count; ++i)
            for (size_t j = i; j > 0 && byKey(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    } else {
        std::stable_sort(order.begin(), order.end(), byKey);
    }
    changes.clear();
    uint32_t near = 0;  // keys in order: each one's place is at or above the last one's
    for (uint32_t i : order) {
        const PipeEntry& e = entries[i];
        if (changes.empty() || changes.back().entry.key != e.key) {
            bool found = false;
            PipeEntry* at = PipeSeekNear(pipe, e.key, found, near);
            changes.push_back(
                {found ? *at : PipeEntry{e.key, e.value, e.next, e.previous}, found, i, size_t(at - pipe->first)});
            if (!found) continue;
        }
        PipeEntry& to = changes.back().entry;
        to.value = e.value;
        if (e.next) to.next = e.next;
        if (e.previous) to.previous = e.previous;
    }
    // The capacity the calls would end with: each grows the pipe first when
    // no free entry would be left.
    inserts.assign(count, false);
    size_t added = 0;
    for (const Change& c : changes)
        if (!c.present) {
            inserts[c.firstCall] = true;
            ++added;
        }
    uint64_t length = pipe->Length, last = pipe->Last;
    for (size_t i = 0; i < count; ++i) {
        if (int64_t(last) >= int64_t(length) - 1) {
            if (length == 0) length = last;
            length = std::max<uint64_t>(length * 2, 2);
        }
        if (inserts[i]) ++last;
    }
    if (length > 0xFFFFFFFFu) {
        for (size_t i = 0; i < count; ++i) pipe = PipeSet(pipe, entries[i].key, entries[i].value, entries[i].next, entries[i].previous);
        return pipe;
    }
    Pipe* target = pipe;
    if (length != pipe->Length) {
        target = PipeAlloc(uint32_t(length));
        if (!target) {
            for (size_t i = 0; i < count; ++i)
                pipe = PipeSet(pipe, entries[i].key, entries[i].value, entries[i].next, entries[i].previous);
            return pipe;
        }
    }
    // Merged from the back, so that in place every entry moves once: the run
    // of entries above each changed key moves as one block. Each key's place
    // was found by its seek above: the entries below it have not moved yet.
    const PipeEntry* from = pipe->first;
    PipeEntry* to = target->first;
    size_t i = pipe->Last;  // entries from[0, i) not placed yet
    size_t k = pipe->Last + added;
    for (size_t j = changes.size(); j-- > 0;) {
        const Change& c = changes[j];
        const size_t above = c.at + (c.present ? 1 : 0);
        size_t run = i - above;
        k -= run;
        if (run && (to + k != from + above)) std::memmove(to + k, from + above, run * sizeof(PipeEntry));
        i = above;
        to[--k] = c.entry;
        if (c.present) --i;
    }
    if (target != pipe) {
        std::memcpy(to, from, i * sizeof(PipeEntry));
        target->Last = pipe->Last + uint32_t(added);
        PipeFree(pipe);
    } else {
        target->Last += uint32_t(added);
    }
    return target;
}

uint32_t PipeGet(Pipe* pipe, uint32_t key) {
    bool found = false;
    PipeEntry* e = PipeSeek(pipe, key, found);
    return found && e ? e->value : 0;
}

bool PipeDel(Pipe* pipe, uint32_t key) {
    bool found = false;
    PipeEntry* e = PipeSeek(pipe, key, found);
    if (!found || !e) return false;
    if (pipe->Last < 2) {
        std::memset(pipe->first, 0, size_t(pipe->Length) * sizeof(PipeEntry));
        pipe->Last = 0;
        return true;
    }
    size_t index = size_t(e - pipe->first);
    if (index >= pipe->Last) {
        XQOut(std::string_view("p0.Last<paddr .OR. p0.Last=0"));
        XQOut(pipeNum(pipe->Last) + " " + pipeNum(uint32_t(index)));
        return true;
    }
    std::memmove(e, e + 1, (pipe->Last - index - 1) * sizeof(PipeEntry));
    pipe->first[pipe->Last - 1] = PipeEntry{0, 0, 0, 0};
    --pipe->Last;
    if (pipe->Last == 0) XQOut("p0.last => " + pipeNum(pipe->Last) + " " + pipeNum(pipe->Length));
    return true;
}

void PipeEmpty(Pipe* pipe) {
    if (!pipe || !pipe->first || reinterpret_cast<uintptr_t>(pipe->first) == kFreedPattern) return;
    std::memset(pipe->first, 0, size_t(std::min(pipe->Last + 1, pipe->Length)) * sizeof(PipeEntry));
    pipe->Last = 0;
}

Pipe* PipeFree(Pipe* pipe) {
    HMemFree(pipe);
    return nullptr;
}

PipeEntry* DumpPipe(Pipe* pipe) {
    if (!pipe) {
        XQOut(std::string_view("null "));
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(pipe->first) == kFreedPattern) {
        XQOut(std::string_view("pipeseek p = 0xFEEEFEEE "));
        return nullptr;
    }
    if (pipe->Last == 0) {
        XQOut(std::string_view("empty "));
        return pipe->first;
    }
    XQOut(": " + pipeNum(pipe->Last));
    for (uint32_t i = 0; i < pipe->Last; ++i) {
        const PipeEntry& e = pipe->first[i];
        XQOut("(" + pipeNum(i) + ")[" + pipeNum(e.key) + "] = " + std::to_string(int32_t(e.value)) + "  " + pipeNum(e.next) +
              " < " + pipeNum(e.previous));
    }
    return pipe->first;
}

}  // namespace zorcdx

/*
 * Keeps one process-wide table of reply slots behind a mutex. A requesting thread takes a slot
 * with takeWaitSlot and waits on its event; the response thread stores the reply blob with
 * deliverToWaitSlot and raises the event; the requester then moves the blob out and releases the
 * slot. Every call that names a slot checks it against the serial that took it. Two lock-free
 * mirrors sit next to the slots and are kept in step under the mutex: the count of slots still
 * awaiting a reply, and one raised flag per slot.
 */
#include "zor40/session/wait_slots.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/os/sync.h"
#include "zor40/wire/request_format.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

// info.nId is 0 while the slot is free. hEvent may outlive a request, because release keeps it for
// the next taker.
struct Slot {
    SlotInfo info;
    os::HANDLE hEvent = nullptr;
    std::vector<uint8_t> data;
    ReplyHook hook;
};

struct Slots {
    std::mutex mu;
    std::array<Slot, request::kSlotRecords + 1> slots;  // 1-based
    // Slots of every connection taken and still without their reply, counted
    // under mu as they change: none means none of one connection either.
    std::atomic<int> awaiting{0};
    // Each slot's event is set: changed with the event, under mu, so that
    // the owner of a slot looks here rather than asking the event.
    std::array<std::atomic<bool>, request::kSlotRecords + 1> raised{};
};

// The index comes from the slot's address within the array, so s must be an element of t.slots.
size_t slotIndexOf(const Slots& t, const Slot& s) { return size_t(&s - t.slots.data()); }

// The flag is stored with release order after the event is set, which pairs with the acquire load
// in waitSlotRaised.
void raiseSlot(Slots& t, Slot& s) {
    os::SetEvent(s.hEvent);
    t.raised[slotIndexOf(t, s)].store(true, std::memory_order_release);
}

Slots& slotTable() {
    // The table is allocated once and never destroyed, so calls made during static destruction
    // still find it.
    static Slots* s = new Slots;
    return *s;
}

// The slot when it is still the request's (lock held).
Slot* owned(Slots& t, int slot, uint32_t serial) {
    // Only request slots pass; a number outside kFirstSlot..kLastRequestSlot yields null instead
    // of an index.
    if (slot < request::kFirstSlot || slot > request::kLastRequestSlot) return nullptr;
    Slot& s = t.slots[size_t(slot)];
    return s.info.nId == slot && s.info.nSerial == serial ? &s : nullptr;
}

// A slot awaits when it is taken and still has no data; a free slot (nId 0) never counts.
bool isAwaiting(const Slot& s) { return s.info.nId != 0 && !s.info.hasData; }

// Counts a change of the slot's state (lock held): `was` is what isAwaiting
// said before it.
void noteAwaiting(Slots& t, const Slot& s, bool was) {
    bool now = isAwaiting(s);
    if (now != was) t.awaiting.fetch_add(now ? 1 : -1, std::memory_order_relaxed);
}

void clearSlot(Slots& t, Slot& s) {
    bool was = isAwaiting(s);
    if (s.hEvent) os::CloseHandle(s.hEvent);
    // Resetting the whole slot drops the data, the hook and the info. The raised flag is cleared
    // separately because it lives outside Slot.
    s = Slot{};
    t.raised[slotIndexOf(t, s)].store(false, std::memory_order_relaxed);
    noteAwaiting(t, s, was);
}

// Frees the slot for the next request, which takes its event over (reset)
// rather than making one of its own.
void recycleSlot(Slots& t, Slot& s) {
    bool was = isAwaiting(s);
    os::HANDLE ev = s.hEvent;
    // The event is carried over without a reset here; takeWaitSlot resets it when it hands the
    // slot out again.
    s = Slot{};
    s.hEvent = ev;
    noteAwaiting(t, s, was);
}

}  // namespace

int takeWaitSlot(ConnHandle conn, uint32_t serial, rt::Symbol command, ReplyHook hook) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    for (int i = request::kFirstSlot; i <= request::kLastRequestSlot; ++i) {
        Slot& s = t.slots[size_t(i)];
        // A free slot whose stored serial equals this one is skipped too. A freed slot's serial is
        // 0, so a serial of 0 finds no slot.
        if (s.info.nId != 0 || s.info.nSerial == serial) {
            xqOut("busy slot " + std::to_string(i));
            continue;
        }
        os::HANDLE ev = s.hEvent;
        s = Slot{};
        // A reused event that cannot be reset is dropped, and a freshly created unsignalled
        // manual-reset event takes its place.
        if (ev && !os::ResetEvent(ev)) ev = nullptr;
        s.hEvent = ev ? ev : os::CreateEvent(nullptr, 1, 0, nullptr);
        t.raised[size_t(i)].store(false, std::memory_order_relaxed);
        // When event creation fails, the slot stays free (nId 0) and the caller gets 0.
        if (!s.hEvent) return 0;
        s.info.nId = i;
        s.info.pConnection = conn;
        s.info.nSerial = serial;
        s.info.symCommand = command;
        s.hook = std::move(hook);
        t.awaiting.fetch_add(1, std::memory_order_relaxed);
        return i;
    }
    return 0;
}

os::HANDLE waitSlotEvent(int slot, uint32_t serial) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    Slot* s = owned(t, slot, serial);
    return s ? s->hEvent : nullptr;
}

bool takeWaitSlotData(int slot, uint32_t serial, std::vector<uint8_t>& blob) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    Slot* s = owned(t, slot, serial);
    if (!s || !s->info.hasData) return false;
    blob = std::move(s->data);
    s->data.clear();
    s->info.hasData = false;
    // Handing out the data makes the slot wait again, so it is counted back into awaiting.
    t.awaiting.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool waitSlotRaised(int slot) {
    // Read without the lock; a number outside the request range answers false.
    if (slot < request::kFirstSlot || slot > request::kLastRequestSlot) return false;
    return slotTable().raised[size_t(slot)].load(std::memory_order_acquire);
}

int32_t waitSlotStatus(int slot, uint32_t serial) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    Slot* s = owned(t, slot, serial);
    return s ? s->info.sockStatus : 0;
}

void setWaitSlotStatus(int slot, uint32_t serial, int32_t status) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    if (Slot* s = owned(t, slot, serial)) s->info.sockStatus = status;
}

void releaseWaitSlot(int slot, uint32_t serial) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    if (Slot* s = owned(t, slot, serial)) recycleSlot(t, *s);
}

bool deliverToWaitSlot(ConnHandle conn, int32_t id, std::vector<uint8_t> blob) {
    ReplyHook hook;
    {
        Slots& t = slotTable();
        std::lock_guard lk(t.mu);
        // If any of these checks fails, the function returns false before the hook or the data is
        // touched.
        if (id < request::kFirstSlot || id > request::kLastRequestSlot) return false;
        Slot& s = t.slots[size_t(id)];
        if (s.info.nId != id || s.info.pConnection != conn) return false;
        if (s.info.hasData) xqOut(std::string_view("  overwrite old"));
        // The hook is taken out under the lock, so it runs only once even if a second reply comes
        // for the same slot.
        hook = std::move(s.hook);
        s.hook = nullptr;
        if (!hook) {
            bool was = isAwaiting(s);
            s.data = std::move(blob);
            s.info.hasData = true;
            noteAwaiting(t, s, was);
            raiseSlot(t, s);
            return true;
        }
    }
    // The hook switches the frame form before the next frame is read; the
    // waiting request sees the reply only afterwards.
    hook(bin2Array(blob.data(), blob.size()));
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    Slot& s = t.slots[size_t(id)];
    // If the slot was freed or given to another connection while the hook ran, the reply is
    // dropped but still reported as delivered.
    if (s.info.nId != id || s.info.pConnection != conn) return true;
    bool was = isAwaiting(s);
    s.data = std::move(blob);
    s.info.hasData = true;
    noteAwaiting(t, s, was);
    raiseSlot(t, s);
    return true;
}

void wakeWaitSlots(ConnHandle conn, int32_t error) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    // Unlike the request-only loops, this one runs up to kSlotRecords. Slots without an event are
    // skipped.
    for (int i = request::kFirstSlot; i <= request::kSlotRecords; ++i) {
        Slot& s = t.slots[size_t(i)];
        if (s.info.nId == 0 || s.info.pConnection != conn || !s.hEvent) continue;
        // The status is set without any data, so the slot stays awaiting and the woken request
        // finds no blob.
        s.info.sockStatus = error;
        raiseSlot(t, s);
    }
}

int awaitingReplies(ConnHandle conn) {
    Slots& t = slotTable();
    // This fast path takes no lock: a zero total across all connections means zero for this one.
    if (t.awaiting.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard lk(t.mu);
    int n = 0;
    for (int i = request::kFirstSlot; i <= request::kLastRequestSlot; ++i) {
        const SlotInfo& info = t.slots[size_t(i)].info;
        if (info.nId != 0 && info.pConnection == conn && !info.hasData) ++n;
    }
    return n;
}

std::vector<rt::Symbol> waitingCommands(ConnHandle conn) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    std::vector<rt::Symbol> out;
    for (int i = request::kFirstSlot; i <= request::kSlotRecords; ++i)
        if (t.slots[size_t(i)].info.nId != 0 && t.slots[size_t(i)].info.pConnection == conn)
            out.push_back(t.slots[size_t(i)].info.symCommand);
    return out;
}

bool anyWaitSlotBusy() {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    for (int i = request::kFirstSlot; i <= request::kSlotRecords; ++i)
        if (t.slots[size_t(i)].info.nId != 0) return true;
    return false;
}

SlotInfo waitSlotInfo(int slot) {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    if (slot < request::kFirstSlot || slot > request::kSlotRecords) return {};
    return t.slots[size_t(slot)].info;
}

void resetWaitSlots() {
    Slots& t = slotTable();
    std::lock_guard lk(t.mu);
    // Walks all records, index 0 included, and closes each event; each awaiting slot subtracts
    // itself from the count as it is cleared.
    for (Slot& s : t.slots) clearSlot(t, s);
}

}  // namespace zor40

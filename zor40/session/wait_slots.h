// The wait slots (__WaitingIds): 100 records shared by every connection, of
// which requests take 1 to 99. A waiting request owns its slot from take() to
// release(); the response thread fills it with the reply's blob and signals its
// manual-reset event. Slots are taken and changed under one lock, and every
// call names the slot by number and by the serial that took it, so a late or
// stray reply never reaches another request. A slot can carry a hook that the
// response thread runs on the decoded reply before it reads the next frame.
// Thread-safe.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/win_types.h"
#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

// Runs on the response thread with the decoded reply, before the next frame is read.
using ReplyHook = std::function<void(const rt::Usual& reply)>;

struct SlotInfo {
    int32_t nId = 0;
    ConnHandle pConnection = nullptr;
    int32_t sockStatus = 0;
    uint32_t nSerial = 0;
    rt::Symbol symCommand;
    bool hasData = false;
};

// Takes the first free slot (1..99) for a request; 0 when none is free. The
// slot gets a new unsignalled manual-reset event.
int takeWaitSlot(ConnHandle conn, uint32_t serial, rt::Symbol command, ReplyHook hook = nullptr);
// The slot's event (null when the slot is no longer this request's).
os::HANDLE waitSlotEvent(int slot, uint32_t serial);
// Whether the slot's event is set, for the request that owns the slot: its
// look without a lock and without asking the event.
bool waitSlotRaised(int slot);
// Moves the reply blob out; false when none came.
bool takeWaitSlotData(int slot, uint32_t serial, std::vector<uint8_t>& blob);
int32_t waitSlotStatus(int slot, uint32_t serial);
void setWaitSlotStatus(int slot, uint32_t serial, int32_t status);
// Frees the slot and closes its event, when it is still this request's.
void releaseWaitSlot(int slot, uint32_t serial);

// Response thread: stores the reply for the slot `id` of this connection and
// signals it; false when no request of the connection waits there.
bool deliverToWaitSlot(ConnHandle conn, int32_t id, std::vector<uint8_t> blob);
// Wakes every waiting request of the connection with `error` as its status.
void wakeWaitSlots(ConnHandle conn, int32_t error);
// The requests of the connection whose reply has not come yet.
int awaitingReplies(ConnHandle conn);
// The command symbols of the requests waiting on the connection.
std::vector<rt::Symbol> waitingCommands(ConnHandle conn);
// __WaitingForResponse: any slot holds a request.
bool anyWaitSlotBusy();
// Snapshot of one slot (tests, diagnostics).
SlotInfo waitSlotInfo(int slot);
// Tests: frees every slot.
void resetWaitSlots();

}  // namespace zor40

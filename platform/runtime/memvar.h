// Memory variables. Privates live in routine frames on the thread and are found by
// name (case-insensitive) with dynamic scope: the innermost visible one wins.
// A PrivateFrame releases its privates when it ends, also while a BREAK unwinds.
// Publics are process-wide (synchronised). Privates hide publics of the same name.
#pragma once
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

class PrivateFrame {
public:
    PrivateFrame();
    ~PrivateFrame();
    PrivateFrame(const PrivateFrame&) = delete;
    PrivateFrame& operator=(const PrivateFrame&) = delete;

private:
    size_t mark_;
    size_t prevFrame_;
};

// Creates a private in the innermost frame (hiding outer ones of the name).
void PrivateCreate(Symbol name, const Usual& value = Usual());
// Creates a public when none exists (initial value FALSE, as xBase does).
void PublicCreate(Symbol name, const Usual& value = Usual(false));
bool MemVarExists(Symbol name);
// Reads a visible memvar; false when none.
bool MemVarTryGet(Symbol name, Usual& out);
// Reads; an undefined name raises EG_NOVAR and answers the raise's result.
Usual MemVarGet(Symbol name);
// Assigns the visible memvar, else creates a private in the innermost frame.
void MemVarPut(Symbol name, const Usual& value);
// Assigns only when visible; false when none exists.
bool MemVarAssignExisting(Symbol name, const Usual& value);
// Pointer to a visible private of this thread (valid until its frame ends), or null.
Usual* privateSlot(Symbol name);
void PublicRelease(Symbol name);
size_t privateCount();

}  // namespace rt

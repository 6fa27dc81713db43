// FieldHook: how evaluated expressions reach the fields of work areas. The table
// layer installs one implementation for the process; until it does, bare names are
// memory variables only and aliased fields raise "Alias does not exist".
//
// The hook is called on the evaluating thread and answers for that thread's work
// areas. Installing is thread-safe; the hook is not owned and must outlive every
// evaluation that may reach it.
#pragma once
#include <cstdint>

#include "platform/runtime/usual.h"

namespace rt {

struct FieldHook {
    virtual ~FieldHook() = default;
    // The selected work area; 0 when none.
    virtual int selectedArea() = 0;
    // Selects an area (ALIAS->(expr) runs its expression there); answers the previous one.
    virtual int selectArea(int area) = 0;
    // The area whose alias is `alias`; 0 when no open area has it.
    virtual int aliasToArea(Symbol alias) = 0;
    // Identifies the table open in the area: it changes whenever a table is opened or
    // closed there and never repeats for the area, so that a field position found once
    // can be kept. 0 means nothing open (and nothing is kept).
    virtual uint32_t tableGeneration(int area) = 0;
    // 1-based position of the field in the area's table; 0 when it has no such field.
    virtual int fieldPos(int area, Symbol name) = 0;
    virtual Usual getField(int area, int pos) = 0;
    virtual void putField(int area, int pos, const Usual& value) = 0;
};

// Installs the process's hook (null removes it); answers the previous one.
FieldHook* setFieldHook(FieldHook* hook);
FieldHook* fieldHook();

}  // namespace rt

// FieldHook: how evaluated expressions reach the fields of work areas. The table
// layer installs one implementation for the process; until it does, bare names are
// memory variables only and aliased fields raise "Alias does not exist".
//
// The hook is called on the evaluating thread and answers for that thread's work
// areas. Installing is thread-safe; the hook is not owned and must outlive every
// evaluation that may reach it.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/runtime/usual.h"

namespace rt {

struct FieldHook;

// A field position found once per (area, table generation), kept at a call site of
// compiled code. Thread-safe: several threads may evaluate the same call site.
class FieldCache {
public:
    // 1-based position of the name in the area's table, 0 when it has none.
    int lookup(FieldHook& hook, int area, Symbol name) const;
    // The position kept for the area's table of generation `gen`, or -1 when none is.
    int kept(int area, uint32_t gen) const {
        uint64_t c = packed_.load(std::memory_order_relaxed);
        if (gen != 0 && c != 0 && uint32_t(c) == gen && int(c >> 48) == area) return int((c >> 32) & 0xFFFF);
        return -1;
    }
    // Keeps the position (0: none) found in the area's table of generation `gen`.
    void keep(int area, uint32_t gen, int pos) const {
        if (gen != 0 && area > 0 && area <= 0xFFFF && pos >= 0 && pos <= 0xFFFF)
            packed_.store((uint64_t(area) << 48) | (uint64_t(pos) << 32) | gen, std::memory_order_relaxed);
    }

private:
    // area (16 bits) | position (16 bits) | generation (32 bits); 0: nothing kept
    mutable std::atomic<uint64_t> packed_{0};
};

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
    // Reads the field `name` of the selected area into `out`, its position kept in
    // `cache`; false (and `out` untouched) when no area is selected or its table has
    // no such field. The same as selectedArea, fieldPos and getField in turn: a hook
    // may answer it in one step, as bare names in key expressions read it all the time.
    virtual bool readSelectedField(Symbol name, const FieldCache& cache, Usual& out);
};

// Installs the process's hook (null removes it); answers the previous one.
FieldHook* setFieldHook(FieldHook* hook);
FieldHook* fieldHook();

}  // namespace rt

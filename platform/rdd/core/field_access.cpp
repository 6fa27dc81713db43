/*
 * Serves the runtime's field hook from work areas through one object that is created once and
 * never freed. It selects areas, resolves aliases and field positions, and reads or writes fields
 * through the area's GetValue and PutValue slots. Every access goes through tableArea, and each
 * read or write first carries out a pending relation move with ForceRel. Field positions are
 * 1-based and become 0-based slot indexes.
 */
#include "platform/rdd/core/field_access.h"

#include "platform/rdd/core/area_table.h"
#include "platform/runtime/error.h"
#include "platform/runtime/field_hook.h"

namespace rdd {
namespace {

// The area of a table in use, or of one being opened: an index layer
// evaluates its keys while the table opens.
AreaState* tableArea(int area) {
    AreaState* st = area > 0 ? areaState(uint32_t(area)) : nullptr;
    // Accepts only areas above 0 that are in use or whose work area is valid, so a table that is
    // still opening qualifies.
    return st && (st->inUse || st->wa.fValid) ? st : nullptr;
}

class WorkAreaFields final : public rt::FieldHook {
public:
    int selectedArea() override { return int(currentAreaNumber()); }
    // A negative area selects area 0.
    int selectArea(int area) override { return int(setCurrentAreaNumber(area < 0 ? 0u : uint32_t(area))); }
    int aliasToArea(rt::Symbol alias) override { return int(areaOfAlias(alias)); }
    uint32_t tableGeneration(int area) override {
        AreaState* st = tableArea(area);
        return st ? st->wa.dwGeneration : 0;
    }
    int fieldPos(int area, rt::Symbol name) override {
        AreaState* st = tableArea(area);
        return st ? int(fieldPosition(st->wa, name)) : 0;
    }
    rt::Usual getField(int area, int pos) override {
        WorkArea* a = ready(area);
        rt::Usual v;
        if (a) dispatch<Slot::GetValue>(a, uint32_t(pos - 1), &v);
        return v;
    }
    void putField(int area, int pos, const rt::Usual& value) override {
        if (WorkArea* a = ready(area)) dispatch<Slot::PutValue>(a, uint32_t(pos - 1), value);
    }
    // The area's state found once for the position and the read.
    bool readSelectedField(rt::Symbol name, const rt::FieldCache& cache, rt::Usual& out) override {
        const int area = int(currentAreaNumber());
        AreaState* st = tableArea(area);
        if (!st) return false;
        WorkArea* a = &st->wa;
        // A negative result means no position is kept for this area and generation, so a reopened
        // table looks the field up again.
        int pos = cache.kept(area, a->dwGeneration);
        if (pos < 0) {
            pos = int(fieldPosition(*a, name));
            cache.keep(area, a->dwGeneration, pos);
        }
        // Position 0 means there is no such field, and false tells the caller that nothing was
        // read.
        if (pos == 0) return false;
        if (a->lpdbPendingRel) dispatch<Slot::ForceRel>(a);
        dispatch<Slot::GetValue>(a, uint32_t(pos - 1), &out);
        return true;
    }

private:
    static WorkArea* ready(int area) {
        AreaState* st = tableArea(area);
        if (!st) return nullptr;
        if (st->wa.lpdbPendingRel) dispatch<Slot::ForceRel>(&st->wa);
        return &st->wa;
    }
};

WorkAreaFields* ourHook() {
    static WorkAreaFields* hook = new WorkAreaFields;
    return hook;
}

}  // namespace

void installFieldAccess() { rt::setFieldHook(ourHook()); }

bool fieldAccessInstalled() { return rt::fieldHook() == ourHook(); }

}  // namespace rdd

/*
 * Keeps one process-wide FieldHook pointer, swapped atomically, and reads fields of the selected
 * work area through it. FieldCache remembers positions per table generation, so fieldPos is asked
 * again only after the table changes.
 */
#include "platform/runtime/field_hook.h"

#include <atomic>

namespace rt {
namespace {
std::atomic<FieldHook*> installedHook{nullptr};
}  // namespace

FieldHook* setFieldHook(FieldHook* hook) { return installedHook.exchange(hook, std::memory_order_acq_rel); }

FieldHook* fieldHook() { return installedHook.load(std::memory_order_acquire); }

int FieldCache::lookup(FieldHook& hook, int area, Symbol name) const {
    uint32_t gen = hook.tableGeneration(area);
    int pos = kept(area, gen);
    if (pos >= 0) return pos;
    pos = hook.fieldPos(area, name);
    // A missing field is kept as position 0, so repeated misses also skip fieldPos until the
    // generation changes.
    if (pos < 0) pos = 0;
    keep(area, gen, pos);
    return pos;
}

bool FieldHook::readSelectedField(Symbol name, const FieldCache& cache, Usual& out) {
    int area = selectedArea();
    int pos = area > 0 ? cache.lookup(*this, area, name) : 0;
    if (pos <= 0) return false;
    out = getField(area, pos);
    return true;
}

}  // namespace rt

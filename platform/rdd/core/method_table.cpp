/*
 * Derives the slot-name list from the same slot list as the enumeration, verifies at compile time
 * that slot numbers run 0 to 91 in order, and fills a table slot by slot from a driver's own table
 * or its parent.
 */
#include "platform/rdd/core/method_table.h"

#include <array>


namespace rdd {
namespace {

constexpr std::array<const char*, kSlotCount> kSlotNames = {
#define RDD_SLOT_NAME(name, number, sig) #name,
    RDD_METHOD_SLOTS(RDD_SLOT_NAME)
#undef RDD_SLOT_NAME
};

// The enumeration and the name list come from one list; check that it is dense.
constexpr bool slotsAreDense() {
    int expected = 0;
#define RDD_SLOT_CHECK(name, number, sig) \
    if (number != expected++) return false;
    RDD_METHOD_SLOTS(RDD_SLOT_CHECK)
#undef RDD_SLOT_CHECK
    return expected == int(kSlotCount);
}
static_assert(slotsAreDense(), "slots 0 to 91, each once, in order");

}  // namespace

std::string_view slotName(int slot) {
    return slot >= 0 && slot < int(kSlotCount) ? std::string_view(kSlotNames[size_t(slot)]) : std::string_view();
}

int RddInherit(MethodTable* target, const MethodTable* parent, const MethodTable* own, uint32_t count) {
    if (!target || !parent || !own || count > kSlotCount) return FAILURE;
    // Each slot is read before it is written, so target may be parent.
    for (uint32_t i = 0; i < count; ++i) target->slots[i] = own->slots[i] ? own->slots[i] : parent->slots[i];
    return SUCCESS;
}

}  // namespace rdd

#include "platform/runtime/macro/known_function.h"

#include <cstddef>

namespace rt::macro {
namespace {

// Slots by symbol id; a name that shares a slot with another is looked up again.
constexpr size_t kSlots = 256;

struct Found {
    const SymbolEntry* name = nullptr;
    const FunctionEntry* fn = nullptr;
};

}  // namespace

const FunctionEntry* knownFunction(Symbol name) {
    thread_local Found found[kSlots];
    Found& slot = found[name.id() % kSlots];
    if (slot.name == name.entry() && slot.name) return slot.fn;
    const FunctionEntry* fn = findFunction(name);
    if (fn) slot = Found{name.entry(), fn};
    return fn;
}

}  // namespace rt::macro

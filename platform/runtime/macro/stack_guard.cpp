#include "platform/runtime/macro/stack_guard.h"

namespace rt::macro {
namespace {
thread_local const char* tlsStackBase = nullptr;
}  // namespace

// The frame address, not a local's: sanitizers may move locals off the stack.
StackGuard::StackGuard() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (!tlsStackBase) {
        tlsStackBase = here;
        outermost_ = true;
    } else {
        exceeded_ = here < tlsStackBase && size_t(tlsStackBase - here) > kStackBudget;
    }
}

StackGuard::~StackGuard() {
    if (outermost_) tlsStackBase = nullptr;
}

}  // namespace rt::macro

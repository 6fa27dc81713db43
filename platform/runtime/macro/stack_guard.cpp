#include "platform/runtime/macro/stack_guard.h"

#include <pthread.h>

namespace rt::macro {
namespace {

thread_local const char* tlsStackBase = nullptr;

// Lowest usable address of this thread's stack (it grows down), found once per
// thread; null when the system does not tell.
const char* stackLimit() {
    thread_local const char* limit = [] {
        const char* low = nullptr;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = static_cast<const char*>(addr);
            pthread_attr_destroy(&attr);
        }
        return low;
    }();
    return limit;
}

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
    const char* low = stackLimit();
    if (low && (here < low || size_t(here - low) < kStackReserve)) exceeded_ = true;
}

StackGuard::~StackGuard() {
    if (outermost_) tlsStackBase = nullptr;
}

}  // namespace rt::macro

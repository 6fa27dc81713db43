#include "platform/runtime/macro/stack_guard.h"

#include <pthread.h>

namespace rt::macro {
namespace {

// Per thread: the outermost evaluation's frame, and the lowest usable address of
// the stack (it grows down), found on the thread's first evaluation; null when the
// system does not tell. Plain data in the initial TLS block: every evaluation reads it.
struct StackState {
    const char* base;
    const char* limit;
    bool limitKnown;
};

constinit thread_local StackState tlsStack __attribute__((tls_model("initial-exec"))){};

const char* findStackLimit() {
    const char* low = nullptr;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = static_cast<const char*>(addr);
        pthread_attr_destroy(&attr);
    }
    return low;
}

}  // namespace

// The frame address, not a local's: sanitizers may move locals off the stack.
StackGuard::StackGuard() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    StackState& s = tlsStack;
    if (!s.base) {
        s.base = here;
        outermost_ = true;
    } else {
        exceeded_ = here < s.base && size_t(s.base - here) > kStackBudget;
    }
    if (!s.limitKnown) {
        s.limit = findStackLimit();
        s.limitKnown = true;
    }
    const char* low = s.limit;
    if (low && (here < low || size_t(here - low) < kStackReserve)) exceeded_ = true;
}

StackGuard::~StackGuard() {
    if (outermost_) tlsStack.base = nullptr;
}

}  // namespace rt::macro

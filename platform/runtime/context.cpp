#include "platform/runtime/context.h"

namespace rt {

ThreadContext& threadContext() {
    thread_local ThreadContext ctx;
    return ctx;
}

}  // namespace rt

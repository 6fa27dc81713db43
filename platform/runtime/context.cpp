#include "platform/runtime/context.h"

namespace rt {

ThreadContext& threadContext() {
    // Every program loads this library at its start, so that its thread
    // context can sit in the static TLS block: an access is a load from the
    // thread pointer, not a call to __tls_get_addr (several per round trip).
    thread_local ThreadContext ctx __attribute__((tls_model("initial-exec")));
    return ctx;
}

}  // namespace rt

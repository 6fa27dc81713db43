// Recover labels: the machinery under BEGIN SEQUENCE, as driver code uses it.
// LabelPush runs a body under a new recover label and answers TRUE when the body
// ended normally; LabelJump, called anywhere below it (an error block included),
// unwinds to the innermost label with a value, which LabelPush hands back through
// `jumped` and answers FALSE. A label is a sequence: BREAK reaches it too, and a
// jump reaches an inner BEGIN SEQUENCE first. Unwinding runs destructors, so code
// in between stays RAII-safe; a jump with no label at all ends at the nearest
// exported entry point or driver method, which turns it into its failure result.
// Per thread.
#pragma once
#include <utility>

#include "platform/runtime/error.h"

namespace rt {

template <class F>
bool LabelPush(F&& body, Usual* jumped = nullptr) {
    return Sequence(std::forward<F>(body), jumped);
}

[[noreturn]] inline void LabelJump(const Usual& value) { Break(value); }

}  // namespace rt

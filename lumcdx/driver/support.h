// Small helpers the driver's files share: trace lines that cost nothing while
// the trace channel is off, a local recover point for runtime errors, and the
// column layout of the area's record. Stateless; thread-safe.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "lumcdx/common/helpers.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/trace.h"

namespace lumcdx::driver {

// The table file an area was opened from, as it was named.
inline std::string tablePathOf(const rdd::WorkArea* a) {
    const rdd::AreaState* st = rdd::areaState(a->uiArea);
    return st && !st->tablePath.empty() ? st->tablePath : std::string(a->symTable.name());
}

inline void traceText(std::string_view line) {
    if (rt::traceEnabled()) XQOut(rt::Usual(line));
}
// Builds the line only when the channel is on.
template <class F>
void traceWith(F&& make) {
    if (rt::traceEnabled()) XQOut(rt::Usual(make()));
}

// Runs `body` with runtime errors breaking out to a recover point of its own
// (BEGIN SEQUENCE with a breaking error block) and C++ failures caught; answers
// whether it finished. The error, when one broke out, lands in *why.
template <class F>
bool trapped(F&& body, rt::Usual* why = nullptr) {
    rt::Usual breaker(rt::makeBlock([](rt::Args a) -> rt::Usual { rt::Break(rt::arg(a, 0)); }, 1));
    struct Restore {
        rt::Usual saved;
        ~Restore() { rt::ErrorBlock(saved); }
    } restore{rt::ErrorBlock(breaker)};
    try {
        return rt::Sequence(std::forward<F>(body), why);
    } catch (const std::exception&) {
        return false;
    }
}

// The field of a 1-based column and its bytes in a record image.
inline const rdd::FieldDesc& column(const rdd::WorkArea* a, uint32_t n) { return a->lpFields[n - 1]; }
inline uint32_t columnOffset(const rdd::WorkArea* a, uint32_t n) { return a->lpuiOffsets[n - 1]; }
inline bool hasColumn(const rdd::WorkArea* a, uint32_t n) { return n >= 1 && n <= a->uiFieldCount; }

}  // namespace lumcdx::driver

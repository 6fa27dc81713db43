#include "textserver/text/physical_line.h"

#include <cstring>

namespace textserver {
namespace {

constexpr size_t kFirstLook = 512;
constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

// The unit at byte `i` of `v` (whole units only).
uint32_t unitAt(std::string_view v, size_t i, TextUnits units) {
    const auto b = [&](size_t k) { return uint32_t(uint8_t(v[k])); };
    switch (units) {
        case TextUnits::Bytes: return b(i);
        case TextUnits::Utf16Le: return b(i) | b(i + 1) << 8;
        case TextUnits::Utf16Be: return b(i) << 8 | b(i + 1);
    }
    return 0;
}

// The byte offset of the first unit `target` in the whole units of `v` from `from`
// (a unit boundary) on; kNotFound when there is none.
size_t findUnit(std::string_view v, size_t from, uint32_t target, TextUnits units) {
    if (units == TextUnits::Bytes) {
        if (from >= v.size()) return kNotFound;
        const void* hit = std::memchr(v.data() + from, int(target), v.size() - from);
        return hit ? size_t(static_cast<const char*>(hit) - v.data()) : kNotFound;
    }
    for (size_t i = from; i + 2 <= v.size(); i += 2)
        if (unitAt(v, i, units) == target) return i;
    return kNotFound;
}

}  // namespace

PhysicalLine readPhysicalLine(FileWindow& window, int64_t offset, LineEnd end, size_t maxContent, TextUnits units,
                              int64_t stop) {
    PhysicalLine line;
    line.next = offset;
    const int64_t left = (stop >= 0 && stop < window.size() ? stop : window.size()) - offset;
    if (left <= 0) return line;
    const size_t w = unitWidth(units);
    maxContent -= maxContent % w;
    // The bytes that can matter: the longest content and its line end, or the rest.
    const size_t limit = maxContent >= size_t(left) ? size_t(left) : maxContent + 2 * w;
    const uint32_t target = end == LineEnd::Cr ? '\r' : '\n';
    size_t want = kFirstLook < limit ? kFirstLook : limit;
    size_t searched = 0;
    for (;;) {
        std::string_view v = window.view(offset, want);
        if (v.size() > limit) v = v.substr(0, limit);
        // The view stops short of what the file may still hold after it.
        const bool more = v.size() < limit && v.size() >= want;
        const std::string_view whole = v.substr(0, v.size() - v.size() % w);
        size_t resume = whole.size();
        for (size_t from = searched; from < whole.size();) {
            const size_t hit = findUnit(whole, from, target, units);
            if (hit == kNotFound) break;
            size_t len = hit, after = hit + w;
            if (end == LineEnd::Cr) {
                // Whether an LF follows is known only with the next unit.
                if (after >= whole.size() && more) {
                    resume = hit;
                    break;
                }
                if (after < whole.size() && unitAt(whole, after, units) == '\n') after += w;
            } else {
                const bool cr = hit >= w && unitAt(whole, hit - w, units) == '\r';
                if (end == LineEnd::CrLf && !cr) {
                    from = after;
                    continue;
                }
                if (cr) len -= w;
            }
            if (len > maxContent) break;
            line.content = v.substr(0, len);
            line.terminated = true;
            line.next = offset + int64_t(after);
            return line;
        }
        // Every byte that matters was seen, or the file gave no more: no line end.
        if (!more) {
            size_t len = v.size() < maxContent ? v.size() : maxContent;
            line.content = v.substr(0, len);
            line.next = offset + int64_t(len);
            return line;
        }
        searched = resume;
        want = v.size() * 2 < limit ? v.size() * 2 : limit;
    }
}

LineEnd firstLineEnd(FileWindow& window, int64_t offset, TextUnits units) {
    const size_t w = unitWidth(units);
    size_t want = kFirstLook;
    for (;;) {
        std::string_view v = window.view(offset, want);
        const bool more = offset + int64_t(v.size()) < window.size() && v.size() >= want;
        const std::string_view whole = v.substr(0, v.size() - v.size() % w);
        for (size_t i = 0; i + w <= whole.size(); i += w) {
            const uint32_t u = unitAt(whole, i, units);
            if (u == '\n') return LineEnd::Lf;
            if (u != '\r') continue;
            if (i + w < whole.size()) return unitAt(whole, i + w, units) == '\n' ? LineEnd::CrLf : LineEnd::Cr;
            if (!more) return LineEnd::Cr;
            break;
        }
        if (!more) return LineEnd::CrLf;
        want = v.size() * 2;
    }
}

}  // namespace textserver

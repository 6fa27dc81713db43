#include "textserver/text/physical_line.h"

#include <cstring>

namespace textserver {
namespace {

constexpr size_t kFirstLook = 512;

}  // namespace

PhysicalLine readPhysicalLine(FileWindow& window, int64_t offset, LineEnd end, size_t maxContent) {
    PhysicalLine line;
    line.next = offset;
    const int64_t left = window.size() - offset;
    if (left <= 0) return line;
    // The bytes that can matter: the longest content and its line end, or the rest.
    const size_t limit = maxContent >= size_t(left) ? size_t(left) : maxContent + 2;
    size_t want = kFirstLook < limit ? kFirstLook : limit;
    size_t searched = 0;
    for (;;) {
        std::string_view v = window.view(offset, want);
        if (v.size() > limit) v = v.substr(0, limit);
        const char* base = v.data();
        for (size_t from = searched; from < v.size();) {
            const void* hit = std::memchr(base + from, '\n', v.size() - from);
            if (!hit) break;
            size_t lf = size_t(static_cast<const char*>(hit) - base);
            bool cr = lf > 0 && base[lf - 1] == '\r';
            if (end == LineEnd::Lf || cr) {
                size_t len = cr ? lf - 1 : lf;
                if (len > maxContent) break;
                line.content = v.substr(0, len);
                line.terminated = true;
                line.next = offset + int64_t(lf) + 1;
                return line;
            }
            from = lf + 1;
        }
        // Every byte that matters was seen, or the file gave no more: no line end.
        if (v.size() >= limit || v.size() < want) {
            size_t len = v.size() < maxContent ? v.size() : maxContent;
            line.content = v.substr(0, len);
            line.next = offset + int64_t(len);
            return line;
        }
        searched = v.size();
        want = v.size() * 2 < limit ? v.size() * 2 : limit;
    }
}

}  // namespace textserver

/*
 * Cuts memo text into display lines for the xBase MemoLine and MLCount calls. memoArgs checks the
 * optional width, tab size and wrap flag that both functions share and settles their defaults and
 * ranges. Each function then runs memoLines over the whole text and either picks one line or
 * counts them. memoLines reads one character at a time and passes printable ones to a local add
 * step, which keeps the current line within the width and, on overflow, breaks at the last blank
 * or cuts hard.
 */
#include "platform/runtime/memoline.h"

#include "platform/runtime/argcheck.h"

namespace rt {
namespace {

constexpr long long kDefaultWidth = 79;
constexpr long long kMaxWidth = 65535;

// Reads the common arguments; false when one has the wrong kind.
bool memoArgs(const Usual& text, const Usual& width, const Usual& tabSize, const Usual& wrap, size_t& w,
              size_t& tab, bool& doWrap) {
    long long lw = kDefaultWidth, lt = 4;
    doWrap = true;
    if (!text.isString() || !optInt(width, lw) || !optInt(tabSize, lt) || !optLogic(wrap, doWrap)) return false;
    // A width below 1 falls back to 79 instead of clamping to 1: width 0 gives 79, and width
    // 100000 gives 65535.
    w = size_t(lw < 1 ? kDefaultWidth : clampInt(lw, 1, kMaxWidth));
    tab = size_t(clampInt(lt, 1, kMaxWidth));
    return true;
}

}  // namespace

std::vector<std::string> memoLines(std::string_view text, size_t width, size_t tabSize, bool wrap) {
    std::vector<std::string> lines;
    if (width == 0) width = 1;
    if (tabSize == 0) tabSize = 1;
    std::string cur;
    auto add = [&](char c) {
        if (cur.size() < width) {
            cur += c;
            return;
        }
        // A blank arriving when the line is already full ends that line and is itself dropped, so
        // the next line does not start with it.
        if (c == ' ') {
            lines.push_back(std::move(cur));
            cur.clear();
            return;
        }
        // Width 5, "ab cdef": when 'e' arrives, "ab cd" is full and its last blank is at 2, so "ab
        // " is pushed with its blank kept, and the line goes on as "cde", then "cdef".
        size_t blank = wrap ? cur.rfind(' ') : std::string::npos;
        if (blank != std::string::npos) {
            std::string rest = cur.substr(blank + 1);
            cur.resize(blank + 1);
            lines.push_back(std::move(cur));
            cur = std::move(rest);
        } else {
            lines.push_back(std::move(cur));
            cur.clear();
        }
        cur += c;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool lfNext = i + 1 < text.size() && text[i + 1] == '\n';
        if ((c == '\r' && lfNext) || c == '\n') {
            if (c == '\r') ++i;
            lines.push_back(std::move(cur));
            cur.clear();
        } else if (c == '\x8D' && lfNext) {
            ++i;
        } else if (c == '\t') {
            // Pads to the next multiple of tabSize: with tab 4 and "ab" on the line, two blanks
            // are added.
            size_t n = tabSize - cur.size() % tabSize;
            for (size_t k = 0; k < n; ++k) add(' ');
        } else {
            add(c);
        }
    }
    // A break at the very end leaves cur empty, so no extra line is added; empty text gives zero
    // lines.
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

Usual MemoLine(const Usual& text, const Usual& width, const Usual& line, const Usual& tabSize, const Usual& wrap) {
    size_t w, tab;
    bool doWrap;
    long long n = 1;
    if (!memoArgs(text, width, tabSize, wrap, w, tab, doWrap) || !optInt(line, n))
        return argError("MEMOLINE", {text, width, line, tabSize, wrap});
    std::vector<std::string> lines = memoLines(text.str(), w, tab, doWrap);
    if (n < 1 || (unsigned long long)n > lines.size()) return Usual("");
    std::string out = std::move(lines[size_t(n - 1)]);
    // add never lets a line pass the width, so this only pads with blanks.
    out.resize(w, ' ');
    return Usual(out);
}

Usual MLCount(const Usual& text, const Usual& width, const Usual& tabSize, const Usual& wrap) {
    size_t w, tab;
    bool doWrap;
    if (!memoArgs(text, width, tabSize, wrap, w, tab, doWrap)) return argError("MLCOUNT", {text, width, tabSize, wrap});
    return Usual(int32_t(memoLines(text.str(), w, tab, doWrap).size()));
}

}  // namespace rt

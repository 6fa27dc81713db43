// DrawText: formatted text in a rectangle (prefix marks, tabs, line breaks, word
// wrapping, ellipses, alignment) and its measuring with DT_CALCRECT.
#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/text_run.h"

namespace gui {
namespace {

// One output line of DrawText, with at most one underlined character.
struct Line {
    std::string text;
    int underline = -1;  // byte offset of the prefix-marked character
};

// text and mark always have the same length, so a byte offset indexes both.
struct Marked {
    std::string text;
    std::vector<bool> mark;  // per byte: the character follows a single "&"
};

// "&&" becomes one unmarked "&", "&x" becomes x, marked unless DT_HIDEPREFIX, and a lone trailing
// "&" is dropped: "&File && Exit" gives "File & Exit" with only byte 0 marked.
Marked stripPrefixes(std::string_view in, UINT format) {
    Marked m;
    bool prefixes = !(format & DT_NOPREFIX);
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (prefixes && c == '&') {
            if (i + 1 < in.size() && in[i + 1] == '&') {
                m.text += '&';
                m.mark.push_back(false);
                ++i;
                continue;
            }
            if (i + 1 < in.size()) {
                m.text += in[i + 1];
                m.mark.push_back(!(format & DT_HIDEPREFIX));
                ++i;
            }
            continue;
        }
        m.text += c;
        m.mark.push_back(false);
    }
    return m;
}

// Tab stops fall every 8 columns and the column count restarts at CR or LF: in "ab\tc" the tab
// adds 6 blanks and c lands at column 8; the added blanks are never marked.
void expandTabs(Marked& m) {
    Marked out;
    size_t col = 0;
    for (size_t i = 0; i < m.text.size(); ++i) {
        char c = m.text[i];
        if (c == '\t') {
            size_t n = 8 - col % 8;
            out.text.append(n, ' ');
            out.mark.insert(out.mark.end(), n, false);
            col += n;
            continue;
        }
        col = (c == '\n' || c == '\r') ? 0 : col + 1;
        out.text += c;
        out.mark.push_back(m.mark[i]);
    }
    m = std::move(out);
}

// Only the first marked byte in the range is kept, as an offset from the line's start.
Line lineOf(const Marked& m, size_t from, size_t to) {
    Line l;
    l.text = m.text.substr(from, to - from);
    for (size_t i = from; i < to; ++i)
        if (m.mark[i]) {
            l.underline = int(i - from);
            break;
        }
    return l;
}

// Paragraphs (split at line ends) wrapped at blanks to the width.
std::vector<Line> layoutLines(const Marked& m, const FontFace& f, int width, UINT format) {
    std::vector<Line> lines;
    // DT_SINGLELINE ignores line ends entirely and also turns word breaking off.
    bool single = format & DT_SINGLELINE;
    bool wrap = (format & DT_WORDBREAK) && !single;
    size_t pos = 0, n = m.text.size();
    while (true) {
        size_t end = n;
        if (!single) {
            end = m.text.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = n;
        }
        if (!wrap) {
            lines.push_back(lineOf(m, pos, end));
        } else {
            size_t start = pos;
            while (true) {
                // Longest run of words from start that fits; a word wider than the
                // whole width stands on its own line.
                size_t fit = start, i = start;
                int w = 0;
                bool any = false;
                // Blanks between words count toward the width of the next word's test, but blanks
                // after the last fitted word are left out of the line.
                while (i < end) {
                    size_t wordEnd = i;
                    while (wordEnd < end && m.text[wordEnd] != ' ') ++wordEnd;
                    int ww = f.textWidth(std::string_view(m.text).substr(i, wordEnd - i));
                    // The first word of a line is always taken even when wider than the width, so
                    // every pass advances.
                    if (any && w + ww > width) break;
                    w += ww;
                    fit = wordEnd;
                    any = true;
                    size_t spaces = wordEnd;
                    while (spaces < end && m.text[spaces] == ' ') ++spaces;
                    w += f.textWidth(std::string_view(m.text).substr(wordEnd, spaces - wordEnd));
                    i = spaces;
                }
                lines.push_back(lineOf(m, start, fit));
                size_t next = fit;
                while (next < end && m.text[next] == ' ') ++next;
                // A paragraph that is empty or ends in blanks still yields one line, possibly
                // empty, before stopping.
                if (next >= end) break;
                start = next;
            }
        }
        if (end >= n) break;
        pos = end + 1;
        // CR LF counts as one break; a lone CR or LF each start a new paragraph.
        if (m.text[end] == '\r' && pos < n && m.text[pos] == '\n') ++pos;
    }
    return lines;
}

// Drops bytes from the end until the rest plus "..." fits, down to "..." alone; an underline on a
// dropped byte is removed.
void ellipsize(Line& l, const FontFace& f, int width) {
    if (f.textWidth(l.text) <= width) return;
    const std::string dots = "...";
    int dotsW = f.textWidth(dots);
    std::string keep = l.text;
    while (!keep.empty() && f.textWidth(keep) + dotsW > width) keep.pop_back();
    if (l.underline >= int(keep.size())) l.underline = -1;
    l.text = keep + dots;
}

}  // namespace

int DrawText(HDC dc, const char* text, int len, RECT* rc, UINT format) {
    auto d = findDc(dc);
    if (!d || !rc) return 0;
    // Null text is taken as empty, and a negative length as NUL-terminated.
    std::string_view in = !text ? std::string_view() : len < 0 ? std::string_view(text) : std::string_view(text, size_t(len));
    const FontFace& f = fontOf(*d);
    Marked m = stripPrefixes(in, format);
    if (format & DT_EXPANDTABS) expandTabs(m);
    int width = rc->right - rc->left;
    std::vector<Line> lines = layoutLines(m, f, width, format);
    // All three ellipsis flags cut at the end of each line in the same way.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (Line& l : lines) ellipsize(l, f, width);
    int lh = f.height();
    // Layout gives one empty line for empty input; clearing it makes the height and the returned
    // value 0.
    if (in.empty()) lines.clear();
    int total = int(lines.size()) * lh;

    // Measuring only: the rectangle's right and bottom are set to fit the lines at the given width
    // and nothing is drawn.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines) widest = std::max(widest, f.textWidth(l.text));
        rc->right = rc->left + widest;
        rc->bottom = rc->top + total;
        return total;
    }
    int y = rc->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - lh) / 2;
        else if (format & DT_BOTTOM) y = rc->bottom - lh;
    }
    // With vertical placement the answer includes the offset: a 40-pixel box, 16-pixel lines and
    // DT_VCENTER give y = top + 12 and an answer of 28.
    int answer = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rc->top + total : total;
    Painter p(*d);
    if (!p.ok()) return 0;
    cairo_t* cr = p.cr();
    // Save and restore keep the clip from reaching later drawing on the same context.
    cairo_save(cr);
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        cairo_clip(cr);
    }
    for (const Line& l : lines) {
        int lw = f.textWidth(l.text);
        int x = rc->left;
        // Each line is aligned on its own; a centred line wider than the box starts left of it.
        if (format & DT_CENTER) x = rc->left + (width - lw) / 2;
        else if (format & DT_RIGHT) x = rc->right - lw;
        // The opaque background covers only each line's text width, not the whole rectangle.
        if (d->s.bkMode == OPAQUE && lw > 0) {
            cairo_rectangle(cr, x, y, lw, lh);
            p.setColorSource(d->s.bkColor);
            cairo_fill(cr);
        }
        drawTextRun(p, f, x, y, l.text, d->s.textColor, l.underline);
        y += lh;
    }
    cairo_restore(cr);
    return answer;
}

}  // namespace gui

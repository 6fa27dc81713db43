// Text output and measuring in the selected font: TextOut, ExtTextOut, metrics.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/text_run.h"

namespace gui {

// Expects a font to be selected into the DC; the face is taken from it without a null check.
const FontFace& fontOf(const DcObject& d) { return *d.s.font->face; }

void drawTextRun(Painter& p, const FontFace& font, int x, int top, std::string_view text, COLORREF color,
                 int underlineAt) {
    if (text.empty()) return;
    cairo_t* cr = p.cr();
    const LOGFONT& lf = font.logfont();
    int width = font.textWidth(text);
    cairo_save(cr);
    // lfEscapement is in tenths of a degree, turned about (x, top): 900 gives -pi/2, which on
    // Cairo's downward y axis turns the line counterclockwise.
    if (lf.lfEscapement != 0) {
        cairo_translate(cr, x, top);
        cairo_rotate(cr, -lf.lfEscapement * M_PI / 1800.0);
        cairo_translate(cr, -x, -top);
    }
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(text.size());
    double pen = x;
    double baseline = top + font.ascent();
    for (unsigned char ch : text) {
        // Bytes below 0x20 get no glyph but still move the pen by their advance, so later glyphs
        // stay where measuring puts them.
        if (ch >= 0x20) glyphs.push_back({font.glyph(ch), pen, baseline});
        pen += font.advance(ch);
    }
    p.setColorSource(color);
    cairo_set_scaled_font(cr, font.scaled());
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    // Underline, strike-out and the mnemonic mark are only added to the path here. The single
    // cairo_fill below fills them together in the text colour.
    int t = font.lineThickness();
    if (lf.lfUnderline) cairo_rectangle(cr, x, baseline + font.underlineOffset(), width, t);
    // The strike-out sits a third of the ascent above the baseline: an ascent of 12 puts it 4
    // pixels up.
    if (lf.lfStrikeOut) cairo_rectangle(cr, x, baseline - std::round(font.ascent() / 3.0), width, t);
    if (underlineAt >= 0 && size_t(underlineAt) < text.size()) {
        // The mark starts after the width of the bytes before it: for "File" with underlineAt 1 it
        // starts at x plus the width of "F" and spans one advance.
        int ux = x + font.textWidth(text.substr(0, size_t(underlineAt)));
        cairo_rectangle(cr, ux, baseline + font.underlineOffset(), font.advance((unsigned char)text[size_t(underlineAt)]), t);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
    auto d = findDc(dc);
    if (!d || !tm) return false;
    fontOf(*d).metrics(*tm);
    return true;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int len, SIZE* size) {
    auto d = findDc(dc);
    // A zero length with a null text is accepted and measured as an empty string; the height is
    // the font's in either case.
    if (!d || !size || len < 0 || (len > 0 && !text)) return false;
    const FontFace& f = fontOf(*d);
    *size = {f.textWidth(std::string_view(text ? text : "", size_t(len))), f.height()};
    return true;
}

int GetTextFace(HDC dc, int size, char* name) {
    auto d = findDc(dc);
    if (!d) return 0;
    const char* face = d->s.font->lf.lfFaceName;
    int n = int(strnlen(face, LF_FACESIZE));
    // A null buffer asks for the size needed: the name's length plus one for the terminator.
    if (!name) return n + 1;
    if (size <= 0) return 0;
    // A longer name is cut to leave room for the terminator: face "Arial" into size 3 copies "Ar"
    // and returns 3.
    int copy = std::min(n, size - 1);
    std::memcpy(name, face, size_t(copy));
    name[copy] = 0;
    return copy + 1;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rc, const char* text, UINT len, const int* dx) {
    auto d = findDc(dc);
    if (!d || (len > 0 && !text)) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    const FontFace& f = fontOf(*d);
    std::string_view s(text ? text : "", len);
    int width = 0;
    // With dx the run's width is the sum of the given advances, not the font's measure.
    if (dx) {
        for (UINT i = 0; i < len; ++i) width += dx[i];
    } else {
        width = f.textWidth(s);
    }
    UINT align = d->s.textAlign;
    if (align & TA_UPDATECP) {
        x = d->s.current.x;
        y = d->s.current.y;
    }
    int left = x;
    // TA_CENTER is tested as a whole mask before TA_RIGHT, so a centred run is not taken as
    // right-aligned. A width of 40 at x 100 gives left 80 when centred and 60 when right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) left = x - width / 2;
    else if (align & TA_RIGHT) left = x - width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE) top = y - f.ascent();
    else if (align & TA_BOTTOM) top = y - f.height();
    // With TA_UPDATECP the current position moves past the text: to its left edge for right
    // alignment, otherwise to its right edge.
    if (align & TA_UPDATECP) d->s.current.x = (align & TA_RIGHT) ? left : left + width;

    cairo_t* cr = p.cr();
    // The clip is set before the fills, so the ETO_OPAQUE fill and the text both stay within rc.
    if ((options & ETO_CLIPPED) && rc) {
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        cairo_clip(cr);
    }
    if ((options & ETO_OPAQUE) && rc) {
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        p.setColorSource(d->s.bkColor);
        cairo_fill(cr);
    }
    if (d->s.bkMode == OPAQUE && len > 0) {
        cairo_rectangle(cr, left, top, width, f.height());
        p.setColorSource(d->s.bkColor);
        cairo_fill(cr);
    }
    // Each byte is drawn as its own run at the pen, which then advances by dx[i].
    if (dx) {
        int pen = left;
        for (UINT i = 0; i < len; ++i) {
            drawTextRun(p, f, pen, top, s.substr(i, 1), d->s.textColor);
            pen += dx[i];
        }
    } else {
        drawTextRun(p, f, left, top, s, d->s.textColor);
    }
    return true;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int len) {
    if (len < 0) return false;
    return ExtTextOut(dc, x, y, 0, nullptr, text, UINT(len), nullptr);
}

}  // namespace gui

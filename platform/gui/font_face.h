// FontFace: a LOGFONT resolved through fontconfig to a Cairo scaled font at its pixel
// size, with the metrics and per-character advances that measuring and drawing share,
// so that a measured width and a drawn width are the same number. Faces are cached
// per LOGFONT for the life of the process; resolve() is thread-safe and what it
// returns is immutable.
#pragma once
#include <cairo.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gui/gdi_types.h"

namespace gui {

class FontFace {
public:
    static std::shared_ptr<const FontFace> resolve(const LOGFONT& lf);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The family fontconfig chose ("Liberation Sans" for "Arial" and "MS Shell Dlg").
    const std::string& family() const { return family_; }
    // The family asked for, after the aliases of Windows face names.
    static std::string mappedFamily(std::string_view face);

    cairo_scaled_font_t* scaled() const { return scaled_; }
    double emPixels() const { return em_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int height() const { return ascent_ + descent_; }
    int advance(unsigned char c) const { return advance_[c]; }
    unsigned long glyph(unsigned char c) const { return glyph_[c]; }
    // Width in pixels of a Windows-1252 text: the sum of its advances (no kerning).
    int textWidth(std::string_view text) const;
    void metrics(TEXTMETRIC& tm) const;
    const LOGFONT& logfont() const { return lf_; }
    int underlineOffset() const { return underlineOffset_; }
    int lineThickness() const { return thickness_; }

private:
    FontFace() = default;
    LOGFONT lf_;
    std::string family_;
    cairo_scaled_font_t* scaled_ = nullptr;
    double em_ = 0;
    int ascent_ = 0, descent_ = 0, aveWidth_ = 0, maxWidth_ = 0;
    int underlineOffset_ = 1, thickness_ = 1;
    std::array<int, 256> advance_{};
    std::array<unsigned long, 256> glyph_{};
};

using FontFaceRef = std::shared_ptr<const FontFace>;

}  // namespace gui

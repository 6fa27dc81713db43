/*
 * Turns a LOGFONT into a shared FontFace measured for drawing: Windows family names are mapped to
 * Liberation families, fontconfig picks a matching font, and Cairo scales it to the requested
 * height. A process-wide cache under one mutex keeps Cairo faces by family, weight and slant, with
 * the family name fontconfig chose stored on each face, and keeps finished FontFaces by the
 * LOGFONT's contents. Each FontFace precomputes a glyph and a rounded advance for every byte read
 * as Windows-1252, so textWidth is a table sum, and metrics reports those numbers as a TEXTMETRIC.
 */
#include "platform/gui/font_face.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/runtime/text.h"

namespace gui {
namespace {

// Pixel height of a font whose LOGFONT leaves the height to the system.
constexpr int kDefaultCellHeight = 16;

// Both maps are read and filled only while mu is held.
struct Cache {
    std::mutex mu;
    std::map<std::string, cairo_font_face_t*> faces;  // by family/weight/slant
    std::map<std::string, std::shared_ptr<const FontFace>> fonts;
};

// Where a cached Cairo face keeps the family name fontconfig chose for it.
const cairo_user_data_key_t kFamilyKey{};

Cache& cache() {
    static Cache* c = [] {
        // fontconfig keeps its configuration until told to let go; faces already
        // made stay usable, and a later lookup would load the configuration again.
        std::atexit([] { FcFini(); });
        return new Cache;  // lives for the process: faces outlast static destructors
    }();
    return *c;
}

std::string keyOf(const LOGFONT& lf) {
    // The bytes before the face name plus the name up to its terminator, so leftover bytes after
    // the NUL in lfFaceName do not make different keys.
    std::string k(reinterpret_cast<const char*>(&lf), offsetof(LOGFONT, lfFaceName));
    k.append(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    return k;
}

int fcWeight(LONG w) {
    // Zero or negative means the normal weight 400; the rest is clamped to 1..1000 before
    // conversion to fontconfig's weight scale.
    if (w <= 0) w = FW_NORMAL;
    return FcWeightFromOpenType(std::clamp<int>(w, 1, 1000));
}

cairo_font_face_t* faceFor(const std::string& family, int weight, bool italic, std::string& chosen) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, weight);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!match) return nullptr;
    FcChar8* fam = nullptr;
    // chosen keeps the caller's value when the match reports no family.
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
        chosen = reinterpret_cast<const char*>(fam);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    return face;
}

}  // namespace

std::string FontFace::mappedFamily(std::string_view face) {
    // Matching ignores case and surrounding blanks; an empty name maps to Liberation Sans, and
    // unknown names come back trimmed with their case kept.
    std::string f = rt::lower(rt::trimView(face));
    if (f.empty() || f == "arial" || f == "ms shell dlg" || f == "ms shell dlg 2" || f == "ms sans serif" ||
        f == "tahoma" || f == "helvetica" || f == "segoe ui" || f == "microsoft sans serif" || f == "system")
        return "Liberation Sans";
    if (f == "times new roman" || f == "times" || f == "ms serif") return "Liberation Serif";
    if (f == "courier new" || f == "courier" || f == "fixedsys" || f == "terminal" || f == "lucida console")
        return "Liberation Mono";
    return std::string(rt::trimView(face));
}

std::shared_ptr<const FontFace> FontFace::resolve(const LOGFONT& lfIn) {
    Cache& c = cache();
    std::string key = keyOf(lfIn);
    // The lock is held through the whole build, so concurrent calls for one LOGFONT make it once.
    std::lock_guard<std::mutex> lk(c.mu);
    if (auto it = c.fonts.find(key); it != c.fonts.end()) return it->second;

    std::shared_ptr<FontFace> f(new FontFace);
    f->lf_ = lfIn;
    std::string family = mappedFamily(std::string_view(lfIn.lfFaceName, strnlen(lfIn.lfFaceName, LF_FACESIZE)));
    int weight = fcWeight(lfIn.lfWeight);
    bool italic = lfIn.lfItalic != 0;
    std::string faceKey = family + "/" + std::to_string(weight) + (italic ? "/i" : "/r");
    cairo_font_face_t* face;
    if (auto it = c.faces.find(faceKey); it != c.faces.end()) {
        face = it->second;
        // A reused face gives back the family name recorded when it was first made.
        f->family_ = reinterpret_cast<const char*>(cairo_font_face_get_user_data(
            face, &kFamilyKey));
    } else {
        std::string chosen = family;
        face = faceFor(family, weight, italic, chosen);
        // Without a fontconfig match, Cairo's generic sans-serif stands in, bold from
        // FC_WEIGHT_BOLD up.
        if (!face) face = cairo_toy_font_face_create("sans-serif", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                                     weight >= FC_WEIGHT_BOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        char* name = strdup(chosen.c_str());
        // The copied name is freed by the face's destructor through free.
        cairo_font_face_set_user_data(face, &kFamilyKey, name, free);
        c.faces.emplace(faceKey, face);
        f->family_ = chosen;
    }

    cairo_font_options_t* opt = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);

    // A negative height is the character (em) height, a positive one the cell height.
    double em;
    if (lfIn.lfHeight < 0) {
        em = -double(lfIn.lfHeight);
    } else {
        cairo_matrix_t unit;
        cairo_matrix_init_scale(&unit, 100, 100);
        cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &unit, &identity, opt);
        cairo_font_extents_t fe;
        cairo_scaled_font_extents(probe, &fe);
        cairo_scaled_font_destroy(probe);
        double cellPerEm = (fe.ascent + fe.descent) / 100.0;
        // Derives the em from a cell height with the face's cell-per-em ratio measured at size
        // 100: a 16-pixel cell at ratio 1.15 gives an em of about 13.9; 0 asks for
        // kDefaultCellHeight, and 1.15 stands in when the extents are not positive.
        if (cellPerEm <= 0) cellPerEm = 1.15;
        em = (lfIn.lfHeight == 0 ? kDefaultCellHeight : lfIn.lfHeight) / cellPerEm;
    }
    em = std::max(em, 1.0);
    f->em_ = em;
    cairo_matrix_t fm;
    cairo_matrix_init_scale(&fm, em, em);
    f->scaled_ = cairo_scaled_font_create(face, &fm, &identity, opt);
    cairo_font_options_destroy(opt);

    cairo_font_extents_t fe;
    cairo_scaled_font_extents(f->scaled_, &fe);
    // Rounds up except within 0.01 above a whole number: 12.005 gives 12, 12.3 gives 13.
    f->ascent_ = int(std::ceil(fe.ascent - 0.01));
    f->descent_ = int(std::ceil(fe.descent - 0.01));
    // Underline thickness is em / 14 rounded, at least 1; the offset is em / 9 rounded but kept
    // below the descent less the thickness, and at least 1.
    f->thickness_ = std::max(1, int(std::lround(em / 14)));
    f->underlineOffset_ = std::max(1, std::min(f->descent_ - f->thickness_, int(std::lround(em / 9))));

    int sum = 0, letters = 0, maxW = 0;
    for (int ch = 0; ch < 256; ++ch) {
        char b = char(ch);
        // Bytes below 0x20 are shaped as a blank, and their advance is then forced to 0.
        std::string utf = ch < 0x20 ? std::string(" ") : rt::cp1252ToUtf8(std::string_view(&b, 1));
        cairo_glyph_t* glyphs = nullptr;
        int n = 0;
        if (cairo_scaled_font_text_to_glyphs(f->scaled_, 0, 0, utf.data(), int(utf.size()), &glyphs, &n, nullptr,
                                             nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            n > 0) {
            // Only the first glyph of each byte's text is kept; a byte that fails to shape keeps
            // its prior table entries.
            f->glyph_[size_t(ch)] = glyphs[0].index;
            cairo_text_extents_t te;
            cairo_scaled_font_glyph_extents(f->scaled_, glyphs, 1, &te);
            f->advance_[size_t(ch)] = int(std::lround(te.x_advance));
        }
        cairo_glyph_free(glyphs);
        if (ch < 0x20) f->advance_[size_t(ch)] = 0;
        maxW = std::max(maxW, f->advance_[size_t(ch)]);
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            sum += f->advance_[size_t(ch)];
            ++letters;
        }
    }
    // Rounded mean advance of the 52 ASCII letters: a total of 312 gives (312 + 26) / 52 = 6.
    f->aveWidth_ = letters ? (sum + letters / 2) / letters : 0;
    f->maxWidth_ = maxW;
    // Over 512 entries the FontFace map is emptied; the Cairo face map is never trimmed.
    if (c.fonts.size() > 512) c.fonts.clear();  // holders keep their faces; the cache only forgets
    c.fonts.emplace(key, f);
    return f;
}

FontFace::~FontFace() {
    if (scaled_) cairo_scaled_font_destroy(scaled_);
}

int FontFace::textWidth(std::string_view text) const {
    int w = 0;
    // Each byte adds its own table advance, with no kerning between them.
    for (unsigned char ch : text) w += advance_[ch];
    return w;
}

void FontFace::metrics(TEXTMETRIC& tm) const {
    tm = TEXTMETRIC{};
    tm.tmHeight = height();
    tm.tmAscent = ascent_;
    tm.tmDescent = descent_;
    // Internal leading is the cell height less the rounded em, never below 0; a weight of 0 is
    // reported as FW_NORMAL.
    tm.tmInternalLeading = std::max(0, height() - int(std::lround(em_)));
    tm.tmAveCharWidth = aveWidth_;
    tm.tmMaxCharWidth = maxWidth_;
    tm.tmWeight = lf_.lfWeight ? lf_.lfWeight : FW_NORMAL;
    tm.tmItalic = lf_.lfItalic;
    tm.tmUnderlined = lf_.lfUnderline;
    tm.tmStruckOut = lf_.lfStrikeOut;
    tm.tmCharSet = lf_.lfCharSet;
}

}  // namespace gui

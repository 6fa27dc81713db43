// QuonSmartColor: a Color given as red, green and blue, as one colour value, or as
// a text of three numbers separated by commas; and the charts' palette.
#include <mutex>
#include <vector>

#include "dizudar/common/chart_support.h"
#include "dizudar/pie/pie.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/registry.h"

namespace dizudar::pie {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

// Text that is not numeric gives 0.
int part(std::string_view text) {
    Usual v = rt::valOf(text);
    return v.isNumeric() ? int(v.toInt64()) : 0;
}

// COLORREF values (0x00BBGGRR).
constexpr gui::COLORREF kFills[kPaletteSize] = {0x800000, 0xFF0000, 0xFF8000, 0x80FF00, 0x008000,
                                                0x000080, 0x0080FF, 0x0000FF, 0x000000, 0x808080};

struct Palette {
    std::vector<Usual> brushes, pens;
};

// Brushes and pens for every palette position are created on the first call and never freed.
// Initialising the static local is thread-safe in C++.
const Palette& palette() {
    // Built once, on the first chart, and kept for the process.
    static Palette* p = [] {
        auto* made = new Palette;
        for (int i = 1; i <= kPaletteSize; ++i) {
            Usual brush[1] = {makeSmartColor(Usual(int32_t(paletteFill(i))))};
            made->brushes.push_back(rt::CreateInstance(rt::Symbol("BRUSH"), brush));
            Usual pen[1] = {makeSmartColor(Usual(int32_t(paletteOutline(i))))};
            made->pens.push_back(rt::CreateInstance(rt::Symbol("PEN"), pen));
        }
        return made;
    }();
    return *p;
}

}  // namespace

// Splits at the first two commas; missing parts read as 0. E.g. "255,255,204" gives 255, 255, 204
// and "10" gives 10, 0, 0.
gui::COLORREF colorFromText(std::string_view text) {
    size_t first = text.find(',');
    std::string_view red = text.substr(0, first), green, blue;
    if (first != std::string_view::npos) {
        std::string_view rest = text.substr(first + 1);
        size_t second = rest.find(',');
        green = rest.substr(0, second);
        if (second != std::string_view::npos) blue = rest.substr(second + 1);
    }
    return gui::RGB(part(red), part(green), part(blue));
}

Usual makeSmartColor(const Usual& colour) {
    Usual a[1] = {colour};
    return rt::CreateInstance(rt::Symbol("QUONSMARTCOLOR"), a);
}

// Positions are 1-based; anything outside 1 to kPaletteSize gives colour 0.
gui::COLORREF paletteFill(int position) {
    return position >= 1 && position <= kPaletteSize ? kFills[position - 1] : 0;
}

gui::COLORREF paletteOutline(int position) {
    gui::COLORREF c = paletteFill(position);
    // Passes the fill to ColorLumen with 0.8 when its ColorLuxIndex exceeds 50, and 1.2 otherwise.
    return res::ColorLumen(c, res::ColorLuxIndex(c) > 50 ? 0.8 : 1.2);
}

Usual paletteBrush(int position) {
    // Positions outside the palette give nil, which callers treat as having no brush or pen.
    return position >= 1 && position <= kPaletteSize ? palette().brushes[size_t(position - 1)] : Usual();
}

Usual palettePen(int position) {
    return position >= 1 && position <= kPaletteSize ? palette().pens[size_t(position - 1)] : Usual();
}

void registerSmartColorClass() {
    rt::ExportedClassBuilder b(kModule, "QuonSmartColor", "COLOR");
    b.method("Init", [](Object& o, Args a) {
        const Usual& first = arg(a, 0);
        // Text is parsed into red, green and blue. Any other first argument is passed on with the
        // next two, and a nil second argument becomes -1.
        if (first.isString()) {
            gui::COLORREF c = colorFromText(first.str());
            Usual rgb[3] = {Usual(int32_t(gui::GetRValue(c))), Usual(int32_t(gui::GetGValue(c))),
                            Usual(int32_t(gui::GetBValue(c)))};
            gui::SendSuper(o, "COLOR", rt::Symbol("INIT"), rgb);
        } else {
            Usual rgb[3] = {first, arg(a, 1).isNil() ? Usual(-1) : arg(a, 1), arg(a, 2)};
            gui::SendSuper(o, "COLOR", rt::Symbol("INIT"), rgb);
        }
        return selfOf(o);
    });
}

}  // namespace dizudar::pie

// Images stored in BLOB fields written to temporary files for the report engine:
// BlobSave every time, BlobSaveCache once per alias, record, value and format.
#include <functional>
#include <vector>

#include "platform/os/clock.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/symbol.h"
#include "platform/runtime/typefuncs.h"
#include "reportext/color_replace.h"
#include "reportext/image.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"
#include "reportext/temp_files.h"

namespace reportext {
namespace {

enum class Format { Png, Jpeg, Bmp };

// The image component that reports once used had JPEG qualities of its own (5 in
// BlobSave, its default in BlobSaveCache); both are a good quality for print here.
constexpr int kJpegQuality = 75;

std::string_view extensionOf(Format f) { return f == Format::Png ? ".PNG" : f == Format::Jpeg ? ".JPG" : ".BMP"; }

// The value's identity in the cache: its length and a 64-bit hash of its bytes.
struct ValueKey {
    size_t size = 0;
    size_t hash = 0;
    bool operator==(const ValueKey&) const = default;
};
ValueKey keyOf(std::string_view bytes) { return {bytes.size(), std::hash<std::string_view>{}(bytes)}; }

struct CacheEntry {
    Usual alias;
    uint32_t recno = 0;
    ValueKey value;
    Format format = Format::Bmp;
    std::string file;
};

std::vector<CacheEntry>& imageCache() {
    static auto* cache = new std::vector<CacheEntry>;
    return *cache;
}

// Decodes, recolours when asked, encodes and writes; "" for anything that fails.
std::string saveImage(std::string_view bytes, Format format, const Usual& newColor) {
    std::optional<Image> image;
    {
        // The value's bytes stay where they are while the decoder reads them.
        rt::DynLockGuard lock;
        image = decodeImage(bytes);
    }
    if (!image) return {};
    if (newColor.isNumeric())
        *image = ReplaceColorBmp(*image, GetPixelColor(*image), uint32_t(newColor.toInt64()) & 0xFFFFFF, kReplaceTolerance);
    std::string file = format == Format::Png ? encodePng(*image) : format == Format::Jpeg ? encodeJpeg(*image, kJpegQuality)
                                                                                          : encodeBmp(*image);
    if (file.empty()) return {};
    return writeNewFile(imageFolder(), "RPT" + std::to_string(os::GetTickCount()), extensionOf(format), file);
}

}  // namespace

Usual BlobSave(const Usual& x, const Usual& uFormat, const Usual& nColor) {
    Format format = Format::Bmp;
    if (uFormat.isLogic()) format = uFormat.asLogic() ? Format::Jpeg : Format::Bmp;
    else if (uFormat.isSymbol() && uFormat.asSymbol() == rt::Symbol("PNG")) format = Format::Png;
    else if (uFormat.isSymbol() && uFormat.asSymbol() == rt::Symbol("JPG")) format = Format::Jpeg;
    if (rt::Empty(x) || !x.isString()) return Usual("");
    return Usual(saveImage(x.str(), format, nColor));
}

Usual BlobSaveCache(const Usual& x, const Usual& isjpg, const Usual& xAlias) {
    Format format = isjpg.isLogic() && isjpg.asLogic() ? Format::Jpeg : Format::Bmp;
    std::string_view bytes = x.isString() ? x.str() : std::string_view();
    uint32_t recno = recNoOfAlias(xAlias);
    ValueKey value = keyOf(bytes);
    auto& cache = imageCache();
    for (const CacheEntry& e : cache)
        if (e.recno == recno && e.format == format && e.value == value && sameAlias(e.alias, xAlias)) return Usual(e.file);
    if (rt::Empty(x) || !x.isString()) return Usual("");
    std::string file = saveImage(bytes, format, Usual());
    if (file.empty()) return Usual("");
    cache.push_back({xAlias, recno, value, format, file});
    return Usual(file);
}

Usual BlobClearCache(const Usual& x) {
    clearCacheEntries(imageCache(), x);
    return Usual("");
}

}  // namespace reportext

// GeneraQR: a QR-code picture (PNG) in the host's temporary folder. The data is
// Windows-1252 text, encoded as UTF-8 bytes so that readers show accented letters;
// the size is the module size in pixels; the type the error-correction level
// (0 L, 1 M, 2 Q, 3 H). One new file per call.
#include <qrencode.h>

#include <algorithm>
#include <memory>

#include "platform/os/code_page.h"
#include "platform/os/path_map.h"
#include "platform/runtime/convert.h"
#include "reportext/image.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"
#include "reportext/temp_files.h"

namespace reportext {
namespace {

constexpr std::string_view kQrName = "__QrCode";
constexpr std::string_view kQrExtension = ".png";
constexpr int kQuietModules = 4;  // the blank margin readers need around the symbol
constexpr long long kLargestModule = 64;
// The largest picture side: big modules on a big symbol are scaled down to fit.
constexpr int kLargestSide = 4096;

struct QrFree {
    void operator()(QRcode* q) const { QRcode_free(q); }
};

Image render(const QRcode& qr, int module) {
    int side = (qr.width + 2 * kQuietModules) * module;
    Image image;
    image.width = image.height = side;
    image.pixels.assign(size_t(side) * size_t(side), 0xFFFFFF);
    for (int y = 0; y < qr.width; ++y) {
        for (int x = 0; x < qr.width; ++x) {
            if (!(qr.data[y * qr.width + x] & 1)) continue;
            for (int dy = 0; dy < module; ++dy) {
                uint32_t* row = &image.pixels[size_t((y + kQuietModules) * module + dy) * size_t(side)];
                std::fill_n(row + (x + kQuietModules) * module, module, 0x000000u);
            }
        }
    }
    return image;
}

}  // namespace

Usual GeneraQR(const Usual& cData, const Usual& nSize, const Usual& nType) {
    int module = int(std::clamp(nSize.isNumeric() ? nSize.toInt64() : 4LL, 1LL, kLargestModule));
    int level = int(std::clamp(nType.isNumeric() ? nType.toInt64() : 0LL, 0LL, 3LL));
    std::string data = os::convertCodePage(rt::asStringText(cData), 1252, os::CP_UTF8).value_or("");
    if (data.empty()) return Usual("");
    std::unique_ptr<QRcode, QrFree> qr(QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.data()),
                                                         0, QRecLevel(QR_ECLEVEL_L + level)));
    if (!qr) return Usual("");
    module = std::max(1, std::min(module, kLargestSide / (qr->width + 2 * kQuietModules)));
    std::string png = encodePng(render(*qr, module));
    Usual folder = hostField("PATHTMP");
    if (png.empty() || !folder.isString()) return Usual("");
    std::string unique = writeUniqueFile(os::mapPath(folder.string() + std::string(kQrName)), kQrExtension, png);
    if (unique.empty()) return Usual("");
    return Usual(folder.string() + std::string(kQrName) + unique + std::string(kQrExtension));
}

}  // namespace reportext

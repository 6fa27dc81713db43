// JPEG through the TurboJPEG interface of libjpeg-turbo, which reports errors as
// results (no long jumps through our frames). Four-colour files (CMYK, or YCCK
// that the library turns into CMYK) are decoded as inks and printed into RGB; a
// file with the Adobe marker stores its inks inverted, as Adobe's programs write
// them.
#include <turbojpeg.h>

#include <cstring>

#include "reportext/image.h"

namespace reportext {
namespace {

class TjHandle {
public:
    explicit TjHandle(tjhandle h) : h_(h) {}
    ~TjHandle() {
        if (h_) tjDestroy(h_);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
    tjhandle get() const { return h_; }

private:
    tjhandle h_;
};

// Whether the file carries the Adobe marker (an APP14 segment that begins with
// "Adobe") among the segments before its first scan.
bool hasAdobeMarker(std::string_view bytes) {
    size_t i = 2;  // after the start-of-image marker
    while (i + 4 <= bytes.size()) {
        if (uint8_t(bytes[i]) != 0xFF) return false;
        const uint8_t marker = uint8_t(bytes[i + 1]);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // start of scan, end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        const size_t length = size_t(uint8_t(bytes[i + 2])) << 8 | uint8_t(bytes[i + 3]);
        if (length < 2) return false;
        if (marker == 0xEE && length >= 2 + 5 && bytes.substr(i + 4, 5) == "Adobe") return true;
        i += 2 + length;
    }
    return false;
}

// Pixels that hold four ink bytes each (C, M, Y, K) made 0x00RRGGBB in place: each
// colour is what its ink and the black leave of white.
void printInks(std::vector<uint32_t>& pixels, bool inverted) {
    for (uint32_t& pixel : pixels) {
        unsigned char ink[4];
        std::memcpy(ink, &pixel, 4);
        uint32_t left[4];
        for (int k = 0; k < 4; ++k) left[k] = inverted ? ink[k] : 255u - ink[k];
        const auto channel = [&](int k) { return (left[k] * left[3] + 127) / 255; };
        pixel = channel(0) << 16 | channel(1) << 8 | channel(2);
    }
}

}  // namespace

std::optional<Image> decodeJpeg(std::string_view bytes) {
    TjHandle tj(tjInitDecompress());
    if (!tj.get()) return std::nullopt;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, (unsigned long)bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
        return std::nullopt;
    if (width < 0 || height < 0 || !acceptableSize(uint64_t(width), uint64_t(height))) return std::nullopt;
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // Progressive files with thousands of scans would take minutes: they are refused.
    if (tjDecompress2(tj.get(), data, (unsigned long)bytes.size(), reinterpret_cast<unsigned char*>(image.pixels.data()),
                      width, width * 4, height, inks ? TJPF_CMYK : TJPF_BGRX, TJFLAG_LIMITSCANS) != 0)
        return std::nullopt;
    if (inks) printInks(image.pixels, hasAdobeMarker(bytes));
    else
        for (uint32_t& p : image.pixels) p &= 0xFFFFFF;
    return image;
}

std::string encodeJpeg(const Image& image, int quality) {
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        return {};
    TjHandle tj(tjInitCompress());
    if (!tj.get()) return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Full colour resolution: report pictures are mostly logos and signatures with sharp colour edges.
    int rc = tjCompress2(tj.get(), reinterpret_cast<const unsigned char*>(image.pixels.data()), image.width,
                         image.width * 4, image.height, TJPF_BGRX, &out, &size, TJSAMP_444, quality, 0);
    std::string bytes;
    if (rc == 0 && out) bytes.assign(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    return bytes;
}

}  // namespace reportext

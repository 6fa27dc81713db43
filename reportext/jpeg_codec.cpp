// JPEG through the TurboJPEG interface of libjpeg-turbo, which reports errors as
// results (no long jumps through our frames).
#include <turbojpeg.h>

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
    // Progressive files with thousands of scans would take minutes: they are refused.
    if (tjDecompress2(tj.get(), data, (unsigned long)bytes.size(), reinterpret_cast<unsigned char*>(image.pixels.data()),
                      width, width * 4, height, TJPF_BGRX, TJFLAG_LIMITSCANS) != 0)
        return std::nullopt;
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

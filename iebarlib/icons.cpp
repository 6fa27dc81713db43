// The icon resources "ICO_AVANTI" and "ICO_INDIETRO" (16 x 16, our own artwork: a
// white arrow on a green rounded square, pointing right and left), registered
// with the library, and the two icons the headers draw, loaded once per process.
#include <mutex>
#include <string_view>
#include <vector>

#include "iebarlib/objects.h"
#include "platform/gui/icons.h"

namespace iebar {
namespace {

// D rim, G face, W arrow, . transparent.
constexpr std::string_view kForward[16] = {
    "..DDDDDDDDDDDD..", ".DGGGGGGGGGGGGD.", "DGGGGGGGGGGGGGGD", "DGGGGGGGWGGGGGGD",
    "DGGGGGGGWWGGGGGD", "DGGGGGGGWWWGGGGD", "DGGWWWWWWWWWGGGD", "DGGWWWWWWWWWWGGD",
    "DGGWWWWWWWWWWGGD", "DGGWWWWWWWWWGGGD", "DGGGGGGGWWWGGGGD", "DGGGGGGGWWGGGGGD",
    "DGGGGGGGWGGGGGGD", "DGGGGGGGGGGGGGGD", ".DGGGGGGGGGGGGD.", "..DDDDDDDDDDDD..",
};

uint32_t argb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

std::vector<uint32_t> pixels(bool mirrored) {
    std::vector<uint32_t> out(16 * 16, 0);
    for (int y = 0; y < 16; ++y) {
        // The face runs from a light green at the top to a deeper one at the bottom.
        int r = 102 - 46 * y / 15, g = 187 - 45 * y / 15, b = 106 - 46 * y / 15;
        for (int x = 0; x < 16; ++x) {
            char c = kForward[y][size_t(mirrored ? 15 - x : x)];
            uint32_t& p = out[size_t(y * 16 + x)];
            if (c == 'D') p = argb(27, 94, 32);
            else if (c == 'G') p = argb(r, g, b);
            else if (c == 'W') p = argb(255, 255, 255);
        }
    }
    return out;
}

struct Icons {
    std::mutex mu;
    gui::HICON forward = nullptr, back = nullptr;
};
Icons& icons() {
    static Icons* i = new Icons;  // kept for the life of the process
    return *i;
}

}  // namespace

void registerIcons() {
    gui::RegisterIconResource(kModule, "ICO_AVANTI", 16, 16, pixels(false));
    gui::RegisterIconResource(kModule, "ICO_INDIETRO", 16, 16, pixels(true));
}

void loadIcons() {
    Icons& i = icons();
    std::lock_guard<std::mutex> lk(i.mu);
    if (i.forward) return;
    i.forward = gui::LoadIconResource(kModule, "ICO_AVANTI");
    if (!i.back) i.back = gui::LoadIconResource(kModule, "ICO_INDIETRO");
}

gui::HICON forwardIcon() {
    std::lock_guard<std::mutex> lk(icons().mu);
    return icons().forward;
}

gui::HICON backIcon() {
    std::lock_guard<std::mutex> lk(icons().mu);
    return icons().back;
}

}  // namespace iebar

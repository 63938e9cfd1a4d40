#include "field/field_colour_map.h"

#include <array>
#include <cmath>

namespace thermoreg {

namespace {

// Viridis sampled at tenths of the way, i / 9; linear between them differs
// from the full map by at most two units of 255.
constexpr Rgb kAnchors[] = {
    {0x44, 0x01, 0x54}, {0x48, 0x28, 0x78}, {0x3E, 0x4A, 0x89}, {0x31, 0x68, 0x8E}, {0x26, 0x82, 0x8E},
    {0x1F, 0x9E, 0x89}, {0x35, 0xB7, 0x79}, {0x6D, 0xCD, 0x59}, {0xB4, 0xDE, 0x2C}, {0xFD, 0xE7, 0x25},
};
constexpr int kSegments = int(std::size(kAnchors)) - 1;
constexpr int kTableSize = 256;

std::uint8_t Mix(std::uint8_t a, std::uint8_t b, double w) { return std::uint8_t(std::lround(a + (b - a) * w)); }

// The map is looked up per cell on every repaint: a table is cheaper than
// the interpolation.
const std::array<Rgb, kTableSize>& Table() {
    static const std::array<Rgb, kTableSize> table = [] {
        std::array<Rgb, kTableSize> t{};
        for (int i = 0; i < kTableSize; ++i) {
            const double at = double(i) / (kTableSize - 1) * kSegments;
            const int seg = at >= kSegments ? kSegments - 1 : int(at);
            const double w = at - seg;
            const Rgb& a = kAnchors[seg];
            const Rgb& b = kAnchors[seg + 1];
            t[i] = {Mix(a.r, b.r, w), Mix(a.g, b.g, w), Mix(a.b, b.b, w)};
        }
        return t;
    }();
    return table;
}

}  // namespace

Rgb ViridisColour(double t) {
    if (!(t > 0)) return Table().front();
    if (t >= 1) return Table().back();
    return Table()[std::size_t(std::lround(t * (kTableSize - 1)))];
}

double ScalePosition(double value, double low, double high) {
    if (!(high > low)) return 0.5;
    const double p = (value - low) / (high - low);
    return p < 0 ? 0 : p > 1 ? 1 : p;
}

}  // namespace thermoreg

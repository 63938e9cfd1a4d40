// Colours of the temperature field: viridis, a perceptually uniform map
// that reads the same in grey and to colour-blind eyes, dark violet at the
// low end of the scale and yellow at the high end.
#pragma once

#include <cstdint>

namespace thermoreg {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour at `t` from 0 (low) to 1 (high); outside that range the nearer
// end, NaN the low end.
Rgb ViridisColour(double t);

// Where `value` lies on the scale from `low` to `high`, 0 to 1 (clamped);
// 0.5 for an empty scale, so a uniform frame shows the middle colour.
double ScalePosition(double value, double low, double high);

}  // namespace thermoreg

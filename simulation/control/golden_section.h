// The largest value of a function that is unimodal on [lo, hi], by golden
// section. Each step keeps the part that holds the larger of the two inner
// values (on a tie, the upper part); it ends when `narrow(lo, hi)` holds or
// after `maxSteps` steps. Every caller wants the last two inner points, not
// only the larger value: the peak searches here read the value, the gain
// search the point.
//
// Worked example: f(x) = -(x - 2)^2 on [0, 5], narrow = (hi - lo <= 1e-10 * hi),
// ends after 50 steps (52 calls of f) at x1 = 1.99999999996, x2 = 2.000000000003,
// Max() = -1.03e-23.
#pragma once

#include <algorithm>
#include <cmath>

namespace thermoreg {

struct GoldenBracket {
    double x1, f1;  // the lower inner point and its value
    double x2, f2;  // the upper one

    double Max() const { return std::max(f1, f2); }
    // The point of the larger value; on a tie the upper one.
    double ArgMax() const { return f1 > f2 ? x1 : x2; }
};

template <class F, class Narrow>
GoldenBracket GoldenSectionMax(F f, double lo, double hi, Narrow narrow, int maxSteps = 200) {
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < maxSteps && !narrow(lo, hi); ++i) {
        if (f1 > f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - g * (hi - lo), f1 = f(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + g * (hi - lo), f2 = f(x2);
        }
    }
    return {x1, f1, x2, f2};
}

}  // namespace thermoreg

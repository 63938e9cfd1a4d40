#include "control/setpoint_weight.h"

#include <algorithm>
#include <cmath>

namespace thermoreg {

std::optional<double> SetpointOvershoot(std::span<const double> y, double r) {
    if (r == 0 || y.empty()) return std::nullopt;
    const double beyond = r > 0 ? *std::max_element(y.begin(), y.end()) - r : r - *std::min_element(y.begin(), y.end());
    return std::max(0.0, beyond) / std::abs(r) * 100;
}

namespace {

bool Holds(const std::optional<double>& overshoot) { return overshoot && *overshoot <= kSetpointWeightOvershoot; }

// b = k / 100, the double nearest each hundredth.
double Weight(int k) { return k / 100.0; }

}  // namespace

std::optional<SetpointWeight> FindSetpointWeight(const WeightedLoopRun& run, double r) {
    SetpointWeight result;
    std::optional<WeightedRun> last;
    auto runAt = [&](int k) {
        ++result.runs;
        last = run(Weight(k));
        return last.has_value();
    };
    if (!runAt(100)) return std::nullopt;
    result.overshootPercent = SetpointOvershoot(last->y, r);
    if (r == 0 || Holds(result.overshootPercent)) return result;
    const WeightedRun y1 = *last;
    if (!runAt(0)) return std::nullopt;
    const WeightedRun y0 = *last;
    const std::size_t n = std::min(y0.y.size(), y1.y.size());
    const bool linear = !y0.limited && !y1.limited;
    // Known by runs: k = lo holds (none yet: -1), k = hi does not.
    int lo = -1, hi = 100;
    std::optional<double> loOvershoot;
    const auto zero = SetpointOvershoot(y0.y, r);
    if (Holds(zero)) {
        lo = 0;
        loOvershoot = zero;
    }
    // The largest k whose prediction on the line holds. On the line a b
    // above 0 may hold where b = 0 does not: the overshoot can dip first.
    int guess = 0;
    std::vector<double> predicted(n);
    for (int k = 99; k >= 1 && (lo == 0 || linear); --k) {
        const double b = Weight(k);
        for (std::size_t i = 0; i < n; ++i) predicted[i] = y0.y[i] + b * (y1.y[i] - y0.y[i]);
        if (Holds(SetpointOvershoot(predicted, r))) {
            guess = k;
            break;
        }
    }
    if (guess > 0) {
        if (!runAt(guess)) return std::nullopt;
        const auto overshoot = SetpointOvershoot(last->y, r);
        if (Holds(overshoot)) {
            lo = guess;
            loOvershoot = overshoot;
            if (linear) hi = guess + 1;
        } else {
            hi = guess;
        }
    } else if (linear) {
        hi = lo + 1;  // the line holds nowhere above lo
    }
    if (!linear && lo < 0) hi = 0;  // none holds at b = 0: taken as none at all
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (mid == 0) {  // run already, and did not hold
            hi = 0;
            continue;
        }
        if (!runAt(mid)) return std::nullopt;
        const auto overshoot = SetpointOvershoot(last->y, r);
        if (Holds(overshoot)) {
            lo = mid;
            loOvershoot = overshoot;
        } else {
            hi = mid;
        }
    }
    if (lo < 0) {
        result.weight = 0;
        result.overshootPercent = zero;
    } else {
        result.weight = Weight(lo);
        result.overshootPercent = loOvershoot;
    }
    return result;
}

}  // namespace thermoreg

/*
 * Condenses a loop run into error sums, overshoot, rise and settling times and regulator output
 * figures. One function works on plain spans, and the grid's loop and the predicted loop both pass
 * through it, so they are judged alike.
 */
#include "control/loop_figures.h"

#include <algorithm>
#include <cmath>

#include "control/setpoint_weight.h"

namespace thermoreg {

namespace {

constexpr double kStep = 0.01;
constexpr double kBand = 0.02;

// First time y / r reaches p, or none.
std::optional<double> Crossing(std::span<const double> times, std::span<const double> y, double r, double p) {
    double tBefore = 0, before = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double ratio = y[i] / r;
        // Earlier samples were below p, so ratio - before is positive. With p = 0.1, a ratio of
        // 0.08 at 1.00 s and 0.12 at 1.01 s give 1.005 s.
        if (ratio >= p) return tBefore + (p - before) / (ratio - before) * (times[i] - tBefore);
        tBefore = times[i];
        before = ratio;
    }
    return std::nullopt;
}

}  // namespace

LoopFigures ComputeLoopFigures(std::span<const double> times, std::span<const double> y, std::span<const double> u,
                               double r, double umin, double umax) {
    LoopFigures out;
    const std::size_t n = std::min({times.size(), y.size(), u.size()});
    if (n == 0) return out;
    times = times.first(n), y = y.first(n), u = u.first(n);

    double iae = 0, ise = 0, itae = 0, peakU = u[0];
    std::size_t atLimit = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = r - y[i];
        iae += std::abs(e) * kStep;
        ise += e * e * kStep;
        itae += times[i] * std::abs(e) * kStep;
        peakU = std::max(peakU, u[i]);
        // Joined by "or", so a step counts once even when umin equals umax.
        if (u[i] == umin || u[i] == umax) ++atLimit;
    }
    out.iae = iae, out.ise = ise, out.itae = itae;
    out.peakU = peakU;
    out.timeAtLimit = double(atLimit) * kStep;
    out.steadyError = r - y[n - 1];
    // The figures below divide by r or measure against it, so they stay empty for a zero setpoint.
    if (r == 0) return out;

    out.overshootPercent = SetpointOvershoot(y, r);
    const auto low = Crossing(times, y, r, 0.1), high = Crossing(times, y, r, 0.9);
    if (low && high) out.riseTime = *high - *low;
    // (0, 0) lies outside the band, so some sample before the first one
    // inside always exists.
    const double band = kBand * std::abs(r);
    // Ends one past the last sample outside the band. For r = 100 and y = 0, 97, 99, 103, 101 it
    // ends at 4, giving times[4]; a value of n means the last sample is still outside.
    std::size_t firstSettled = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::abs(y[i] - r) > band) firstSettled = i + 1;
    if (firstSettled < n) out.settlingTime = times[firstSettled];
    return out;
}

LoopFigures ComputeLoopFigures(const LoopRecord& rec) {
    // Read once, so the spans have equal length even while the run is adding steps.
    const int n = rec.Steps();
    return ComputeLoopFigures(rec.Times(n), rec.Y(n), rec.U(n), rec.Setpoint(), rec.Settings().umin,
                              rec.Settings().umax);
}

PredictionFigures ComputePredictionFigures(const LoopRecord& rec) {
    PredictionFigures out;
    const int n = rec.Steps();
    const auto yModel = rec.YModel(n), y = rec.Y(n);
    if (yModel.empty()) return out;
    // The u passed here is the grid loop's, so only figures that do not depend on u are taken from
    // the result.
    const LoopFigures f = ComputeLoopFigures(rec.Times(n), yModel, rec.U(n), rec.Setpoint(), rec.Settings().umin,
                                             rec.Settings().umax);
    out.overshootPercent = f.overshootPercent;
    out.settlingTime = f.settlingTime;
    out.iae = f.iae;
    double error = 0;
    for (std::size_t i = 0; i < yModel.size(); ++i) error = std::max(error, std::abs(y[i] - yModel[i]));
    out.error = error;
    return out;
}

}  // namespace thermoreg

#include "control/loop_margins.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "control/golden_section.h"

namespace thermoreg {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr int kPointsPerDecade = 500;
constexpr double kDecadesBeyond = 4;
constexpr double kMaxDelayPhaseStep = 0.05;  // rad
constexpr double kDenseMagnitude = 0.05;
constexpr double kMaxDelayPeriods = 200;

struct Loop {
    double kk, ti, td, n, theta, tau;

    // C / Kc: its real part is at least 1, so its argument is continuous.
    Complex Regulator(double w) const {
        Complex c = 1;
        if (ti != kNoIntegral) c += 1.0 / Complex(0, w * ti);
        if (td > 0) {
            const Complex s(0, w * td);
            c += s / (1.0 + s / n);
        }
        return c;
    }
    double Magnitude(double w) const { return kk * std::abs(Regulator(w)) / std::hypot(1.0, w * tau); }
    double Phase(double w) const { return std::arg(Regulator(w)) - w * theta - std::atan(w * tau); }
    double Sensitivity(double w) const {
        const Complex l = kk * Regulator(w) * std::polar(1.0, -w * theta) / Complex(1, w * tau);
        return 1 / std::abs(1.0 + l);
    }
};

// A root of f between a and b (f(a) and f(b) on opposite sides of 0), by
// bisection of log omega.
template <class F>
double Bisect(F f, double a, double b) {
    const bool aPositive = f(a) > 0;
    for (int i = 0; i < 200 && b / a - 1 > 1e-13; ++i) {
        const double m = std::sqrt(a * b);
        ((f(m) > 0) == aPositive ? a : b) = m;
    }
    return std::sqrt(a * b);
}

// The largest value of f in [a, b], f unimodal there.
template <class F>
double GoldenMax(F f, double a, double b) {
    return GoldenSectionMax(f, a, b, [](double lo, double hi) { return hi - lo <= 1e-10 * hi; }).Max();
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

std::optional<LoopMargins> ComputeMargins(const PidGains& g, const FopdtModel& m, double filter) {
    const double kk = g.kc * m.gain;
    if (!Finite(kk) || !(kk > 0) || !(g.ti > 0) || std::isnan(g.ti) || !Finite(g.td) || g.td < 0 ||
        !Finite(filter) || filter <= 0 || !Finite(m.delay) || m.delay < 0 || !Finite(m.timeConstant) ||
        m.timeConstant < 0)
        return std::nullopt;
    const Loop loop{kk, g.ti, g.td, filter, m.delay, m.timeConstant};

    double tMax = 0, tMin = kNoIntegral;
    for (double t : {m.timeConstant, m.delay, g.ti == kNoIntegral ? 0.0 : g.ti, g.td, g.td / filter}) {
        if (!Finite(t)) return std::nullopt;  // Td/N overflowing: no scale to scan to
        if (t > 0) tMax = std::max(tMax, t), tMin = std::min(tMin, t);
    }
    if (tMax == 0) tMax = tMin = 1;
    const double highGain = std::max(1.0, kk * (g.td > 0 ? 1 + filter : 1));
    const double wLow = std::pow(10.0, -kDecadesBeyond) / tMax;
    const double wHigh = std::pow(10.0, kDecadesBeyond) * highGain / tMin;
    // Both ends finite and apart: the scan then takes at most 500 points for
    // each of the ~630 decades a double spans, and the dense part at most
    // 200 delay periods at 0.05 rad.
    if (!(wLow > 0) || !Finite(wHigh) || !(wHigh > wLow)) return std::nullopt;
    const double ratio = std::pow(10.0, 1.0 / kPointsPerDecade);

    // Where the delay's phase must be followed closely: past the first
    // -180 deg and as far as |L| is not small.
    double wDense = 0;
    if (m.delay > 0) {
        double lastLarge = 0;
        for (double w = wLow; w < wHigh; w *= ratio)
            if (loop.Magnitude(w) >= kDenseMagnitude) lastLarge = w;
        wDense = std::min(std::max(1.1 * 1.5 * kPi / m.delay, lastLarge), kMaxDelayPeriods * 2 * kPi / m.delay);
    }
    std::vector<double> grid;
    for (double w = wLow; w < wHigh;) {
        grid.push_back(w);
        double next = w * ratio;
        if (w < wDense) next = std::min(next, w + kMaxDelayPhaseStep / m.delay);
        w = next;
    }
    grid.push_back(wHigh);

    std::vector<double> magnitude(grid.size()), phase(grid.size()), sensitivity(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        magnitude[i] = loop.Magnitude(grid[i]);
        phase[i] = loop.Phase(grid[i]);
        sensitivity[i] = loop.Sensitivity(grid[i]);
    }

    LoopMargins out;
    out.gainMargin = kNoIntegral;
    for (std::size_t i = 0; i + 1 < grid.size(); ++i) {
        if ((magnitude[i] >= 1) != (magnitude[i + 1] >= 1)) {
            const double wc = Bisect([&](double w) { return loop.Magnitude(w) - 1; }, grid[i], grid[i + 1]);
            // Phase() is continuous from w -> 0: with the derivative's lead
            // it may lie above 0, the margin then above 180 deg.
            const double pm = loop.Phase(wc) + kPi;
            if (!out.phaseMarginDegrees || pm * 180 / kPi < *out.phaseMarginDegrees) {
                out.phaseMarginDegrees = pm * 180 / kPi;
                out.gainCrossover = wc;
            }
            out.delayMargin = std::min(out.delayMargin.value_or(kNoIntegral), pm / wc);
        }
        if (!out.phaseCrossover && m.delay > 0 && phase[i] + kPi > 0 && phase[i + 1] + kPi <= 0) {
            const double w180 = Bisect([&](double w) { return loop.Phase(w) + kPi; }, grid[i], grid[i + 1]);
            out.phaseCrossover = w180;
            out.gainMargin = 1 / loop.Magnitude(w180);
        }
    }

    const std::size_t peak = std::max_element(sensitivity.begin(), sensitivity.end()) - sensitivity.begin();
    const double a = grid[peak == 0 ? 0 : peak - 1], b = grid[std::min(peak + 1, grid.size() - 1)];
    out.ms = std::max(sensitivity[peak], GoldenMax([&](double w) { return loop.Sensitivity(w); }, a, b));
    // Gains so large that |L| overflows somewhere leave no trustworthy
    // figure; the gain margin alone may be +inf.
    const auto finite = [](const std::optional<double>& v) { return !v || Finite(*v); };
    if (std::isnan(out.gainMargin) || !Finite(out.ms) || !finite(out.phaseMarginDegrees) || !finite(out.delayMargin) ||
        !finite(out.gainCrossover) || !finite(out.phaseCrossover))
        return std::nullopt;
    return out;
}

}  // namespace thermoreg

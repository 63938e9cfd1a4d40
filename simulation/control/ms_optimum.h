// The robust optimum on the sampled loop: the largest integral gain
// ki = Kc / Ti (PI, and PID with Td held) or the largest Kc (P) for which
// the maximum sensitivity Ms = max |1 / (1 + L)| over 0 < omega <= pi/hs stays
// at most M, with L = C(z) P(z) the loop as it runs, z = e^(j omega hs):
//
//   C(z) = Kc + ki hs z^-1 / (1 - z^-1) + Kc Kd (1 - z^-1) / (1 - a z^-1),
//   Kd = Td N / (Td + N hs), a = Td / (Td + N hs).
//
// With Td and N fixed, C is linear in (Kc, ki): L = Kc A + ki B. At each
// frequency the gains that break the limit, |1 + Kc A + ki B| < 1/M, form an
// ellipse around the gains that put a pole on the unit circle (1 + L = 0), so
// on a fixed frequency grid the feasible ki at each Kc are [0, inf) less a
// union of intervals, the roots of a quadratic per frequency.
//
// Only the feasible gains connected to zero gain are searched: a loop leaves
// stability only through |S| = inf, so every such point is stable, while gains
// far beyond the stable range may show a small |S| everywhere. The search
// scans Kc on lines from 0, keeps on each line the feasible intervals that
// overlap the previous line's connected ones (and cuts an interval where the
// gains of 1 + L = 0, followed between two grid frequencies, cross it), takes
// the line with the largest ki and refines Kc by golden section around it.
// The Ms of that optimum is then found off the grid (golden section on
// |S(omega)| around each of its peaks, on the plant's own response); where it
// exceeds M, the peak's frequency joins the grid and the search runs again.
// The answer meets Ms <= M (1 + 1e-7); with the frequencies the exchange
// added, its ki is the grid optimum's to about 1e-9.
//
// Where the largest ki lies on the loop's bound (below), the gains that meet
// the limit near it can be a sliver along the bound, thinner than the lines'
// spacing: the search then follows the bound itself up to where Ms reaches M
// (e.g. PID, Td = 5.0017 ms, hs = 0.01 s on P = z^-1, M = 1.4: Ti = hs/2,
// Kc = 0.31419, Ms = 1.4, where the lines alone stopped at Kc = 0.31265,
// Ms = 1.3973), and says so (onBound).
//
// The search covers Kc >= 0 only (the plant's gain is positive) and one pass
// of lines from Kc = 0 upwards: a part of the set reached only by a detour
// back to smaller Kc is not found.
#pragma once

#include <complex>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "control/pid_gains.h"

namespace thermoreg {

inline constexpr double kDefaultMsLimit = 1.4;
inline constexpr double kMinMsLimit = 1.1, kMaxMsLimit = 2.5;

// Whether M is a number in [kMinMsLimit, kMaxMsLimit].
bool MsLimitInRange(double limit);

// The sampled plant as the optimum sees it: its sample period hs and its
// response P(e^(j omega hs)) at any 0 < omega <= pi/hs. Where the plant has
// a scan of its band already (ascending, up to pi/hs), it is the search's
// grid; otherwise the grid is logarithmic, 100 points a decade over the six
// decades below pi/hs.
struct SampledResponse {
    double samplePeriod = 0.01;
    std::function<std::complex<double>(double omega)> response;
    std::vector<double> scanFrequencies;
    std::vector<std::complex<double>> scanValues;
};

struct MsOptimumSettings {
    ControllerType type = ControllerType::PI;
    double td = 0;                             // PID's derivative time, held; > 0 for PID
    double filter = kDefaultDerivativeFilter;  // N
    double limit = kDefaultMsLimit;            // M
};

struct MsOptimum {
    PidGains gains;
    double ms = 0;         // off the grid, at peakFrequency
    double peakFrequency = 0;  // rad/s
    int exchanges = 0;     // frequencies the exchange added to the grid
    // ki = Kc/Ti is held by the loop's bound Ti > hs/2 (PID: sqrt(Ti*Td) >
    // hs/2), not by the limit alone: the optimum lies on that bound, at the
    // largest Kc along it whose Ms meets M.
    bool onBound = false;
};

enum class MsOptimumFailure {
    BadSettings,   // M outside its range, Td <= 0 for PID, N <= 0, hs <= 0
    NoGain,        // no positive gain meets the limit
    Unbounded,     // the connected feasible gains have no largest ki (or Kc)
};

struct MsOptimumResult {
    std::optional<MsOptimum> optimum;
    MsOptimumFailure failure = MsOptimumFailure::NoGain;  // where there is none
};

MsOptimumResult OptimiseUnderMs(const SampledResponse& plant, const MsOptimumSettings& settings);

// The grid's own plant (plant_margins.h), its scan the search's grid. The
// plant must outlive the view.
class SampledPlant;
SampledResponse ResponseOf(const SampledPlant& plant);

// Why a result is n/a, in the window's words.
std::string_view MsFailureText(MsOptimumFailure failure);

}  // namespace thermoreg

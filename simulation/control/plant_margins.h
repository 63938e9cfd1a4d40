// The loop as it runs on the plant, in z = e^(j w hs): the sampled plant
// P_m of plant_response.h, the sampled regulator
//
//   C(z) = Kc + (Kc hs / Ti) z^-1 / (1 - z^-1)
//        + (Kc Td N / (Td + N hs)) (1 - z^-1) / (1 - (Td / (Td + N hs)) z^-1)
//
// (the feedback path from -y to u inside the limits, each coefficient the
// double pid_regulator.h computes; the setpoint weight b is not in it) and
// L = C P_m, over 0 < w <= pi / hs. Its margins:
//
//   gain margin    1 / |L| where the phase of L, unwrapped continuously from
//                  w -> 0, first reaches -180 deg; +inf where it never does
//   phase margin   180 deg + arg L at a gain crossover |L| = 1, arg L
//                  unwrapped continuously from w -> 0 as above (above
//                  180 deg where the derivative's lead lifts arg L over 0);
//                  the smallest over all crossovers; none where |L| never
//                  crosses 1
//   delay margin   phase margin (rad) / crossover frequency, s; the smallest
//                  over the crossovers (positive where the margin is)
//   Ms             max |1 / (1 + L)| over (0, pi / hs]
//
// Worked examples, default plant (input 200, sensor 5 5 5):
//   SIMC PI (Kc 6.8248, Ti 47.970), hs = 0.01 s: GM 4.376, PM 58.79 deg,
//     DM 11.94 s, Ms 1.587;  hs = 5 s: GM 2.581, PM 48.64 deg, Ms 1.964
//   ZN PID, hs = 0.01 s: Ms 1.99 (the fitted model gives 4.17)
//   heated-face sensor, P with Kc = 0.5: P_m = e^(-j w hs), GM 2 at pi/hs,
//     no gain crossover, Ms 2.
//
// How they are found: P_m and its derivative are known on a scan of the band
// (SampledPlant::Scan), made once per plant and sample period: a logarithmic
// grid of 100 points a decade from far below the plant's time scale up to
// pi / hs, with points added wherever P_m turns by more than 0.1 (relative)
// between neighbours. Per regulator only C is evaluated on it; crossings are
// refined by regula falsi (Illinois) to a relative width of 1e-13 and the
// peaks of |S| by golden section to 1e-9, each step one exact evaluation of
// P_m. Every value has far more than 6 correct significant digits; features
// narrower than the scan's spacing (a tangent of |L| to 1) can be missed.
//
// Cost: the scan takes some tens of milliseconds for hs = 0.01 s (an FFT
// for the upper band, moments of blocks of the pulse response for the lower
// one); then margins of one regulator a millisecond or two, and PlantMs for
// given gains well under one: cheap enough for a search over gains.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <vector>

#include "control/loop_margins.h"
#include "control/pid_gains.h"
#include "control/plant_response.h"

namespace thermoreg {

using Complex = std::complex<double>;

// One frequency of the sampled plant: P_m and dP_m / dw.
struct PlantPoint {
    double w = 0;   // rad/s
    Complex p, dp;
    double phase = 0;  // arg P_m unwrapped from w -> 0 along the scan, rad
};

// P_m of one plant at one sample period. Immutable once made: share it
// between threads freely.
class SampledPlant {
public:
    // m: the sample period in 0.01 s steps, 1..kMaxSampleSteps.
    SampledPlant(const PlantResponse& plant, int sampleSteps);

    double SamplePeriod() const { return hs_; }
    double Nyquist() const { return nyquist_; }  // pi / hs
    std::span<const double> Pulse() const { return p_; }  // p_1..p_M (index i - 1)

    // P_m(w) and its derivative, to about 1e-15 of sum |p_i|, for any w >= 0.
    PlantPoint At(double w) const;
    // The scan, ascending in w, its last point pi / hs; its phases are
    // unwrapped along a denser one that follows P_m even where it is below
    // 1e-6 of sum |p_i|.
    std::span<const PlantPoint> Scan() const { return scan_; }
    // arg P_m(w) unwrapped from w -> 0, for a `point` from At(w).
    double UnwrappedPhase(const PlantPoint& point) const;

private:
    PlantPoint Direct(double w) const;
    PlantPoint Blocked(double w, int level) const;
    void MakeMoments();
    void MakeScan();

    double hs_, nyquist_;
    std::vector<double> p_;
    int firstLevel_ = 0, lastLevel_ = -1;
    std::vector<std::vector<double>> moments_;  // per level, per block kMoments values
    std::vector<PlantPoint> scan_;
    std::vector<PlantPoint> phaseScan_;  // every point, those where P_m is negligible too
};

// The discrete regulator C(z) at w (rad/s), for sample period hs.
Complex RegulatorResponse(const PidGains& gains, double filter, double samplePeriod, double w);

// C along ascending frequencies with its phase unwrapped from the first:
// the loop's phase on a Bode plot is Phase() + the plant's unwrapped phase.
class RegulatorSweep {
public:
    RegulatorSweep(const PidGains& gains, double filter, double samplePeriod)
        : gains_(gains), filter_(filter), hs_(samplePeriod) {}
    // C at w, w at or above the last call's.
    Complex At(double w);
    // arg C at the last At(), unwrapped.
    double Phase() const { return phase_; }

private:
    PidGains gains_;
    double filter_, hs_;
    double phase_ = 0, arg_ = 0;
    bool first_ = true;
};

// The margins of L = C P_m. None where the gains are outside their range
// (Kc > 0, Ti > 0 or +inf, Td >= 0 finite, N > 0 finite).
std::optional<LoopMargins> ComputePlantMargins(const SampledPlant& plant, const PidGains& gains,
                                               double filter = kDefaultDerivativeFilter);

// Ms alone, as ComputePlantMargins gives it, at less cost (for searches over
// gains). NaN where the gains are outside their range.
double PlantMs(const SampledPlant& plant, const PidGains& gains, double filter = kDefaultDerivativeFilter);

// The model K e^(-theta s) / (tau s + 1) at w and its continuous phase
// -w theta - atan(w tau), rad.
Complex ModelResponse(const FopdtModel& model, double w);
double ModelPhase(const FopdtModel& model, double w);

}  // namespace thermoreg

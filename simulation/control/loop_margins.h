// Stability margins of the loop on the fitted model,
//
//   L(s) = Kc (1 + 1/(Ti s) + Td s / (1 + Td s / N)) * K e^(-theta s) / (tau s + 1),
//
// with tau = 0 allowed (a pure gain with delay):
//
//   gain margin    1 / |L| where the phase first reaches -180 deg, going up
//                  in frequency; +inf where it never does (theta = 0)
//   phase margin   180 deg + arg L at the gain crossover (|L| = 1), arg L
//                  the continuous phase below (not wrapped: where the
//                  derivative's lead lifts it above 0, the margin exceeds
//                  180 deg); with several crossovers the smallest; none
//                  where |L| never crosses 1
//   delay margin   phase margin (rad) / crossover frequency, s; with several
//                  crossovers the smallest (positive where the margin is)
//   Ms             max over omega of |1 / (1 + L)|
//
// E.g. Kc 1, Ti 1e6 s, Td 1e4 s on K 0.598, theta 6.0 s, tau 49.0 s: |L|
// crosses 1 three times, with margins 126.7, 226.1 and 53.5 deg, so the
// phase margin is 53.5 deg and the delay margin 7.03 s; at the middle
// crossing (1.2e-4 rad/s) arg L is +46 deg, which wrapped gave -134 deg.
//
// The phase is the continuous one, arg of the regulator (which lies within
// +-90 deg for Kc > 0) minus omega theta minus atan(omega tau).
//
// Accuracy: the frequencies are scanned on a logarithmic grid of 500 points
// a decade, over four decades beyond the loop's time scales on either side,
// and, up to where |L| stays below 0.05 (at most 200 periods of the delay),
// with a step of at most 0.05 rad of delay phase. Crossings are bisected to
// a relative width of 1e-13 and the peak of |S| refined by golden section to
// 1e-10, so every value has far more than 4 correct significant digits
// (about 10). Crossings that come and go between two grid points (a tangent
// of |L| to 1) can be missed; beyond the scanned band |S| lies within 5 % of 1.
#pragma once

#include <optional>

#include "analysis/fopdt_model.h"
#include "control/pid_gains.h"

namespace thermoreg {

struct LoopMargins {
    double gainMargin = 0;                       // ratio, +inf where the phase never reaches -180 deg
    std::optional<double> phaseMarginDegrees;
    std::optional<double> delayMargin;           // s
    double ms = 0;
    std::optional<double> gainCrossover;         // rad/s, of the phase margin
    std::optional<double> phaseCrossover;        // rad/s, of the gain margin
};

// None where Kc K is not positive, a setting is outside its range (Kc, Ti,
// N > 0, Td >= 0, theta, tau >= 0) or not finite (Ti may be +inf), where
// Td/N or the band to scan overflows, and where a figure would not be finite
// (gains so large that |L| overflows), the infinite gain margin aside.
std::optional<LoopMargins> ComputeMargins(const PidGains& gains, const FopdtModel& model,
                                          double filter = kDefaultDerivativeFilter);

}  // namespace thermoreg

// What a relay test (relay_experiment.h) gives, beside what the plant itself
// has:
//
//   Ku        4 d / (pi sqrt(a^2 - eps^2)), the describing function of the
//             relay, d = (d+ + d-) / 2 for an asymmetric one; none where
//             a <= eps
//   -1/N(a)   the point the test found on the Nyquist plane:
//             -(pi / (4 d)) (sqrt(a^2 - eps^2) + j eps); for eps = 0 it is
//             -1/Ku. Where P_m passes through it the loop oscillates, at a
//             phase of -180 deg + arcsin(eps / a)
//   the plant's ultimate point
//             where the phase of the sampled plant P_m (plant_margins.h),
//             unwrapped from w -> 0, first reaches -180 deg: Ku = 1 / |P_m|,
//             Tu = 2 pi / w; found on the plant's scan and refined, as the
//             gain margin of the loop with C = 1
//   errors    (relay - plant) / plant * 100 %, of Ku and of Tu
//   the model K e^(-theta s) / (tau s + 1) of an asymmetric test (d+ != d-;
//             Berner, Hagglund and Astrom 2016): K the measured static gain
//             (sum y / sum u over whole cycles); then, with A = K (bias + d+)
//             - r and B = r - K (bias - d-), the model's half-periods are
//               t_on  = tau ln(((A + B) e^D - B + eps) / (A - eps)),
//               t_off = tau ln(((A + B) e^D - A + eps) / (B - eps)),
//             D = theta / tau: D solves t_on / t_off as measured (their
//             ratio depends on D alone), tau = t_on / ln(...), theta = D tau.
//             None where A or B is not above eps, or no D >= 0 gives the
//             measured ratio.
//
// Rules from the ultimate point (Ku, Tu as the test measured them):
//   Ziegler-Nichols  P: Kc = 0.5 Ku;  PI: 0.45 Ku, Ti = Tu / 1.2;
//                    PID: 0.6 Ku, Ti = Tu / 2, Td = Tu / 8
//   Tyreus-Luyben    PI: Kc = Ku / 3.2, Ti = 2.2 Tu;
//                    PID: Kc = Ku / 2.2, Ti = 2.2 Tu, Td = Tu / 6.3
// and AMIGO (tuning_rules.h) on the asymmetric test's model.
//
// Worked example, the body at input 200, sensor 5 5 5, r = 100, hs = 0.01 s,
// bias r / K = 167.154, d = 83.577, eps = 0: steady after 180.79 s (five
// periods), a = 3.2819, Tu = 24.123 s, Ku = 32.425 against the plant's
// 33.664 and 23.724 s (-3.7 %, +1.7 %). With d- = 40: Ku = 33.36 (-0.9 %),
// Tu = 25.34 s (+6.8 %), the model K = 0.5965, theta = 5.96 s, tau = 66.9 s.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fopdt_model.h"
#include "control/loop_margins.h"
#include "control/pid_gains.h"
#include "control/plant_margins.h"
#include "relay/relay_experiment.h"

namespace thermoreg {

struct UltimatePoint {
    double gain = 0;       // Ku
    double period = 0;     // Tu, s
    double frequency = 0;  // 2 pi / Tu, rad/s
};

// The relay's mean amplitude d = (d+ + d-) / 2.
inline double RelayMeanAmplitude(const RelaySettings& s) { return (s.high + s.low) / 2; }

std::optional<double> RelayUltimateGain(double amplitude, double d, double hysteresis);
std::optional<std::complex<double>> RelayNyquistPoint(double amplitude, double d, double hysteresis);

// None where the phase of P_m never reaches -180 deg.
std::optional<UltimatePoint> PlantUltimatePoint(const SampledPlant& plant);

// None for a symmetric relay (d+ == d-) or where the test gives no model.
std::optional<FopdtModel> RelayModel(const RelayMeasurement& measured, const RelaySettings& relay);

enum class UltimateRule { ZieglerNichols, TyreusLuyben };
// None for Tyreus-Luyben P, or where Ku or Tu is not positive and finite.
std::optional<PidGains> TuneFromUltimate(UltimateRule rule, ControllerType type, double ku, double tu);

// A test's figures, the relay's beside the plant's.
struct RelayAnalysis {
    RelayMeasurement measured;
    double d = 0;  // mean amplitude
    std::optional<double> ultimateGain;                    // Ku of the test
    std::optional<std::complex<double>> nyquistPoint;      // -1/N(a)
    std::optional<UltimatePoint> plant;                    // the plant's own
    std::optional<double> gainErrorPercent, periodErrorPercent;
    std::optional<FopdtModel> model;                       // of an asymmetric test
};

// `plant`: P_m at the test's sample period, or null where there is none.
RelayAnalysis AnalyzeRelayTest(const RelayMeasurement& measured, const RelaySettings& relay,
                               const SampledPlant* plant);

// One rule's gains from a test, with the margins of the test's model
// ("(модель)", where it has one) and the plant's own at the test's sample
// period ("(объект)").
struct RelayRuleRow {
    std::string name;  // "zn", "tl", "amigo"
    std::optional<PidGains> gains;
    std::optional<LoopMargins> modelMargins, plantMargins;
};

// The rows zn, tl, amigo whose rule has this type (P: zn alone).
std::vector<RelayRuleRow> RelayRuleRows(const RelayAnalysis& analysis, ControllerType type, double filter,
                                        const SampledPlant* plant);

}  // namespace thermoreg

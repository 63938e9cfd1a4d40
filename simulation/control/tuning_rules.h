// Tuning rules: regulator gains from the plant's first-order-plus-delay model
// (K, theta, tau), for C(s) = Kc (1 + 1/(Ti s) + Td s).
//
//   rule            P                 PI                              PID
//   SIMC (tc)       -                 Kc = tau/(K(tc+theta))          -
//                                     Ti = min(tau, 4(tc+theta))
//   Ziegler-Nichols Kc = tau/(K theta) Kc = 0.9 tau/(K theta)         Kc = 1.2 tau/(K theta)
//   (step response)                   Ti = 3 theta                    Ti = 2 theta, Td = theta/2
//   Cohen-Coon      Kc = tau/(K theta) Kc = tau/(K theta)             Kc = tau/(K theta)
//                     (1 + theta/(3tau))  (0.9 + theta/(12 tau))         (4/3 + theta/(4 tau))
//                                     Ti = theta (30 + 3theta/tau)    Ti = theta (32 + 6theta/tau)
//                                          / (9 + 20 theta/tau)            / (13 + 8 theta/tau)
//                                                                     Td = 4 theta/(11 + 2 theta/tau)
//   AMIGO           -                 Kc = 0.15/K + (0.35 - theta tau/(theta+tau)^2) tau/(K theta)
//                                     Ti = 0.35 theta + 13 theta tau^2/(tau^2 + 12 theta tau + 7 theta^2)
//                                                                     Kc = (0.2 + 0.45 tau/theta)/K
//                                                                     Ti = theta (0.4 theta + 0.8 tau)/(theta + 0.1 tau)
//                                                                     Td = 0.5 theta tau/(0.3 theta + tau)
//   lambda (lambda) -                 Kc = tau/(K(lambda+theta))      -
//                                     Ti = tau
//
// tc defaults to theta, lambda to tau. A rule gives nothing (n/a) where it
// would divide by zero (theta = 0 for most, tc + theta = 0 for SIMC), where
// the model has no finite positive time constant or no finite non-zero gain,
// and where a result would not be finite: never inf or NaN, apart from the
// infinite Ti that marks P. A delay or time constant below one step of the
// model (0.01 s) says nothing the grid can follow: the rules that divide by
// the delay (SIMC with its default tc = theta among them) give nothing for a
// delay that short, as for theta = 0; a time constant that short leaves
// every rule n/a.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/fopdt_model.h"
#include "control/pid_gains.h"

namespace thermoreg {

enum class TuningRule { Simc, ZieglerNichols, CohenCoon, Amigo, Lambda };

inline constexpr std::array<TuningRule, 5> kTuningRules = {TuningRule::Simc, TuningRule::ZieglerNichols,
                                                           TuningRule::CohenCoon, TuningRule::Amigo,
                                                           TuningRule::Lambda};

// "simc", "zn", "cc", "amigo", "lambda".
std::string_view RuleName(TuningRule rule);
std::optional<TuningRule> RuleByName(std::string_view name);

// Whether the table has an entry for this rule and type (no dash).
bool RuleHasType(TuningRule rule, ControllerType type);

// The rules' own parameters; each must be positive and finite where given.
struct TuningParameters {
    std::optional<double> tc;      // SIMC's closed-loop time constant, theta when not given
    std::optional<double> lambda;  // lambda-tuning's, tau when not given
};

inline constexpr double kModelStep = 0.01;  // s

// The gains of one cell of the table; none for a dash or an undefined cell.
std::optional<PidGains> Tune(TuningRule rule, ControllerType type, const FopdtModel& model,
                             const TuningParameters& parameters = {});

// Why Tune gives nothing for this cell, as a window says it
// ("запаздывание меньше шага модели"); empty where it gives gains.
std::string TuneRefusal(TuningRule rule, ControllerType type, const FopdtModel& model,
                        const TuningParameters& parameters = {});

}  // namespace thermoreg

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
// kRuleTable below is the one list of the lab's rules: the window's rule box
// and captions, the runner's --rule names, its usage text and its checks of
// which type and which own parameter (tc, lambda, M) go with which rule all
// read it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/fopdt_model.h"
#include "control/pid_gains.h"

namespace thermoreg {

enum class TuningRule { Simc, ZieglerNichols, CohenCoon, Amigo, Lambda };

// What a rule takes beside the controller's type.
enum class RuleParameter { None, Tc, Lambda, MsLimit };

// One rule of the regulator lab.
struct RuleEntry {
    std::string_view caption;           // as the window lists it (UTF-8)
    std::string_view name;              // the runner's --rule NAME
    std::optional<TuningRule> formula;  // none: the optimum under Ms (control/ms_rule.h)
    bool p, pi, pid;                    // the controller types it gives
    RuleParameter parameter;            // its own: tc, lambda, the limit M of Ms

    constexpr bool Serves(ControllerType type) const {
        return type == ControllerType::P ? p : type == ControllerType::PI ? pi : pid;
    }
};

// Every rule, in the order the window lists them (before "Вручную") and the
// runner's --tune prints them. A new rule is a row here and, for a formula,
// its cell in tuning_rules.cpp.
inline constexpr std::array<RuleEntry, 6> kRuleTable = {{
    {"SIMC", "simc", TuningRule::Simc, false, true, false, RuleParameter::Tc},
    {"Зиглер–Никольс", "zn", TuningRule::ZieglerNichols, true, true, true, RuleParameter::None},
    {"Коэн–Кун", "cc", TuningRule::CohenCoon, true, true, true, RuleParameter::None},
    {"AMIGO", "amigo", TuningRule::Amigo, false, true, true, RuleParameter::None},
    {"λ-настройка", "lambda", TuningRule::Lambda, false, true, false, RuleParameter::Lambda},
    {"Оптимум по Ms", "migo", std::nullopt, true, true, true, RuleParameter::MsLimit},
}};

// The table's row of the optimum under Ms.
inline constexpr std::size_t kMsRuleRow = [] {
    std::size_t i = 0;
    while (i < kRuleTable.size() && kRuleTable[i].formula) ++i;
    return i;
}();
static_assert(kMsRuleRow < kRuleTable.size(), "the rule table has no row for the optimum under Ms");

// The formula rules, in the table's order.
inline constexpr auto kTuningRules = [] {
    constexpr std::size_t n = [] {
        std::size_t count = 0;
        for (const RuleEntry& e : kRuleTable) count += e.formula.has_value();
        return count;
    }();
    std::array<TuningRule, n> rules{};
    std::size_t i = 0;
    for (const RuleEntry& e : kRuleTable)
        if (e.formula) rules[i++] = *e.formula;
    return rules;
}();

const RuleEntry& RuleEntryOf(TuningRule rule);
// Any row, the optimum's too; null for a name the table does not hold.
const RuleEntry* RuleEntryNamed(std::string_view name);
// The names as a list: "simc, zn, cc, amigo, lambda or migo".
std::string RuleNameList();

// "simc", "zn", "cc", "amigo", "lambda".
std::string_view RuleName(TuningRule rule);
// The formula rules only ("migo" is none).
std::optional<TuningRule> RuleByName(std::string_view name);

// Whether the table has an entry for this rule and type (no dash).
bool RuleHasType(TuningRule rule, ControllerType type);

// The rules' own parameters; each must be positive and finite where given.
struct TuningParameters {
    std::optional<double> tc;      // SIMC's closed-loop time constant, theta when not given
    std::optional<double> lambda;  // lambda-tuning's, tau when not given
};

// The member a formula rule's parameter fills; null for None and MsLimit.
std::optional<double> TuningParameters::*TuningParameterOf(RuleParameter parameter);

inline constexpr double kModelStep = 0.01;  // s

// The gains of one cell of the table; none for a dash or an undefined cell.
std::optional<PidGains> Tune(TuningRule rule, ControllerType type, const FopdtModel& model,
                             const TuningParameters& parameters = {});

// Why Tune gives nothing for this cell, as a window says it
// ("запаздывание меньше шага модели"); empty where it gives gains.
std::string TuneRefusal(TuningRule rule, ControllerType type, const FopdtModel& model,
                        const TuningParameters& parameters = {});

}  // namespace thermoreg

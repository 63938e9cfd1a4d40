/*
 * Turns a first-order-plus-delay model into regulator gains by closed formulas, and looks up the
 * rules' names, types and parameters in kRuleTable. Tune checks type, parameters and model before
 * Cell evaluates the formula, then rejects a result that is not finite. TuneRefusal calls Tune
 * first and only on failure repeats the checks to pick a sentence, so the conditions in both, and
 * Cell's on the delay, have to change together.
 */
#include "control/tuning_rules.h"

#include <algorithm>
#include <cmath>

namespace thermoreg {

namespace {

// An infinite Ti passes only as kNoIntegral, the mark of a regulator without integral action; NaN
// fails both tests.
bool Finite(const PidGains& g) {
    return std::isfinite(g.kc) && (g.ti == kNoIntegral || std::isfinite(g.ti)) && std::isfinite(g.td);
}

// Relies on Tune's checks: K finite and not 0, tau at least kModelStep, theta not negative, and a
// type the rule serves. Rules that can do without a delay return from the first switch; the rest
// must pass the delay check before anything is divided by theta.
std::optional<PidGains> Cell(TuningRule rule, ControllerType type, double K, double theta, double tau,
                             const TuningParameters& p) {
    using enum ControllerType;
    switch (rule) {
        case TuningRule::Simc: {
            if (!p.tc && theta < kModelStep) return std::nullopt;  // tc = theta: too short as well
            const double tc = p.tc.value_or(theta);
            if (tc + theta == 0) return std::nullopt;
            // With K = 0.5, theta = 10, tau = 100 and no tc given: tc = 10, Kc = 100 / (0.5 * 20)
            // = 10, Ti = min(100, 80) = 80.
            return PidGains{tau / (K * (tc + theta)), std::min(tau, 4 * (tc + theta)), 0};
        }
        case TuningRule::Lambda: {
            const double lambda = p.lambda.value_or(tau);
            // Stays defined at theta = 0, where the default lambda = tau gives Kc = 1 / K.
            return PidGains{tau / (K * (lambda + theta)), tau, 0};
        }
        default: break;
    }
    if (theta < kModelStep) return std::nullopt;
    const double base = tau / (K * theta), ratio = theta / tau;
    switch (rule) {
        case TuningRule::ZieglerNichols:
            if (type == P) return PidGains{base, kNoIntegral, 0};
            if (type == PI) return PidGains{0.9 * base, 3 * theta, 0};
            // With K = 0.5, theta = 10, tau = 100, base is 20, so Kc = 24, Ti = 20, Td = 5.
            return PidGains{1.2 * base, 2 * theta, theta / 2};
        case TuningRule::CohenCoon:
            if (type == P) return PidGains{base * (1 + ratio / 3), kNoIntegral, 0};
            if (type == PI)
                return PidGains{base * (0.9 + ratio / 12), theta * (30 + 3 * ratio) / (9 + 20 * ratio), 0};
            return PidGains{base * (4.0 / 3 + ratio / 4), theta * (32 + 6 * ratio) / (13 + 8 * ratio),
                            4 * theta / (11 + 2 * ratio)};
        case TuningRule::Amigo:
            if (type == PI) {
                const double sum = theta + tau;
                // theta tau / (theta + tau)^2 is at most 1/4, at theta = tau, so the bracket stays
                // at or above 0.1 and Kc keeps the sign of K.
                return PidGains{0.15 / K + (0.35 - theta * tau / (sum * sum)) * base,
                                0.35 * theta + 13 * theta * tau * tau / (tau * tau + 12 * theta * tau + 7 * theta * theta),
                                0};
            }
            // Type P would land here as well; RuleHasType in Tune keeps it out.
            return PidGains{(0.2 + 0.45 * tau / theta) / K, theta * (0.4 * theta + 0.8 * tau) / (theta + 0.1 * tau),
                            0.5 * theta * tau / (0.3 * theta + tau)};
        default: return std::nullopt;
    }
}

bool UsableParameter(const std::optional<double>& v) { return !v || (std::isfinite(*v) && *v > 0); }

}  // namespace

const RuleEntry& RuleEntryOf(TuningRule rule) {
    for (const RuleEntry& e : kRuleTable)
        if (e.formula == rule) return e;
    return kRuleTable[kMsRuleRow];  // unreachable: every formula has its row
}

const RuleEntry* RuleEntryNamed(std::string_view name) {
    for (const RuleEntry& e : kRuleTable)
        if (e.name == name) return &e;
    return nullptr;
}

std::string RuleNameList() {
    std::string list;
    for (std::size_t i = 0; i < kRuleTable.size(); ++i) {
        if (i > 0) list += i + 1 == kRuleTable.size() ? " or " : ", ";
        list += kRuleTable[i].name;
    }
    return list;
}

std::string_view RuleName(TuningRule rule) { return RuleEntryOf(rule).name; }

// None both for an unknown name and for a row without a formula; RuleEntryNamed tells the two
// apart.
std::optional<TuningRule> RuleByName(std::string_view name) {
    const RuleEntry* e = RuleEntryNamed(name);
    return e ? e->formula : std::nullopt;
}

bool RuleHasType(TuningRule rule, ControllerType type) { return RuleEntryOf(rule).Serves(type); }

// The result is a pointer to member, to be tested for null before it is applied to a
// TuningParameters.
std::optional<double> TuningParameters::*TuningParameterOf(RuleParameter parameter) {
    switch (parameter) {
        case RuleParameter::Tc: return &TuningParameters::tc;
        case RuleParameter::Lambda: return &TuningParameters::lambda;
        case RuleParameter::None:
        case RuleParameter::MsLimit: break;
    }
    return nullptr;
}

std::optional<PidGains> Tune(TuningRule rule, ControllerType type, const FopdtModel& model,
                             const TuningParameters& parameters) {
    const double K = model.gain, theta = model.delay, tau = model.timeConstant;
    // Both parameters are checked whatever the rule, so a negative lambda refuses SIMC too.
    if (!RuleHasType(rule, type) || !UsableParameter(parameters.tc) || !UsableParameter(parameters.lambda))
        return std::nullopt;
    // A negative K is accepted and gives a negative Kc.
    if (!std::isfinite(K) || K == 0 || !std::isfinite(tau) || tau < kModelStep || !std::isfinite(theta) ||
        theta < 0)
        return std::nullopt;
    const auto gains = Cell(rule, type, K, theta, tau, parameters);
    // Valid inputs can still overflow: a K of 1e-310 makes Kc infinite.
    if (!gains || !Finite(*gains)) return std::nullopt;
    return gains;
}

std::string TuneRefusal(TuningRule rule, ControllerType type, const FopdtModel& model,
                        const TuningParameters& parameters) {
    if (Tune(rule, type, model, parameters)) return {};
    if (!RuleHasType(rule, type)) return "у правила нет такого регулятора";
    if (!UsableParameter(parameters.tc) || !UsableParameter(parameters.lambda))
        return "параметр правила должен быть положительным";
    if (!std::isfinite(model.gain) || model.gain == 0) return "у модели нет усиления";
    // Compares with 0, not kModelStep, so that a time constant of 0.005 s gets its own sentence
    // further down.
    if (!std::isfinite(model.timeConstant) || model.timeConstant <= 0 || !std::isfinite(model.delay) ||
        model.delay < 0)
        return "модель не определена";
    // The delay first where the rule divides by it.
    const bool byDelay = rule == TuningRule::ZieglerNichols || rule == TuningRule::CohenCoon ||
                         rule == TuningRule::Amigo || (rule == TuningRule::Simc && !parameters.tc);
    if (byDelay && model.delay == 0) return "запаздывание равно 0";
    if (byDelay && model.delay < kModelStep) return "запаздывание меньше шага модели";
    if (model.timeConstant < kModelStep) return "постоянная времени меньше шага модели";
    // Only an overflowed result is left by now.
    return "настройки не конечны";
}

}  // namespace thermoreg

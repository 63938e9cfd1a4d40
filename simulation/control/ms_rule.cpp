/*
 * Picks regulator gains under a limit on Ms, and a setpoint weight from trial runs of the loop.
 * TuneUnderMs settles Td first for PID (the caller's, then AMIGO's, then a search made of whole
 * optimisations), because the optimiser holds Td fixed, and then runs one optimisation whose
 * result or failure fills the outcome. LoopSetpointWeight needs gains already chosen: it runs the
 * loop for each trial weight and hands back the output with a flag for saturation. The stop flag
 * is read between optimisations, so one that has begun runs to its end.
 */
#include "control/ms_rule.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "control/golden_section.h"
#include "control/pid_regulator.h"
#include "control/plant_margins.h"
#include "control/tuning_rules.h"

namespace thermoreg {

namespace {

// A value to 6 significant digits, "." its separator.
std::string ShortText(double v) {
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the range up to the
    // returned end.
    return {text, std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr};
}

// Td's search: a grid of 4 points a decade from 1e-4 to 10 times the plant's
// mean time, then golden section in log Td to 1 % (ki is flat at its top).
constexpr double kTdSearchFrom = 1e-4;
constexpr int kTdPointsPerDecade = 4;
// From 1e-4 to 10 is 5 decades, so 5 * 4 + 1 = 21 points with both ends included.
constexpr int kTdPoints = 5 * kTdPointsPerDecade + 1;
constexpr double kTdWidth = 1e-2;

}  // namespace

std::optional<double> PlantDerivativeTime(const SampledPlant& plant, double filter, double limit,
                                          const std::atomic<bool>* stop) {
    // The plant's time scale: the mean time of its pulse response.
    double total = 0, first = 0;
    const auto p = plant.Pulse();
    // p[i] counts as i + 1 samples late. Magnitudes are the weights, so parts of opposite sign
    // cannot cancel: p = {0, 1, 1} gives first = 5, total = 2 and a mean time of 2.5 hs.
    for (std::size_t i = 0; i < p.size(); ++i) total += std::abs(p[i]), first += double(i + 1) * std::abs(p[i]);
    const double hs = plant.SamplePeriod();
    const double scale = total > 0 ? hs * first / total : hs;
    const SampledResponse view = ResponseOf(plant);
    auto stopped = [&] { return stop && stop->load(); };
    auto ki = [&](double logTd) {
        // After a stop the remaining probes return 0 without optimising, so either search runs out
        // quickly; its values mean nothing then, hence the stopped() test after each.
        if (stopped()) return 0.0;
        const MsOptimumResult r =
            OptimiseUnderMs(view, {ControllerType::PID, std::exp(logTd), filter, limit});
        return r.optimum ? r.optimum->gains.kc / r.optimum->gains.ti : 0.0;
    };
    const double from = std::log(scale * kTdSearchFrom), step = std::log(10.0) / kTdPointsPerDecade;
    int best = -1;
    double bestKi = 0;
    std::vector<double> values;
    for (int k = 0; k < kTdPoints; ++k) {
        values.push_back(ki(from + k * step));
        // The strict comparison leaves best at -1 when no Td gives a positive ki, and keeps the
        // smaller Td on a tie.
        if (values.back() > bestKi) bestKi = values.back(), best = k;
    }
    if (best < 0 || stopped()) return std::nullopt;
    // One grid step either way is a factor 10^(1/4), about 1.78, in Td. With best at an end of the
    // grid the bracket reaches one step past it.
    const GoldenBracket peak = GoldenSectionMax(ki, from + (best - 1) * step, from + (best + 1) * step,
                                                [](double lo, double hi) { return hi - lo <= kTdWidth; });
    if (stopped()) return std::nullopt;
    return std::exp(peak.Max() > bestKi ? peak.ArgMax() : from + best * step);
}

MsRuleOutcome TuneUnderMs(const SampledPlant* plant, std::string_view noPlantReason,
                          const std::optional<FopdtModel>& model, ControllerType type, std::optional<double> td,
                          double filter, double limit, const std::atomic<bool>* stop) {
    MsRuleOutcome outcome;
    outcome.limit = limit;
    if (!plant) {
        outcome.reason = noPlantReason.empty() ? "нет отклика объекта" : std::string(noPlantReason);
        return outcome;
    }
    MsOptimumSettings settings{type, 0, filter, limit};
    if (type == ControllerType::PID) {
        if (!td) {
            const auto amigo = model ? Tune(TuningRule::Amigo, ControllerType::PID, *model) : std::nullopt;
            if (amigo) {
                td = amigo->td;
            } else {
                td = PlantDerivativeTime(*plant, filter, limit, stop);
                // Tested before td itself: a stopped search also returns nothing, and would
                // otherwise be reported as no Td meeting the limit.
                if (stop && stop->load()) {
                    outcome.reason = "прервано";
                    return outcome;
                }
                outcome.tdOnPlant = true;
                if (td)
                    outcome.note = "Td = " + ShortText(*td) +
                                   " с выбрано на объекте (наибольшее ki): правило AMIGO не даёт Td для этой модели";
            }
            if (!td) {
                outcome.reason = "нет Td: правило AMIGO не даёт ПИД-регулятора для этой модели, и ни одно Td не "
                                 "удерживает Ms в пределе";
                return outcome;
            }
        }
        settings.td = *td;
    }
    const MsOptimumResult result = OptimiseUnderMs(ResponseOf(*plant), settings);
    if (!result.optimum) {
        outcome.reason = std::string(MsFailureText(result.failure));
        return outcome;
    }
    outcome.gains = result.optimum->gains;
    outcome.ms = result.optimum->ms;
    if (result.optimum->onBound) {
        // Which of the two bounds is the nearer: ki = Kc/Ti below 2/hs and, for PID, 4 Td/hs^2.
        const double hs = plant->SamplePeriod();
        // sqrt(Ti*Td) > hs/2 means Ti > hs^2 / (4 Td), so per unit Kc the bounds on ki are 4
        // Td/hs^2 and 2/hs, equal at Td = hs/2. With hs = 0.01 and Td = 0.001 they are 40 and 200,
        // and the first holds.
        const bool tracking = type == ControllerType::PID && 4 * settings.td / (hs * hs) < 2 / hs;
        if (!outcome.note.empty()) outcome.note += "; ";
        outcome.note += std::string("ki держит граница ") + (tracking ? "√(Ti·Td) > hs/2" : "Ti > hs/2") +
                       " (за ней интеграл регулятора расходится); вдоль неё Kc растёт до предела Ms";
    }
    return outcome;
}

namespace {

// Whether the regulator's output was ever held at a limit: the sampled
// values replayed through the same regulator without limits, which gives
// the same outputs up to the first sample that one with limits would clamp.
bool Limited(const LoopRecord& record) {
    const LoopSettings& s = record.Settings();
    RegulatorSettings free = s.Regulator();
    // With infinite limits u equals v, so the tracking term adds nothing to the integral.
    free.umin = -std::numeric_limits<double>::infinity();
    free.umax = std::numeric_limits<double>::infinity();
    PidRegulator regulator(free);
    const int steps = record.Steps(), m = s.sampleSteps;
    const auto y = record.Y(steps);
    for (int k = 0; k < steps; k += m) {
        // The sample at step k reads the output after k steps, stored at k - 1: with m = 10 the
        // samples read 0, y[9], y[19].
        const double v = regulator.Sample(k == 0 ? 0 : y[std::size_t(k - 1)]);
        if (v < s.umin || v > s.umax) return true;
    }
    return false;
}

}  // namespace

std::optional<SetpointWeight> LoopSetpointWeight(const LoopSettings& settings, ClosedLoopRun& run) {
    return LoopSetpointWeight(settings, [&](const LoopRecord& record) { return run.Run(record); });
}

std::optional<SetpointWeight> LoopSetpointWeight(const LoopSettings& settings, const LoopRunner& runLoop) {
    LoopSettings s = settings;
    s.disturbance = 0;
    return FindSetpointWeight(
        [&](double b) -> std::optional<WeightedRun> {
            s.setpointWeight = b;
            const LoopRecord record(s, std::nullopt);
            runLoop(record);
            if (!record.Completed()) return std::nullopt;
            const auto y = record.Y(record.Steps());
            // The output is copied because the record ends with this call.
            return WeightedRun{{y.begin(), y.end()}, Limited(record)};
        },
        s.setpoint);
}

}  // namespace thermoreg

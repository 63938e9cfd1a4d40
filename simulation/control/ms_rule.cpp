#include "control/ms_rule.h"

#include <limits>
#include <vector>

#include "control/pid_regulator.h"
#include "control/plant_margins.h"
#include "control/tuning_rules.h"

namespace thermoreg {

MsRuleOutcome TuneUnderMs(const SampledPlant* plant, std::string_view noPlantReason,
                          const std::optional<FopdtModel>& model, ControllerType type, std::optional<double> td,
                          double filter, double limit) {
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
            if (!amigo) {
                outcome.reason = "нет Td: правило AMIGO не даёт ПИД-регулятора для этой модели";
                return outcome;
            }
            td = amigo->td;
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
    return outcome;
}

namespace {

// Whether the regulator's output was ever held at a limit: the sampled
// values replayed through the same regulator without limits, which gives
// the same outputs up to the first sample that one with limits would clamp.
bool Limited(const LoopRecord& record) {
    const LoopSettings& s = record.Settings();
    RegulatorSettings free = s.Regulator();
    free.umin = -std::numeric_limits<double>::infinity();
    free.umax = std::numeric_limits<double>::infinity();
    PidRegulator regulator(free);
    const int steps = record.Steps(), m = s.sampleSteps;
    const auto y = record.Y(steps);
    for (int k = 0; k < steps; k += m) {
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
            return WeightedRun{{y.begin(), y.end()}, Limited(record)};
        },
        s.setpoint);
}

}  // namespace thermoreg

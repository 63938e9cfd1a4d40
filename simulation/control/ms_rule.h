// The rule "Оптимум по Ms" (the runner's "migo") for a loop on the grid's own
// plant: the gains of ms_optimum.h at the loop's sample period and N, and
// the setpoint weight of setpoint_weight.h from runs of the loop itself.
#pragma once

#include <functional>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/ms_optimum.h"
#include "control/setpoint_weight.h"
#include "control/tuning_rules.h"

namespace thermoreg {

class SampledPlant;

inline constexpr std::string_view kMsRuleName = kRuleTable[kMsRuleRow].name;

struct MsRuleOutcome {
    std::optional<PidGains> gains;
    std::optional<double> ms;  // the optimum's, on the plant
    double limit = kDefaultMsLimit;
    std::string reason;        // why there are no gains, a Russian sentence
    bool tdOnPlant = false;    // PID's Td chosen on the plant (AMIGO gives none)
    // With gains: what holds them beside the limit, a Russian sentence
    // ("ki ограничено условием √(Ti·Td) > hs/2, ..."); empty where the limit alone does.
    std::string note;
};

// PID's Td where none is given and AMIGO gives none (a fitted delay of 0):
// the Td whose optimum under Ms <= `limit` has the largest ki, searched on a
// logarithmic grid of 4 points a decade from 1e-4 to 10 times the plant's
// mean time (its pulse response's first moment) and refined by golden
// section in log Td to 1 %. None where no Td meets the limit. It costs some
// 30 optima: for the sensor 2 5 5 (theta = 0) about 3.7 s at hs = 0.01 s,
// 0.3 s at hs = 0.1 s (Td = 0.794 s and 0.0145 s).
// `stop`, where given, ends the search between two optima (none then).
std::optional<double> PlantDerivativeTime(const SampledPlant& plant, double filter, double limit,
                                          const std::atomic<bool>* stop = nullptr);

// `plant`: the sampled plant at the loop's sample period, or null with
// `noPlantReason` saying why there is none. PID holds `td` where given,
// else AMIGO PID's Td for `model`, else PlantDerivativeTime's (`stop` ends
// that search: no gains then, the reason "прервано").
MsRuleOutcome TuneUnderMs(const SampledPlant* plant, std::string_view noPlantReason,
                          const std::optional<FopdtModel>& model, ControllerType type, std::optional<double> td,
                          double filter, double limit, const std::atomic<bool>* stop = nullptr);

// The weight b for the loop of `settings` (its gains chosen): the loop run
// on the grid without its load, which is no part of the setpoint's
// response, and with no predicted loop. None where `run` was stopped.
std::optional<SetpointWeight> LoopSetpointWeight(const LoopSettings& settings, ClosedLoopRun& run);

// The same on any plant: `runLoop` runs the loop into the fresh record it
// is given (true when every step was taken).
using LoopRunner = std::function<bool(const LoopRecord& record)>;
std::optional<SetpointWeight> LoopSetpointWeight(const LoopSettings& settings, const LoopRunner& runLoop);

}  // namespace thermoreg

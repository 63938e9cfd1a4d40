// The rule "Оптимум по Ms" (the runner's "migo") for a loop on the grid's own
// plant: the gains of ms_optimum.h at the loop's sample period and N, and
// the setpoint weight of setpoint_weight.h from runs of the loop itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/ms_optimum.h"
#include "control/setpoint_weight.h"

namespace thermoreg {

inline constexpr std::string_view kMsRuleName = "migo";

struct MsRuleOutcome {
    std::optional<PidGains> gains;
    std::optional<double> ms;  // the optimum's, on the plant
    double limit = kDefaultMsLimit;
    std::string reason;        // why there are no gains, a Russian sentence
};

// `plant`: the sampled plant at the loop's sample period, or null with
// `noPlantReason` saying why there is none. PID holds `td` where given,
// else AMIGO PID's Td for `model`.
MsRuleOutcome TuneUnderMs(const SampledPlant* plant, std::string_view noPlantReason,
                          const std::optional<FopdtModel>& model, ControllerType type, std::optional<double> td,
                          double filter, double limit);

// The weight b for the loop of `settings` (its gains chosen): the loop run
// on the grid without its load, which is no part of the setpoint's
// response, and with no predicted loop. None where `run` was stopped.
std::optional<SetpointWeight> LoopSetpointWeight(const LoopSettings& settings, ClosedLoopRun& run);

// The same on any plant: `runLoop` runs the loop into the fresh record it
// is given (true when every step was taken).
using LoopRunner = std::function<bool(const LoopRecord& record)>;
std::optional<SetpointWeight> LoopSetpointWeight(const LoopSettings& settings, const LoopRunner& runLoop);

}  // namespace thermoreg

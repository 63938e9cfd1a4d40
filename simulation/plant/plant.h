// A plant, in the lab's terms: what the regulator lab (the tuning rules, the
// sampled margins, the Ms optimum, the closed loop) asks of whatever it
// regulates. The body's grid is one plant (body_plant.h); any linear plant
// given by its step response is another (step_response_plant.h), and a
// first-order-plus-delay model is one of those.
//
// The contract:
//   - Description(): a Russian name for titles and legends;
//   - StepResponse(): the open-loop response to a unit step of the input,
//     s_0 = 0, s_1..s_J after steps of 0.01 s, s_j = s_J past J, as
//     plant_response.h defines it; or why there is none. From it the sampled
//     plant P_m at any sample period follows: SampledPlant(response, m)
//     (plant_margins.h), and from that the plant's margins and the Ms
//     optimum (ms_rule.h);
//   - FittedModel(): the first-order-plus-delay model the formula rules
//     (tuning_rules.h) tune on and the loop's predicted column runs; none
//     where the plant gives none;
//   - RunLoop(): the closed loop of a LoopRecord (closed_loop.h) on this
//     plant, with the settings' PID and its limits, the load, the sample
//     period; or under another sampled controller (a relay), u held between
//     samples as the PID's is. The run is stopped by the ClosedLoopRun's
//     RequestStop, from any thread, or from the observer (closed_loop.h)
//     by an experiment that has seen enough: the record then holds the
//     steps taken and is not Completed().
//
// Every plant of the lab steps at 0.01 s, the body's step: a plant known
// at another period gives its response at 0.01 s, and the sample period
// hs = m * 0.01 s of the loop and of P_m is a whole number of those steps.
// A loop's settings (closed_loop.h) carry a sensor and a run time: the
// body's loop runs at the settings' sensor, which must be its own; any
// other plant only carries it (the default 5 5 5 does).
//
// A plant is immutable once made: share it between threads (each RunLoop on
// its own ClosedLoopRun).
//
// Worked example, the default body (input 200, sensor 5 5 5, 500 s):
// Description() "200 град., X=5 R=5 F=5, 500 с"; StepResponse() J = 155,928
// (1559.28 s), s_J = 0.598250637979267; FittedModel() the model the main
// window shows, K = 0.598199504802985, theta = 5.99619676098465 s,
// tau = 48.9601570357669 s; RunLoop() the grid loop of ClosedLoopRun, bit
// for bit. The same response as a StepResponsePlant runs the same loop by
// superposition within 1e-12 of the setpoint (8e-13 at r = 100).
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/ms_rule.h"
#include "control/plant_response.h"
#include "control/sampled_controller.h"
#include "control/setpoint_weight.h"

namespace thermoreg {

class Plant {
public:
    virtual ~Plant() = default;

    virtual std::string Description() const = 0;

    // The unit step response at 0.01 s, or the reason there is none (a
    // Russian sentence; "прервано" when `stop` read true first). May take
    // long (the body runs its grid to the fixed point, about 157,000 steps):
    // call it once and keep the result.
    virtual PlantOutcome StepResponse(const std::atomic<bool>* stop = nullptr) const = 0;

    // The fitted first-order-plus-delay model, or none.
    virtual std::optional<FopdtModel> FittedModel() const = 0;

    // The closed loop of `record` (fresh, as ClosedLoopRun::Run requires)
    // under the settings' PID. True when every step was taken.
    virtual bool RunLoop(ClosedLoopRun& run, const LoopRecord& record, LoopObserver* observer = nullptr) const = 0;
    // The same under `controller` in place of the PID (see
    // ClosedLoopRun::Run); `record` without a model.
    virtual bool RunLoop(ClosedLoopRun& run, const LoopRecord& record, SampledController& controller,
                         LoopObserver* observer = nullptr) const = 0;
};

// The setpoint weight b (setpoint_weight.h) of the loop of `settings` on
// `plant`, its runs without the load and without a model, as
// LoopSetpointWeight does on the grid. None where `run` was stopped.
std::optional<SetpointWeight> PlantSetpointWeight(const Plant& plant, const LoopSettings& settings,
                                                  ClosedLoopRun& run);

}  // namespace thermoreg

// What the regulator's commands (--tune, --loop, --bode, --export) share:
// the body's open-loop run with its fitted model and its own response, and
// the loop's settings made from the values read once (loop_values.h).
// Internal to the runner; the commands' own headers state their contracts.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/loop_margins.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "loop_options.h"
#include "loop_values.h"
#include "name_values.h"
#include "plant/plant.h"
#include "progress_bar.h"
#include "run/simulation_run.h"

namespace thermoreg {

struct GivenPlant;  // loop_on_plant.h

// A plant, its fitted model and, where asked for, its own response (for the
// body: the open-loop run continued to the grid's fixed point).
struct OpenLoop {
    std::shared_ptr<const Plant> plant;
    std::optional<FopdtModel> model;
    PlantOutcome response;
};

// The body's open-loop run of `inputs`, its progress on `progress`; none
// when a signal stopped the run or the plant's.
std::optional<OpenLoop> RunOpenLoop(const RunInputs& inputs, ProgressBar& progress, bool withPlant);

// The weight b of the loop of `s` on `plant`; none when a signal stopped its
// runs.
std::optional<double> WeightOf(const Plant& plant, const LoopSettings& s);

// Whether gains lie within the loop's bounds (Kc, Ti, Td up to 1e12).
bool GainsInLoopRange(const PidGains& g);

// The loop's settings and, where `open` has a response, the plant sampled
// at their period: made once, for migo and the margins alike.
struct ConvertedLoop {
    LoopSettings settings;
    std::optional<SampledPlant> plant;
    std::string note;  // migo's, where it says what holds its gains
};

// The loop of `values` on `inputs`' sensor and run time: a rule's gains on
// `model` (ERangeError "--rule: ..." where it gives none), migo's on the
// plant of `open` and, with `weigh`, its setpoint weight from runs of that
// loop; the whole checked by CheckLoopSettingsNamed. With `given`, its
// defaults, and --setpoint, --umin and --umax taken as absolute: less its
// operating point. None when a signal stopped migo's runs.
std::optional<ConvertedLoop> MakeLoop(const LoopOptions& loop, const LoopValues& values, const RunInputs& inputs,
                                      const std::optional<FopdtModel>& model, const OpenLoop* open = nullptr,
                                      bool weigh = true, const GivenPlant* given = nullptr);

// The margins' four values, gain_margin, phase_margin, delay_margin and ms,
// each name after `prefix`.
void AddMargins(NameValues& values, const std::optional<LoopMargins>& margins, const std::string& prefix);

}  // namespace thermoreg

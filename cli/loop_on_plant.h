// thermoreg-run --tune and --bode on a plant other than the body (a measured record's),
// apart from loop_commands.h so that only its users see the plant's names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "line_writer.h"
#include "loop_commands.h"
#include "loop_options.h"
#include "plant/plant.h"

namespace thermoreg {

// A plant given in place of the body's open-loop run (a measured record's),
// with the defaults it implies for --tune, in the plant's own units (the
// deviations from its operating point): the sample period (--sample's
// default), and the setpoint, the limits and the run time of migo's weight
// runs.
struct GivenPlant {
    std::shared_ptr<const Plant> plant;
    int sampleSteps = 1;
    double setpoint = 100, umin = 0, umax = 1000;
    std::int32_t seconds = 500;
    // The operating point: --loop's values are absolute, the plant's
    // deviations from it (y = y0 + the plant's, u = u0 + the regulator's).
    double u0 = 0, y0 = 0;
    // --loop's r column: the absolute setpoint as given (or its default),
    // not y0 + (r - y0) rounded.
    std::optional<double> absoluteSetpoint;
    // What the plant is, for --loop's analysis: "response" (the record's
    // own), "fir" (its regularised estimate), "model" (the fitted model).
    std::string source;
};
// --tune on `given`: the table as for the body, its model margins on the
// plant's fitted model, its plant_* figures on the plant's response; its
// notes for stderr as RunLoopCommand's.
LoopCommandEnd RunTuneOnPlant(const LoopOptions& loop, const GivenPlant& given, const std::string& separator,
                              LineWriter& out);
// --bode on `given`: P_m of the plant's response at --sample (default
// given.sampleSteps), the fitted model's continuous response, and with gains
// the loop's L, S and T, as for the body.
void RunBodeOnPlant(const LoopOptions& loop, const GivenPlant& given, const std::string& separator, LineWriter& out);
// --loop on `given` from its operating point, in absolute units: --setpoint,
// --umin and --umax are taken as absolute (default given's, which are
// deviations) and the output's y, r, u, face and y_model, and the
// analysis's peak_u, are y0 or u0 plus the loop's; the analysis leads with
// `plant` (given.source), `u0` and `y0`. The run lasts given.seconds.
LoopCommandEnd RunLoopOnPlant(const LoopOptions& loop, const GivenPlant& given, LoopOutput output,
                              const std::string& separator, LineWriter& out);
// The regulator --loop would run on `given` (ChooseLoopRegulator's, its
// settings in the plant's deviations); none when a signal stopped a run.
std::optional<ChosenRegulator> ChooseRegulatorOnPlant(const LoopOptions& loop, const GivenPlant& given,
                                                      const std::string& separator);

}  // namespace thermoreg

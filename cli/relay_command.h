// thermoreg-run --relay: the relay test on the grid (relay_experiment.h),
// and from it the measured figures beside the plant's exact ones or the
// rules zn, tl and amigo (relay_tuning.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "line_writer.h"
#include "loop_commands.h"
#include "loop_on_plant.h"
#include "loop_options.h"
#include "relay_options.h"
#include "relay/relay_experiment.h"
#include "control/tuning_rules.h"
#include "run/simulation_run.h"

namespace thermoreg {

// The relay test's values as given, read once in this order: --setpoint, --umin,
// --umax, --sample, --relay-bias, --relay-amplitude, --relay-asymmetry,
// --hysteresis, --filter; EInputError (ERangeError outside a range) naming
// the option. What needs the plant (the default bias and amplitude) and the
// whole test (CheckRelaySettings) the command checks when it runs.
struct RelayValues {
    std::optional<double> setpoint, umin, umax;  // as given: a record's plant takes them absolute
    std::optional<int> sampleSteps;
    std::optional<double> bias, amplitude, asymmetry;
    double hysteresis = 0;
    ControllerType controller = ControllerType::PI;  // of --tune
    double filter = kDefaultDerivativeFilter;
};
RelayValues ReadRelayValues(const RelayOptions& relay, const LoopOptions& loop, const std::string& separator);

// `inputs`: the checked open-loop inputs (the plant's response is taken at
// their input temperature and sensor; the test runs for their time).
// Defaults: the setpoint 100, the bias the input that holds it at steady
// state (setpoint / the plant's static gain), the amplitude
// DefaultRelayAmplitude, the asymmetry the amplitude, the hysteresis 0, the
// sample period 0.01 s, the limits 0 and 1000. A refused value throws
// EInputError or ERangeError, its message naming the option, with nothing
// written; the plant's response is made first where the bias or the
// figures need it. Lines and CSV rows go out as the test runs; --analyze
// and --tune when it has ended. A signal ends it with nothing more written.
void RunRelayCommand(const RelayOptions& relay, const LoopOptions& loop, const RunInputs& inputs,
                     LoopOutput output, const std::string& separator, LineWriter& out, std::FILE* progressTerminal);

// The same on `given` (a measured record's plant) from its operating point
// given.u0, given.y0: --setpoint, --relay-bias, --umin and --umax are taken
// as absolute, y, r and u written absolute, --analyze's relay_bias too, led
// by `plant` (given.source), `u0` and `y0`. Defaults: the setpoint
// y0 + `setpoint`, --sample, --umin, --umax (u0 + given's) and the time
// (unless `seconds`) from `given`; the bias as above from the plant's static
// gain; the amplitude half the way from the bias to the nearer limit,
// min(umax - bias, bias - umin) / 2, so that the relay stays inside the
// inputs the record saw. A step record from u0 to u0 + 200, the setpoint the
// middle of its output: bias about u0 + 100, amplitude about 50.
void RunRelayOnPlant(const RelayOptions& relay, const LoopOptions& loop, const GivenPlant& given, double setpoint,
                     std::optional<std::int32_t> seconds, LoopOutput output, const std::string& separator,
                     LineWriter& out, std::FILE* progressTerminal);

}  // namespace thermoreg

// The regulator's options as numbers: every value of LoopOptions converted
// and range-checked once, before any run, for whichever command takes them
// (--tune, --loop, --bode, --export; the relay test reads its own, see
// relay_command.h). What needs the whole loop (CheckLoopSettings) or the
// fitted model (a rule's gains) is checked by the command, on the settings
// made from these values.
//
// A refusal throws EInputError (ERangeError for a value outside its range),
// its message naming the option first:
//   --filter 0        ->  "--filter: Фильтр производной N должен лежать ..."
//   --sample 0,005    ->  "--sample: Период дискретизации должен быть кратен 0.01 с ..."
//   --kc 1e400        ->  "--kc: '1e400' is not a valid floating point value"
// The order the values are read in is the order their refusals come in:
// --tc, --lambda, --filter, --ms; then under --tune --sample and --td; else
// --kc, --ti, --td (migo's --td last), --setpoint, --setpoint-weight,
// --umin, --umax, --sample, --disturbance, --disturbance-time.
#pragma once

#include <optional>
#include <string>

#include "control/closed_loop.h"
#include "control/tuning_rules.h"
#include "loop_options.h"

namespace thermoreg {

struct LoopValues {
    ControllerType type = ControllerType::PI;  // --controller, default pi
    TuningParameters parameters;               // --tc, --lambda
    double filter = kDefaultDerivativeFilter;  // --filter
    double msLimit = 0;                        // --ms, or its default
    int sampleSteps = 1;                       // --sample, or the plant's default
    std::optional<double> kc, ti, td;          // --td also migo's, checked for the sample period
    std::optional<double> setpoint, setpointWeight, umin, umax, disturbance, disturbanceTime;
};

// `defaultSampleSteps`: the sample period without --sample (1 on the body,
// a measured record's own otherwise).
LoopValues ReadLoopValues(const LoopOptions& loop, const std::string& separator, int defaultSampleSteps = 1);

// A number of the regulator's options as they are read (text/decimal_text.h:
// "." or the user's separator; "inf" and "nan" refused); EInputError naming
// `option` where it is no finite number. None where the option was not given.
std::optional<double> LoopOptionNumber(const std::optional<std::string>& text, const char* option,
                                       const std::string& separator);

// ERangeError "OPTION: message" unless `ok`.
void RequireOption(bool ok, const char* option, const std::string& message);

// CheckLoopSettings with the option of the setting refused named first.
void CheckLoopSettingsNamed(const LoopOptions& loop, const LoopSettings& settings);

// Whether the options choose the rule migo.
bool IsMigo(const LoopOptions& loop);

}  // namespace thermoreg

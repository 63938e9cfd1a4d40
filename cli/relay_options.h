// The relay test's part of the runner's command line: --relay and its
// options, kept as the texts given; converted and checked when it runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "loop_options.h"

namespace thermoreg {

struct RelayOptions {
    bool relay = false;
    std::optional<std::string> bias, amplitude, asymmetry, hysteresis;
    bool timeGiven = false;  // --time, beside --data (set by the runner's parse)

    bool Any() const { return relay || bias || amplitude || asymmetry || hysteresis; }
};

// Takes args[i], and its value, where it is one of the options above, as
// ParseLoopOption does.
OptionMatch ParseRelayOption(const std::vector<std::string>& args, std::size_t& i, RelayOptions& relay,
                             std::string& error);

// The combinations once every argument is read, in place of CheckLoopUsage
// where any relay option is given: --relay alone (the sensor a line a
// step), with --csv, --analyze (--json) or --tune (--json); of the
// regulator's options --setpoint, --sample, --umin, --umax, and with --tune
// --controller and --filter. `format` as CheckLoopUsage takes it.
bool CheckRelayUsage(const RelayOptions& relay, const LoopOptions& loop, const std::string& format, int sensors,
                     bool field, std::string& error);

extern const char* const kRelayUsage;

}  // namespace thermoreg

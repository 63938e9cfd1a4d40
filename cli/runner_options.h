// Command line of the headless runner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_view.h"
#include "loop_options.h"
#include "measured_options.h"
#include "relay_options.h"

namespace thermoreg {

struct RunnerOptions {
    FieldTexts fields;
    OutputFormat format = OutputFormat::Lines;
    std::optional<std::string> separator;  // the user's when not given
    std::optional<std::string> field;      // --field SECONDS, as typed
    LoopOptions loop;                      // --tune, --loop and theirs
    MeasuredOptions measured;              // --data, --identify, --record and theirs
    RelayOptions relay;                    // --relay and its
    bool help = false;
};

extern const char* const kRunnerUsage;

// Parses argv[1..]; on a usage error returns nullopt and sets `error`.
std::optional<RunnerOptions> ParseRunnerOptions(const std::vector<std::string>& args, std::string& error);

// The option whose text is the first the run cannot convert to an integer,
// in the order the run reads them (--temperature, each --sensor, --time);
// empty when every one converts. A conversion refusal is one message for
// every field, so the runner names the option in front of it:
//   --temperature 200 --sensor 5 5 F --time x  ->  "--sensor"
std::string_view FirstUnconvertedOption(const FieldTexts& fields);

}  // namespace thermoreg

// Command line of the headless runner.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console_view.h"
#include "loop_options.h"

namespace thermoreg {

struct RunnerOptions {
    FieldTexts fields;
    OutputFormat format = OutputFormat::Lines;
    std::optional<std::string> separator;  // the user's when not given
    std::optional<std::string> field;      // --field SECONDS, as typed
    LoopOptions loop;                      // --tune, --loop and theirs
    bool help = false;
};

extern const char* const kRunnerUsage;

// Parses argv[1..]; on a usage error returns nullopt and sets `error`.
std::optional<RunnerOptions> ParseRunnerOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace thermoreg

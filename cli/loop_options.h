// The regulator's part of the runner's command line: --tune, --loop and
// their options, kept as the texts given; the values are converted and
// checked when the command runs (a bad value exits 1, a usage error 2).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace thermoreg {

enum class LoopCommand { None, Tune, Loop, Bode, Export };

struct LoopOptions {
    LoopCommand command = LoopCommand::None;
    std::optional<std::string> controller;  // p, pi, pid
    std::optional<std::string> rule;        // simc, zn, cc, amigo, lambda, migo
    std::optional<std::string> kc, ti, td, tc, lambda, filter;
    std::optional<std::string> setpoint, umin, umax, sample, disturbance, disturbanceTime;
    std::optional<std::string> setpointWeight;  // b
    std::optional<std::string> msLimit;         // M of the rule migo
    std::optional<std::string> exportLanguage;  // c, python: --export (export_command.h)
    bool json = false;
};

enum class OptionMatch { NotMine, Taken, Error };

// Takes args[i], and its value, where it is one of the options above; `i`
// is left on the last argument taken. Error: a usage error, told in `error`.
OptionMatch ParseLoopOption(const std::vector<std::string>& args, std::size_t& i, LoopOptions& loop,
                            std::string& error);

// The combinations, once every argument is read. `format` is the output
// format's option ("" for the default lines, "--csv", "--final",
// "--analyze"); `sensors` the number of --sensor options.
bool CheckLoopUsage(const LoopOptions& loop, const std::string& format, int sensors, std::string& error);

extern const char* const kLoopUsage;

}  // namespace thermoreg

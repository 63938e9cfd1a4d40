// The measured plant's part of the runner's command line: a record in
// (--data, --identify) and the body's step test out as a record (--record),
// kept as the texts given and converted when the command runs (a bad value
// exits 1, a usage error 2).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "loop_options.h"

namespace thermoreg {

struct MeasuredOptions {
    std::optional<std::string> data;     // --data FILE
    std::optional<std::string> columns;  // --columns A,B,C
    std::optional<std::string> from, to;
    bool identify = false;
    std::optional<std::string> model;  // fopdt, sopdt, ipdt, auto
    bool record = false;
    std::optional<std::string> sample;  // --record's, taken from the loop's --sample
    std::optional<std::string> stepTime, noise, quantum, seed;

    bool Active() const {
        return data || columns || from || to || identify || model || record || stepTime || noise || quantum || seed;
    }
};

// Takes args[i], and its value, where it is one of the options above.
OptionMatch ParseMeasuredOption(const std::vector<std::string>& args, std::size_t& i, MeasuredOptions& measured,
                                std::string& error);

struct RunnerOptions;

// The combinations, once every argument is read, where options.measured is
// Active(): --data excludes the body's --sensor, --temperature, --time and
// --field, --identify needs --data, --record takes the body's options and
// --sample. Moves --sample to the record's. `args` as given, to tell an
// option given from its default.
bool CheckMeasuredUsage(const std::vector<std::string>& args, RunnerOptions& options, std::string& error);

extern const char* const kMeasuredUsage;

}  // namespace thermoreg

// thermoreg-run --tune and --loop: the open-loop run of the given inputs,
// its fitted model, and then the tuning table or the closed loop.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "line_writer.h"

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/loop_margins.h"
#include "loop_options.h"
#include "run/simulation_run.h"

namespace thermoreg {

enum class LoopOutput { Lines, Csv, Analyze };

// `inputs`: the checked open-loop inputs; `separator`: of the default lines
// and, beside ".", of the numbers given. Every value is converted and
// checked before anything is put to `out`: a refused value throws
// EInputError (ERangeError for one outside its range), its message naming
// the option, with nothing written. The loop's lines and CSV rows go out as
// the loop runs, which ends at the first failed write; a signal (see
// stop_signals.h) ends either run with nothing more written.
// `progressTerminal`: where a progress bar over the runs may go, or null.
struct LoopCommandEnd {
    int loopSteps = 0;       // the steps the closed loop took
    std::string notFinite;   // where its values stopped being finite: the message that says so
    // For stderr after the output: why a rule of --tune is n/a, and what
    // holds migo's gains beside its limit ("migo pi: ...").
    std::vector<std::string> notes;
};
LoopCommandEnd RunLoopCommand(const LoopOptions& loop, const RunInputs& inputs, LoopOutput output,
                              const std::string& separator, LineWriter& out, std::FILE* progressTerminal);

// The regulator --loop would run for `loop`, for the commands that take it
// as --loop chooses it: its settings, the fitted model, the margins of its
// loop on the plant at its sample period (none without a plant response)
// and, for migo, its limit M. Refuses exactly as RunLoopCommand does, the
// settings that need no model before the open-loop run; none when a signal
// stopped a run.
struct ChosenRegulator {
    std::string plant;  // its description
    LoopSettings settings;
    std::optional<FopdtModel> model;
    std::optional<LoopMargins> plantMargins;
    std::optional<double> msLimit;
};
std::optional<ChosenRegulator> ChooseLoopRegulator(const LoopOptions& loop, const RunInputs& inputs,
                                                   const std::string& separator, std::FILE* progressTerminal);

// --analyze --json of an open-loop run: its characteristics as one JSON
// object, {"final":..., "gain":..., ..., "settled":true}, numbers in the
// shortest round-trip form, null where undefined.
void PutCharacteristicsJson(const RunRecord& record, LineWriter& out);

// A value as the regulator's outputs print it: shortest round-trip form
// with ".", "inf" for an infinite one, "n/a" for none; in JSON null for none
// and the string "inf".
std::string LoopNumber(const std::optional<double>& value);

// A number of the regulator's options as they are read: "." or the user's
// separator; EInputError naming `option` where it is no number. None where
// the option was not given.
std::optional<double> LoopOptionNumber(const std::optional<std::string>& text, const char* option,
                                       const std::string& separator);
std::string LoopJsonNumber(const std::optional<double>& value);

}  // namespace thermoreg

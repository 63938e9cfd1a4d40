// thermoreg-run --tune, --loop and --bode on the body: the open-loop run of
// the given inputs, its fitted model, and then the tuning table
// (tune_command.h), the closed loop (closed_loop_command.h) or the
// frequency responses (bode_command.h).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/loop_margins.h"
#include "line_writer.h"
#include "loop_options.h"
#include "loop_values.h"
#include "name_values.h"
#include "run/simulation_run.h"

namespace thermoreg {

enum class LoopOutput { Lines, Csv, Analyze };

// What a command leaves for after its output.
struct LoopCommandEnd {
    int loopSteps = 0;       // the steps the closed loop took
    std::string notFinite;   // where its values stopped being finite: the message that says so
    // For stderr after the output: why a rule of --tune is n/a, and what
    // holds migo's gains beside its limit ("migo pi: ...").
    std::vector<std::string> notes;
};

// `inputs`: the checked open-loop inputs; `separator`: of the default lines
// and, beside ".", of the numbers given. Every value is converted once
// (ReadLoopValues) and checked before anything is put to `out`: a refused
// value throws EInputError (ERangeError for one outside its range), its
// message naming the option, with nothing written. The loop's lines and CSV
// rows go out as the loop runs, which ends at the first failed write; a
// signal (see stop_signals.h) ends either run with nothing more written.
// `progressTerminal`: where a progress bar over the runs may go, or null.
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

}  // namespace thermoreg

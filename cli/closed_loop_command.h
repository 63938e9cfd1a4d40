// thermoreg-run --loop: the closed loop on the grid under the regulator of
// a rule (on the open-loop run's fitted model; migo on the plant's own
// response) or of the gains typed: the sensor a line a step, CSV (--csv,
// control/loop_csv.h) or the loop's figures (--analyze, --json) after it.
#pragma once

#include <cstdio>
#include <string>

#include "line_writer.h"
#include "loop_commands.h"
#include "loop_values.h"

namespace thermoreg {

// `values` read from `loop` (loop_values.h); gains typed are checked whole
// before any run, a rule's after the open-loop run that gives its model.
// The lines and CSV rows go out as the loop runs.
LoopCommandEnd RunClosedLoopCommand(const LoopOptions& loop, const LoopValues& values, const RunInputs& inputs,
                                    LoopOutput output, const std::string& separator, LineWriter& out,
                                    std::FILE* progressTerminal);

}  // namespace thermoreg

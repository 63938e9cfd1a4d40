// thermoreg-run without a command: the open-loop run of the inputs, its
// sensors' values a line a step, as CSV (--csv), the final values (--final)
// or the step response's characteristics (--analyze; --json: one object,
// {"final":..., "gain":..., ..., "settled":true}, null where undefined).
// The outputs go through the run's view (console_view.h) as the run goes.
#pragma once

#include "console_view.h"
#include "line_writer.h"
#include "run/run_record.h"
#include "run/simulation_run.h"

namespace thermoreg {

// Runs `inputs` on `run`, whose view is `view`; a signal stops the run.
// False when a write failed (the writer has the reason).
bool RunOpenLoopCommand(const RunInputs& inputs, OutputFormat format, bool json, ConsoleView& view,
                        SimulationRun& run, LineWriter& out);

// --analyze --json of an open-loop run: its characteristics as one JSON
// object, numbers in the shortest round-trip form, null where undefined.
void PutCharacteristicsJson(const RunRecord& record, LineWriter& out);

}  // namespace thermoreg

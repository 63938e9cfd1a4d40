// thermoreg-run --field SECONDS: the whole grid at one moment of the run
// instead of the sensor's lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "line_writer.h"
#include "run/simulation_run.h"

namespace thermoreg {

// The step at model time `text` (seconds, a whole number of 0.01 s steps,
// "." or "," before the fraction) in a run of `runSteps` steps. Throws
// EInputError with the message for the user when the text is not such a
// time or lies outside the run.
int FieldStep(std::string_view text, int runSteps);

// The grid after `step` steps of the run `inputs` describes: the list's text
// form with `separator`, or CSV.
std::string FieldOutputText(const RunInputs& inputs, int step, bool csv, std::string_view separator);

// Writes that text to `out`: the exit code, 0, or 1 with the reason on
// stderr when the write fails.
int PutField(const RunInputs& inputs, int step, bool csv, std::string_view separator, LineWriter& out);

}  // namespace thermoreg

// thermoreg-run --data FILE --identify and --record: the measured plant's
// commands. Every value is converted and checked before anything is put to
// `out`; a refusal prints its reason on stderr, the option first and the
// record's line where there is one ("--data: line 4: 'x' is not a number"),
// and returns 1 with nothing on stdout. Returns the exit status.
#pragma once

#include <string>

#include "line_writer.h"
#include "loop_commands.h"
#include "loop_options.h"
#include "measured_options.h"
#include "run/run_record.h"

namespace thermoreg {

// `inputs`: the body's checked inputs (for --record); `separator`: the
// user's decimal separator, which the numbers given may use beside '.'.
// `output`: --loop's (--csv, --analyze or lines).
int RunMeasuredCommand(const MeasuredOptions& measured, const LoopOptions& loop, LoopOutput output,
                       const RunInputs& inputs, const std::string& separator, LineWriter& out);

}  // namespace thermoreg

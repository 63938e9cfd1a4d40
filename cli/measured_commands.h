// thermoreg-run --data FILE --identify and --record: the measured plant's
// commands. Every value is converted and checked before anything is put to
// `out`; a refusal prints its reason on stderr, the option first and the
// record's line where there is one ("--data: line 4: 'x' is not a number"),
// and returns 1 with nothing on stdout. Returns the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "line_writer.h"
#include "loop_commands.h"
#include "loop_options.h"
#include "measured_options.h"
#include "relay_options.h"
#include "run/run_record.h"

namespace thermoreg {

// `inputs`: the body's checked inputs (for --record); `separator`: the
// user's decimal separator, which the numbers given may use beside '.'.
// `output`: --loop's (--csv, --analyze or lines).
int RunMeasuredCommand(const MeasuredOptions& measured, const LoopOptions& loop, LoopOutput output,
                       const RunInputs& inputs, const std::string& separator, LineWriter& out);

// --data FILE --relay: the relay test on the record's plant (the one --tune
// and --loop use), from its operating point in the record's units as --loop
// (--setpoint, --relay-bias, --umin, --umax absolute; y, r, u written
// absolute; --analyze leads with plant, u0, y0), with the defaults
// relay_command.h's RunRelayOnPlant takes: the setpoint the middle of the
// record's output range, the limits its input range, the sample period its
// median one, the time its length (unless `seconds`). A refusal of the
// record as above (exit 1); the relay's own throw as RunRelayCommand's.
int RunRelayOnRecord(const MeasuredOptions& measured, const RelayOptions& relay, const LoopOptions& loop,
                     std::optional<std::int32_t> seconds, LoopOutput output, const std::string& separator,
                     LineWriter& out, std::FILE* progressTerminal);

}  // namespace thermoreg

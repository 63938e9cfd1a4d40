// thermoreg-run --data FILE --identify and --record: the measured plant's
// commands. Every value is converted and checked before anything is put to
// `out`; a refusal prints its reason on stderr, the option first and the
// record's line where there is one ("--data: line 4: 'x' is not a number"),
// and returns 1 with nothing on stdout. Returns the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "line_writer.h"
#include "loop_commands.h"
#include "loop_options.h"
#include "measured_options.h"
#include "record/record_reader.h"
#include "record/step_test_log.h"
#include "relay_options.h"
#include "run/run_record.h"
#ifdef THERMOREG_HAVE_IDENTIFICATION
#include "identification/identification.h"
#endif

namespace thermoreg {

// A refusal of the measured commands: its whole message, the option first.
struct MeasuredRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The values read before any run or file, each refused by MeasuredRefusal:
// --record's (--sample 0.01-10 s and --step-time 0-10000 s in whole steps,
// --noise and --quantum 0-1e12, --seed a 64-bit whole number), and for
// --data the columns (three names, "time,input,output") and the fit window
// (--from, --to).
StepTestSettings ReadStepTestValues(const MeasuredOptions& measured, const std::string& separator);
#ifdef THERMOREG_HAVE_IDENTIFICATION
RecordColumns ReadRecordColumns(const std::optional<std::string>& columns);
FitWindow ReadFitWindow(const MeasuredOptions& measured, const std::string& separator);
#endif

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

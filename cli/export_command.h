// thermoreg-run --export c|python: the regulator that --loop would run with
// the same options, as source code for the device (export/regulator_export.h),
// on stdout.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "export/regulator_export.h"
#include "line_writer.h"
#include "loop_commands.h"
#include "loop_options.h"
#include "run/simulation_run.h"

namespace thermoreg {

// Refuses what --loop refuses, with its messages (EInputError), before
// anything is put to `out`; writes nothing when a signal stopped the open-
// loop run. The caller flushes `out`.
// The regulator `chosen` for `loop` as source code in `language`, with its
// origin: plant, rule, model, margins, limit M and, for a plant in
// deviations, its operating point. The same for the body and a record.
std::string ExportChosen(const ChosenRegulator& chosen, const LoopOptions& loop, ExportLanguage language,
                         const std::optional<RegulatorOrigin::OperatingPoint>& operatingPoint = std::nullopt);

void RunExportCommand(const LoopOptions& loop, const RunInputs& inputs, const std::string& separator,
                      LineWriter& out, std::FILE* progressTerminal);

}  // namespace thermoreg

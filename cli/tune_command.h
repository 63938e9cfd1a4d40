// thermoreg-run --tune: the open-loop run of the given inputs, its fitted
// model, and the tuning table of every rule that serves the controller
// type, migo last: "rule controller Kc Ti Td gain_margin phase_margin
// delay_margin ms plant_gain_margin ... plant_ms b" a line, or one JSON
// object (--json). The rule table's writer serves the relay test's too.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/fopdt_model.h"
#include "control/loop_margins.h"
#include "control/tuning_rules.h"
#include "line_writer.h"
#include "loop_commands.h"
#include "loop_values.h"
#include "name_values.h"

namespace thermoreg {

// `values` read from `loop` (loop_values.h). Its notes for stderr: why a
// rule is n/a, what holds migo's gains (none under --json: the rows carry
// them); nothing when a signal stopped a run.
LoopCommandEnd RunTuneCommand(const LoopOptions& loop, const LoopValues& values, const RunInputs& inputs,
                              LineWriter& out, std::FILE* progressTerminal);

// A row of a rule table: rule, controller, kc, ti, td, the model's margins,
// the plant's (plant_*), b.
NameValues RuleRowValues(std::string_view rule, ControllerType type, const std::optional<PidGains>& gains,
                         const std::optional<LoopMargins>& modelMargins,
                         const std::optional<LoopMargins>& plantMargins, const std::optional<double>& weight);
// A rule table, as --tune writes it: a row a line, values only; or one JSON
// object {"model":{"gain":..,"delay":..,"time_constant":..} or null,
// "controller":"pi","rules":[{row}, ...]}.
void PutRuleTable(LineWriter& out, const std::vector<NameValues>& rows, ControllerType type,
                  const std::optional<FopdtModel>& model, bool json);

}  // namespace thermoreg

// thermoreg-run --bode: the open-loop run, the plant's exact sampled
// response P_m at --sample beside the fitted model's continuous one, and
// with a rule or gains the loop's L, S and T, as CSV
// "omega,plant_db,plant_deg,model_db,model_deg[,loop_db,loop_deg,
// sensitivity_db,complementary_db]"; omega = 10^(k/100) rad/s from 1e-4 up
// to the Nyquist frequency pi/hs, which ends it; each phase unwrapped from
// omega -> 0, n/a for a level that is not finite.
#pragma once

#include <cstdio>

#include "line_writer.h"
#include "loop_options.h"
#include "loop_values.h"
#include "run/simulation_run.h"

namespace thermoreg {

// `values` read from `loop` (loop_values.h); gains typed refused before the
// run, a rule's after it; nothing when a signal stopped a run.
void RunBodeCommand(const LoopOptions& loop, const LoopValues& values, const RunInputs& inputs, LineWriter& out,
                    std::FILE* progressTerminal);

}  // namespace thermoreg

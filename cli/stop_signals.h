// SIGINT and SIGTERM: whatever the runner is computing stops at its next
// step, the lines written so far stay whole, and the runner then dies of the
// signal, as it would without catching it. A second signal ends it at once.
#pragma once

#include <atomic>
#include <csignal>

namespace thermoreg {

class SimulationRun;
class ClosedLoopRun;

// Installs the handler; before any output.
void CatchStopSignals();

// The run the handler stops (null: none), set while it runs.
void StopOnSignal(SimulationRun* run);
void StopOnSignal(ClosedLoopRun* run);

// True from the first signal on: the stop of work that takes a flag.
const std::atomic<bool>* StopFlag();

// The signal caught, or 0.
int CaughtSignal();

// Dies of the caught signal, if there was one.
void DieOfCaughtSignal();

}  // namespace thermoreg

#include "stop_signals.h"

#include <atomic>

#include "control/closed_loop.h"
#include "run/simulation_run.h"

namespace thermoreg {

namespace {

std::atomic<SimulationRun*> g_run{nullptr};
std::atomic<ClosedLoopRun*> g_loop{nullptr};
volatile std::sig_atomic_t g_signal = 0;

void Stop(int signal) {
    g_signal = signal;
    if (SimulationRun* run = g_run.load()) run->RequestStop();
    if (ClosedLoopRun* loop = g_loop.load()) loop->RequestStop();
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void StopOnSignal(SimulationRun* run) {
    g_run.store(run);
    // A signal that came before the run was known stops it all the same.
    if (run && g_signal != 0) run->RequestStop();
}

void StopOnSignal(ClosedLoopRun* run) {
    g_loop.store(run);
    if (run && g_signal != 0) run->RequestStop();
}

int CaughtSignal() { return g_signal; }

void DieOfCaughtSignal() {
    const int signal = g_signal;
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace thermoreg

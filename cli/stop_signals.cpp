#include "stop_signals.h"

#include <atomic>

#include "control/closed_loop.h"
#include "run/simulation_run.h"

namespace thermoreg {

namespace {

std::atomic<SimulationRun*> g_run{nullptr};
std::atomic<ClosedLoopRun*> g_loop{nullptr};
volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_stop{false};
// The handler may store only to an atomic that needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free);

void Stop(int signal) {
    g_signal = signal;
    g_stop.store(true, std::memory_order_relaxed);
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

const std::atomic<bool>* StopFlag() { return &g_stop; }

int CaughtSignal() { return g_signal; }

void DieOfCaughtSignal() {
    const int signal = g_signal;
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace thermoreg

// The closed loop against the open-loop run of the same length (500 s,
// 50,000 steps), both headless and into their records: the loop adds two
// regulators, the predicted loop and three more columns a step.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/closed_loop.h"
#include "run/headless_run.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "control/tuning_rules.h"

namespace {

using namespace thermoreg;

// The fitted model of the default plant (K, theta, tau of its step response).
const FopdtModel kPlant{0.598199504802985, 5.99619676098465, 48.9601570357669};

void BM_OpenLoopRun(benchmark::State& state) {
    QuietRunView view;
    auto run = std::make_unique<SimulationRun>(view, ".");
    for (auto _ : state) benchmark::DoNotOptimize(run->Run(RunInputs{}));
}
BENCHMARK(BM_OpenLoopRun)->Unit(benchmark::kMillisecond);

// The open loop's steps alone, into a record, without the texts the run
// also formats: the closest like-for-like with the loop.
void BM_OpenLoopSteps(benchmark::State& state) {
    auto model = std::make_unique<ThermalModel>();
    for (auto _ : state) {
        RunRecord rec{RunInputs{}};
        model->Reset();
        for (int n = 1; n <= rec.Capacity(); ++n) {
            model->TimeStep(200);
            rec.SetValue(0, n - 1, model->Cell(4, 4, 4));
            rec.Publish(n);
        }
        benchmark::DoNotOptimize(rec.Steps());
    }
}
BENCHMARK(BM_OpenLoopSteps)->Unit(benchmark::kMillisecond);

void LoopRun(benchmark::State& state, ControllerType type, TuningRule rule) {
    LoopSettings s;
    s.gains = *Tune(rule, type, kPlant);
    s.disturbance = -30;
    auto run = std::make_unique<ClosedLoopRun>();
    for (auto _ : state) {
        const LoopRecord rec = run->Run(s, kPlant);
        benchmark::DoNotOptimize(rec.Steps());
    }
}

void BM_ClosedLoopSimcPi(benchmark::State& state) { LoopRun(state, ControllerType::PI, TuningRule::Simc); }
BENCHMARK(BM_ClosedLoopSimcPi)->Unit(benchmark::kMillisecond);

void BM_ClosedLoopAmigoPid(benchmark::State& state) { LoopRun(state, ControllerType::PID, TuningRule::Amigo); }
BENCHMARK(BM_ClosedLoopAmigoPid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

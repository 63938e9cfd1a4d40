// The Ms optimum against the default 500 s run, once the plant's response
// exists: the optimum alone on a sampled plant made beforehand, and with
// the sampled plant's scan made for it (what a new sample period costs), at
// hs = 0.01 s and 0.2 s; and the setpoint weight's grid runs of the default
// loop, for scale.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/ms_optimum.h"
#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "run/headless_run.h"

namespace {

using namespace thermoreg;

const PlantResponse& DefaultPlant() {
    static const auto plant = ComputePlantResponse(200, SensorPosition{}).response;
    return *plant;
}

void BM_DefaultRun(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunHeadless(RunInputs{}));
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);

void Optimum(benchmark::State& state, ControllerType type, bool withScan) {
    const int m = int(state.range(0));
    const MsOptimumSettings settings{type, 2.892, kDefaultDerivativeFilter, kDefaultMsLimit};
    auto made = std::make_unique<SampledPlant>(DefaultPlant(), m);
    for (auto _ : state) {
        if (withScan) made = std::make_unique<SampledPlant>(DefaultPlant(), m);
        benchmark::DoNotOptimize(OptimiseUnderMs(ResponseOf(*made), settings));
    }
}

void BM_MsOptimumPi(benchmark::State& state) { Optimum(state, ControllerType::PI, false); }
BENCHMARK(BM_MsOptimumPi)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MsOptimumPid(benchmark::State& state) { Optimum(state, ControllerType::PID, false); }
BENCHMARK(BM_MsOptimumPid)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MsOptimumP(benchmark::State& state) { Optimum(state, ControllerType::P, false); }
BENCHMARK(BM_MsOptimumP)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MsOptimumPiWithScan(benchmark::State& state) { Optimum(state, ControllerType::PI, true); }
BENCHMARK(BM_MsOptimumPiWithScan)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_SetpointWeightRuns(benchmark::State& state) {
    const SampledPlant plant(DefaultPlant(), 1);
    LoopSettings s;
    s.gains = OptimiseUnderMs(ResponseOf(plant), {ControllerType::PI}).optimum->gains;
    auto run = std::make_unique<ClosedLoopRun>();
    for (auto _ : state) {
        const auto weight = LoopSetpointWeight(s, *run);
        state.counters["runs"] = weight ? weight->runs : 0;
        state.counters["b"] = weight ? weight->weight : -1;
    }
}
BENCHMARK(BM_SetpointWeightRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

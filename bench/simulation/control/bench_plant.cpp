// The plant's own response and margins against the default 500 s run: the
// response to the grid's fixed point (about 157,000 steps), from zero and
// continued from a 500 s open-loop record as the window and the runner have
// one, and the plant margins of the five PI rules at hs = 0.01 s.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "control/tuning_rules.h"
#include "run/headless_run.h"

namespace {

using namespace thermoreg;

const FopdtModel kPlant{0.598199504802985, 5.99619676098465, 48.9601570357669};

void BM_DefaultRun(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunHeadless(RunInputs{}));
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);

void FiveMargins(const SampledPlant& sampled) {
    for (TuningRule rule : kTuningRules)
        benchmark::DoNotOptimize(ComputePlantMargins(sampled, *Tune(rule, ControllerType::PI, kPlant)));
}

// With the sampled plant's scan built from the response.
void Margins(const PlantResponse& plant) { FiveMargins(SampledPlant(plant, 1)); }

void BM_PlantFromZeroAndFiveMargins(benchmark::State& state) {
    for (auto _ : state) Margins(*ComputePlantResponse(200, SensorPosition{}).response);
}
BENCHMARK(BM_PlantFromZeroAndFiveMargins)->Unit(benchmark::kMillisecond);

void BM_PlantContinuedAndFiveMargins(benchmark::State& state) {
    const auto record = RunHeadless(RunInputs{});
    for (auto _ : state) Margins(*ComputePlantResponse(200, SensorPosition{}, record.get()).response);
}
BENCHMARK(BM_PlantContinuedAndFiveMargins)->Unit(benchmark::kMillisecond);

void BM_FiveMarginsAlone(benchmark::State& state) {
    const SampledPlant sampled(*ComputePlantResponse(200, SensorPosition{}).response, 1);
    for (auto _ : state) FiveMargins(sampled);
}
BENCHMARK(BM_FiveMarginsAlone)->Unit(benchmark::kMillisecond);

void BM_PlantMsForGivenGains(benchmark::State& state) {
    const SampledPlant sampled(*ComputePlantResponse(200, SensorPosition{}).response, 1);
    const PidGains gains = *Tune(TuningRule::Simc, ControllerType::PI, kPlant);
    for (auto _ : state) benchmark::DoNotOptimize(PlantMs(sampled, gains));
}
BENCHMARK(BM_PlantMsForGivenGains)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

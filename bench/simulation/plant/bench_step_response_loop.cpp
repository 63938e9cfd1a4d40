// The loop by superposition (plant/step_response_plant.h) on the default
// body's own response (J = 155,928), 500 s, against the grid's loop of the
// same settings: its cost grows as steps * min(J, steps) / m, the grid's
// does not depend on m.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/tuning_rules.h"
#include "plant/body_plant.h"
#include "plant/step_response_plant.h"

namespace {

using namespace thermoreg;

const FopdtModel kPlant{0.598199504802985, 5.99619676098465, 48.9601570357669};

LoopSettings Settings(int sampleSteps) {
    LoopSettings s;
    s.gains = *Tune(TuningRule::Simc, ControllerType::PI, kPlant);
    s.sampleSteps = sampleSteps;
    s.disturbance = -30;
    return s;
}

const StepResponsePlant& BodyResponse() {
    static const StepResponsePlant plant(BodyPlant(RunInputs{}).StepResponse().response, "тело");
    return plant;
}

void BM_SuperposedLoop(benchmark::State& state) {
    const StepResponsePlant& plant = BodyResponse();
    const LoopSettings s = Settings(int(state.range(0)));
    auto run = std::make_unique<ClosedLoopRun>();
    for (auto _ : state) {
        const LoopRecord rec(s, std::nullopt);
        benchmark::DoNotOptimize(plant.RunLoop(*run, rec));
    }
}
BENCHMARK(BM_SuperposedLoop)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_GridLoop(benchmark::State& state) {
    const BodyPlant body(RunInputs{});
    const LoopSettings s = Settings(int(state.range(0)));
    auto run = std::make_unique<ClosedLoopRun>();
    for (auto _ : state) {
        const LoopRecord rec(s, std::nullopt);
        benchmark::DoNotOptimize(body.RunLoop(*run, rec));
    }
}
BENCHMARK(BM_GridLoop)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// A first-order-plus-delay model's plant (J about 183,000) made from the model.
void BM_FopdtPlant(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FopdtPlant(kPlant).Response()->FixedPointStep());
}
BENCHMARK(BM_FopdtPlant)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

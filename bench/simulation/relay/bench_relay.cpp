// The relay test of 1500 s against one closed-loop run: the test ends once
// its oscillation is steady (about 180 s on the default plant), so it costs
// less than a whole loop of its length; a test that never settles takes
// every step, as a loop of the same length does. Beside them the figures
// from a test: the plant's exact ultimate point and the rules' margins on a
// sampled plant made once.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/closed_loop.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "control/tuning_rules.h"

namespace {

using namespace thermoreg;

const FopdtModel kPlant{0.598199504802985, 5.99619676098465, 48.9601570357669};
constexpr double kDefaultBias = 167.15402149469264;  // 100 / the plant's static gain

RelayTestSettings Relay(SensorPosition sensor, double low) {
    RelayTestSettings s;
    s.seconds = 1500;
    s.sensor = sensor;
    s.relay = {100, kDefaultBias, kDefaultBias / 2, low, 0};
    return s;
}

void RelayRun(benchmark::State& state, const RelayTestSettings& s) {
    auto experiment = std::make_unique<RelayExperiment>();
    for (auto _ : state) {
        const RelayRecord rec = experiment->Run(s);
        benchmark::DoNotOptimize(rec.Measurement().period);
        state.counters["steps"] = rec.Steps();
    }
}

void BM_RelayTest1500s(benchmark::State& state) { RelayRun(state, Relay({5, 5, 5}, kDefaultBias / 2)); }
BENCHMARK(BM_RelayTest1500s)->Unit(benchmark::kMillisecond);

void BM_RelayTest1500sAsymmetric(benchmark::State& state) { RelayRun(state, Relay({5, 5, 5}, 40)); }
BENCHMARK(BM_RelayTest1500sAsymmetric)->Unit(benchmark::kMillisecond);

// The heat never reaches the sensor: no oscillation, every one of the
// 150,000 steps taken.
void BM_RelayTest1500sEveryStep(benchmark::State& state) { RelayRun(state, Relay({11, 5, 5}, 40)); }
BENCHMARK(BM_RelayTest1500sEveryStep)->Unit(benchmark::kMillisecond);

void LoopRun(benchmark::State& state, int seconds, SensorPosition sensor = {}) {
    LoopSettings s;
    s.sensor = sensor;
    s.gains = *Tune(TuningRule::Simc, ControllerType::PI, kPlant);
    s.seconds = seconds;
    auto run = std::make_unique<ClosedLoopRun>();
    for (auto _ : state) {
        const LoopRecord rec = run->Run(s, kPlant);
        benchmark::DoNotOptimize(rec.Steps());
    }
}

void BM_ClosedLoop500s(benchmark::State& state) { LoopRun(state, 500); }
BENCHMARK(BM_ClosedLoop500s)->Unit(benchmark::kMillisecond);

void BM_ClosedLoop1500s(benchmark::State& state) { LoopRun(state, 1500); }
BENCHMARK(BM_ClosedLoop1500s)->Unit(benchmark::kMillisecond);

// The loop where the heat never reaches the sensor (u held at its upper
// limit), like for like with the relay's every-step case.
void BM_ClosedLoop1500sUnreached(benchmark::State& state) { LoopRun(state, 1500, {11, 5, 5}); }
BENCHMARK(BM_ClosedLoop1500sUnreached)->Unit(benchmark::kMillisecond);

// The figures of the asymmetric test on the plant sampled at 0.01 s (made
// once, outside the loop): the ultimate point, the model and six rules.
void BM_RelayFigures(benchmark::State& state) {
    const auto response = ComputePlantResponse(200, SensorPosition{}).response;
    const SampledPlant plant(*response, 1);
    const RelayTestSettings s = Relay({5, 5, 5}, 40);
    const RelayRecord rec = RelayExperiment().Run(s);
    for (auto _ : state) {
        const RelayAnalysis a = AnalyzeRelayTest(rec.Measurement(), s.relay, &plant);
        for (const ControllerType type : {ControllerType::PI, ControllerType::PID})
            benchmark::DoNotOptimize(RelayRuleRows(a, type, kDefaultDerivativeFilter, &plant));
    }
}
BENCHMARK(BM_RelayFigures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

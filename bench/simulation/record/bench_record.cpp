// A measured record's price: reading a 1,000,000-line record, and reading
// and identifying 100,000 samples (fopdt; auto, the three kinds) against a
// default 500 s run of the body. The records are the body's kind of step
// test, a logger's CSV text in memory: fopdt K = 0.6, tau = 50 s, theta =
// 6.3 s, every 0.1 s, a step at 100 s and back at 5,000 s, noise 0.05.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "identification/identification.h"
#include "record/record_reader.h"
#include "record/step_test_log.h"
#include "run/headless_run.h"

namespace {

using namespace thermoreg;

std::string StepTestText(int samples) {
    GaussianNoise noise(1);
    std::string text = "t,u,y\n";
    for (int k = 0; k < samples; ++k) {
        const double t = k / 10.0;
        const double up = t - 100 - 6.3, down = t - 5000 - 6.3;
        double y = 20 + (up > 0 ? 120 * (1 - std::exp(-up / 50)) : 0) - (down > 0 ? 120 * (1 - std::exp(-down / 50)) : 0);
        y += 0.05 * noise.Next();
        text += StepTestCsvLine({t, t >= 100 && t < 5000 ? 200.0 : 0.0, y});
    }
    return text;
}

void BM_DefaultRun(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunHeadless(RunInputs{}));
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);

void BM_ReadMillionLines(benchmark::State& state) {
    const std::string text = StepTestText(1000000);
    for (auto _ : state) benchmark::DoNotOptimize(ReadRecord(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ReadMillionLines)->Unit(benchmark::kMillisecond);

void BM_ReadAndIdentify100k(benchmark::State& state) {
    const std::string text = StepTestText(100000);
    const bool best = state.range(0) != 0;
    for (auto _ : state) {
        const MeasuredRecord record = std::get<MeasuredRecord>(ReadRecord(text));
        benchmark::DoNotOptimize(best ? IdentifyBest(record) : Identify(record, ModelKind::Fopdt));
    }
    state.SetLabel(best ? "auto" : "fopdt");
}
BENCHMARK(BM_ReadAndIdentify100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

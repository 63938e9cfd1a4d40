// Side by side: the plain transliteration and the kernel over a whole default
// run, the kernel over the longest run, the text form of a run's values, and
// the field conversion.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "reference_model.h"
#include "run/simulation_run.h"
#include "model/temperature_grid.h"
#include "text/temperature_text.h"
#include "text/text_to_int.h"

namespace {

// 500 s at 100 steps a second. The text benchmarks format this many values, and the longest run is
// 20 times as long.
constexpr int kSteps = 50000;

void BM_RunTransliteration(benchmark::State& state) {
    auto model = std::make_unique<reference::Model>();
    // The model is allocated once, outside the timing. Reset starts each iteration's run afresh,
    // so that its time is part of the result.
    for (auto _ : state) {
        model->Reset();
        double sum = 0;
        for (int n = 0; n < kSteps; ++n) model->TimeStep(200), sum += model->T[4][4][4];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RunTransliteration)->Unit(benchmark::kMillisecond);

void BM_RunKernel(benchmark::State& state) {
    auto model = std::make_unique<thermoreg::ThermalModel>();
    for (auto _ : state) {
        model->Reset();
        double sum = 0;
        // Indices count from 0, so this is the cell at coordinates 5, 5, 5. Reading it after each
        // step matches the loop of BM_RunTransliteration, which keeps the two times comparable.
        for (int n = 0; n < kSteps; ++n) model->TimeStep(200), sum += model->Cell(4, 4, 4);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RunKernel)->Unit(benchmark::kMillisecond);

// The model over the longest run, 1,000,000 steps of one face: past the
// fixed point (step 156,857 for 200) the steps are no longer computed.
void BM_RunKernel10000s(benchmark::State& state) {
    auto model = std::make_unique<thermoreg::ThermalModel>();
    for (auto _ : state) {
        model->Reset();
        double sum = 0;
        // 20 * 50000 = 1,000,000 steps, of which about 843,000 come after the fixed point.
        for (int n = 0; n < 20 * kSteps; ++n) model->TimeStep(200), sum += model->Cell(4, 4, 4);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RunKernel10000s)->Unit(benchmark::kMillisecond);

std::vector<double> DefaultRunValues() {
    thermoreg::ThermalModel model;
    std::vector<double> values;
    for (int n = 0; n < kSteps; ++n) model.TimeStep(200), values.push_back(model.Cell(4, 4, 4));
    return values;
}

void BM_Format50000(benchmark::State& state) {
    // Made before the timed loop, so the model's steps do not count as formatting time.
    const auto values = DefaultRunValues();
    char buf[thermoreg::kTemperatureTextMax];
    for (auto _ : state) {
        std::size_t total = 0;
        for (double v : values) total += thermoreg::FormatTemperature(v, ".", buf);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Format50000)->Unit(benchmark::kMillisecond);

void BM_Format50000Transliteration(benchmark::State& state) {
    const auto values = DefaultRunValues();
    for (auto _ : state) {
        std::size_t total = 0;
        // Takes the same values as BM_Format50000, but each call returns a string object, whose
        // construction is timed too.
        for (double v : values) total += reference::Text(v).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Format50000Transliteration)->Unit(benchmark::kMillisecond);

void BM_Conversion(benchmark::State& state) {
    // The order matters: the first five add up to 431, then the minimum gives -2147483217 and the
    // maximum 430. With the maximum before the minimum, the signed sum would overflow.
    const char* texts[] = {"200", " 5", "+11", "$C8", "0x0000000F", "-2147483648", "2147483647"};
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (const char* t : texts) sum += thermoreg::StrToInt(t);
        benchmark::DoNotOptimize(sum);
    }
    // 7 is the number of entries in texts and has to change with them, or the items per second
    // come out wrong.
    state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_Conversion);

}  // namespace

BENCHMARK_MAIN();

// The regularised FIR estimate of a record's step response: 2,000 samples
// every 1 s of fopdt K = 0.6, tau = 20 s, theta = 3 s with noise 0.05 and
// an input stepped every 250 s, at 100 and 300 lags (the default), the
// hyperparameters' search included.
#include <benchmark/benchmark.h>

#include <cmath>

#include "measured/fir_response.h"
#include "record/step_test_log.h"

namespace {

using namespace thermoreg;

MeasuredRecord Steps(int samples) {
    GaussianNoise noise(1);
    MeasuredRecord r;
    const auto s = [](double t) { return t > 3 ? 0.6 * (1 - std::exp(-(t - 3) / 20)) : 0; };
    for (int k = 0; k < samples; ++k) {
        double u = 10, y = 25, before = 10;
        for (int step = 1; step * 250 <= k; ++step) {
            const double value = step % 2 ? 60.0 + 10 * step : 20.0;
            u = value, y += (value - before) * s(k - step * 250), before = value;
        }
        r.time.push_back(k), r.input.push_back(u), r.output.push_back(y + 0.05 * noise.Next());
    }
    return r;
}

void BM_FirResponse2000(benchmark::State& state) {
    const MeasuredRecord record = Steps(2000);
    const int lags = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(EstimateFirResponse(record, {lags}));
    state.SetLabel(std::to_string(lags) + " lags");
}
BENCHMARK(BM_FirResponse2000)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

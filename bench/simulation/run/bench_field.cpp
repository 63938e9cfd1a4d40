// The field snapshots' price: a default run's steps with and without taking
// them, the whole run as the program makes it, and what a 10000 s run's
// snapshots hold in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "run/field_snapshots.h"
#include "run/headless_run.h"
#include "run/run_record.h"
#include "run/simulation_run.h"

namespace {

constexpr int kSteps = 50000;

// Resident memory of this process, in bytes (Linux).
std::size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * 4096;
}

// The steps of a default run alone, and with the snapshots taken into a
// fresh store (as each run has its own record). Their difference drowns in
// the noise of a shared machine; BM_TakeDefaultRunSnapshots is the price.
void BM_StepsWithoutSnapshots(benchmark::State& state) {
    auto model = std::make_unique<thermoreg::ThermalModel>();
    for (auto _ : state) {
        model->Reset();
        for (int n = 1; n <= kSteps; ++n) model->TimeStep(200);
        benchmark::DoNotOptimize(model->Cell(4, 4, 4));
    }
}
BENCHMARK(BM_StepsWithoutSnapshots)->Unit(benchmark::kMillisecond);

void BM_StepsWithSnapshots(benchmark::State& state) {
    auto model = std::make_unique<thermoreg::ThermalModel>();
    for (auto _ : state) {
        thermoreg::FieldSnapshots field(kSteps);
        model->Reset();
        for (int n = 1; n <= kSteps; ++n) {
            model->TimeStep(200);
            if (n == field.NextStep()) field.Take(model->Temperatures());
        }
        benchmark::DoNotOptimize(field.Grid(field.Count() - 1)[0]);
    }
}
BENCHMARK(BM_StepsWithSnapshots)->Unit(benchmark::kMillisecond);

// The snapshots alone: 501 copies into fresh memory.
void BM_TakeDefaultRunSnapshots(benchmark::State& state) {
    thermoreg::ThermalModel model;
    for (int n = 0; n < 100; ++n) model.TimeStep(200);
    for (auto _ : state) {
        thermoreg::FieldSnapshots field(kSteps);
        while (field.NextStep() != 0) field.Take(model.Temperatures());
        benchmark::DoNotOptimize(field.Grid(500)[0]);
    }
}
BENCHMARK(BM_TakeDefaultRunSnapshots)->Unit(benchmark::kMicrosecond);

// The whole default run as the program makes it (record, sensor, text form
// of every value, snapshots) with a view that drops everything.
void BM_DefaultRun(benchmark::State& state) {
    thermoreg::QuietRunView view;
    thermoreg::SimulationRun run(view, ".");
    for (auto _ : state) benchmark::DoNotOptimize(run.Run(thermoreg::RunInputs{}));
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);

// A 10000 s run keeps 1,001 snapshots: the bytes they take and what the
// process holds more once every one is written (the first time: later the
// allocator hands back memory that is resident already).
void BM_LongestRunSnapshotMemory(benchmark::State& state) {
    thermoreg::ThermalModel model;
    model.TimeStep(200);
    static std::size_t resident = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = ResidentBytes();
        thermoreg::FieldSnapshots field(thermoreg::kMaxSeconds * thermoreg::kStepsPerSecond);
        while (field.NextStep() != 0) field.Take(model.Temperatures());
        resident = std::max(resident, ResidentBytes() - before);
        bytes = field.Bytes();
        benchmark::DoNotOptimize(field.Grid(field.Count() - 1)[0]);
    }
    state.counters["snapshots_MB"] = double(bytes) / (1 << 20);
    state.counters["resident_MB"] = double(resident) / (1 << 20);
}
BENCHMARK(BM_LongestRunSnapshotMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

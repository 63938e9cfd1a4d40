// A step test of the body as a logger writes it: t,u,y, one sample every
// sample period, the input 0 before the step time and the face temperature
// from it on, the sensor read with Gaussian noise and quantised.
//
// The noise is the same on every platform: std::mt19937_64 seeded with the
// seed (its sequence is fixed by the standard), turned into normal numbers
// by Box-Muller written here, using log, sqrt, cos and sin of double (which
// glibc computes alike on x86-64 and ARM64); std::normal_distribution is
// left alone, as its algorithm differs between libraries.
//
// Example: the body's sensor values after steps 1, 2, ... of 0.01 s, input
// 200, sample 1 s (100 steps), step at 10 s (1000 steps): the lines are
//   t,u,y
//   0,0,0  ...  10,200,0  11,200,<value after step 100>  ...
// up to the last whole sample within step time + run time.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace thermoreg {

// Standard normal numbers from a seed, by Box-Muller in pairs.
class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : engine_(seed) {}
    double Next();

private:
    std::mt19937_64 engine_;
    double spare_ = 0;
    bool hasSpare_ = false;
};

struct StepTestSettings {
    int sampleSteps = 100;   // the sample period in steps of 0.01 s
    int stepSteps = 1000;    // the step time in steps of 0.01 s
    double noise = 0;        // the noise's standard deviation, >= 0
    double quantum = 0;      // the reading's resolution, >= 0 (0: none)
    std::uint64_t seed = 1;
};

struct StepTestSample {
    double time, input, output;
};

// `values`: the sensor after steps 1, 2, ... of a run from zero with the
// face at `input` (a run's record); the log covers the step time plus
// values.size() steps.
std::vector<StepTestSample> LogStepTest(std::span<const double> values, double input, const StepTestSettings& settings);

// "t,u,y\n" and a line a sample, shortest round-trip numbers with '.'.
std::string StepTestCsvHeader();
std::string StepTestCsvLine(const StepTestSample& sample);

}  // namespace thermoreg

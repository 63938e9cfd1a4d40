/*
 * Turns a run's sensor values into a step-test log and its CSV text: LogStepTest walks whole
 * sample periods, logs a zero base before the step time, then reads the run's values shifted to
 * start there, adding noise and rounding on the way.
 */
#include "record/step_test_log.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace thermoreg {

double GaussianNoise::Next() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // 53 random bits each: u1 in (0, 1] so that its log is finite.
    const double u1 = double((engine_() >> 11) + 1) * 0x1p-53;
    const double u2 = double(engine_() >> 11) * 0x1p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(angle);
    hasSpare_ = true;
    return r * std::cos(angle);
}

std::vector<StepTestSample> LogStepTest(std::span<const double> values, double input, const StepTestSettings& s) {
    std::vector<StepTestSample> log;
    GaussianNoise noise(s.seed);
    const long long lastStep = (long long)s.stepSteps + (long long)values.size();
    for (long long k = 0; k * s.sampleSteps <= lastStep; ++k) {
        const long long step = k * s.sampleSteps;
        const long long after = step - s.stepSteps;  // steps of the body's run by then
        // values[0] is the reading one step after the input rises: with the step at 1000, step
        // 1100 reads values[99], while step 1000 itself still has a base of 0.
        double y = after >= 1 ? values[std::size_t(after - 1)] : 0.0;
        if (s.noise > 0) y += s.noise * noise.Next();
        if (s.quantum > 0) y = std::round(y / s.quantum) * s.quantum;
        // Adding 0.0 turns a negative zero left by rounding into plain zero, so the text shows 0
        // and not -0.
        log.push_back({double(step) / 100.0, step >= s.stepSteps ? input : 0.0, y + 0.0});
    }
    return log;
}

std::string StepTestCsvHeader() { return "t,u,y\n"; }

std::string StepTestCsvLine(const StepTestSample& sample) {
    char buffer[3 * 32 + 3];
    char* p = buffer;
    const double fields[] = {sample.time, sample.input, sample.output};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) *p++ = ',';
        p = std::to_chars(p, buffer + sizeof buffer, fields[i]).ptr;
    }
    *p++ = '\n';
    return std::string(buffer, p);
}

}  // namespace thermoreg

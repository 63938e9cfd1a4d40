// Records made from known models, written out plainly for the tests: the
// output as a sum of step responses, one per change of the held input
// (superposition), with no state stepping.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "identification/zoh_response.h"
#include "record/record_reader.h"
#include "record/step_test_log.h"

namespace thermoreg::test {

// The unit-input step response of the model at time s after the step.
inline double StepResponse(const ZohModel<double>& m, double s) {
    if (s <= 0) return 0;
    switch (m.kind) {
    case ModelKind::Fopdt:
        return m.gain * (1 - std::exp(-s / m.tau1));
    case ModelKind::Sopdt:
        if (m.tau1 == m.tau2) return m.gain * (1 - (1 + s / m.tau1) * std::exp(-s / m.tau1));
        return m.gain * (1 - (m.tau1 * std::exp(-s / m.tau1) - m.tau2 * std::exp(-s / m.tau2)) / (m.tau1 - m.tau2));
    case ModelKind::Ipdt:
        return m.gain * s;
    }
    return 0;
}

// The model's output at each t for the held input u, u[0] also before t[0]:
// a lag model at rest there, an integrator drifting at K (u[0] - u0).
inline std::vector<double> PlainOutput(const ZohModel<double>& m, const std::vector<double>& t,
                                       const std::vector<double>& u) {
    std::vector<double> y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        y[i] = m.y0 + m.gain * (u[0] - m.u0) * (m.kind == ModelKind::Ipdt ? t[i] - t[0] : 1.0);
    for (std::size_t j = 1; j < t.size(); ++j) {
        const double change = u[j] - u[j - 1];
        if (change == 0) continue;
        for (std::size_t i = j; i < t.size(); ++i) y[i] += change * StepResponse(m, t[i] - t[j] - m.delay);
    }
    return y;
}

struct InputStep {
    double time, value;  // the input is `value` from `time` on
};

struct RecordRecipe {
    ZohModel<double> truth;
    double first = 0, last = 300, period = 1;
    bool uneven = false;           // periods drawn from [0.5, 1.5] x period
    double initialInput = 0;       // the input before the first step
    std::vector<InputStep> steps;
    double noise = 0, quantum = 0;
    std::uint64_t seed = 1;
};

inline MeasuredRecord MakeRecord(const RecordRecipe& r) {
    MeasuredRecord record;
    GaussianNoise noise(r.seed);
    std::uint64_t state = r.seed * 0x9E3779B97F4A7C15ull + 1;
    for (double t = r.first; t <= r.last;) {
        record.time.push_back(t);
        double u = r.initialInput;
        for (const InputStep& s : r.steps)
            if (t >= s.time) u = s.value;
        record.input.push_back(u);
        double step = r.period;
        if (r.uneven) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            step *= 0.5 + double(state >> 11) * 0x1p-53;
        }
        t += step;
    }
    record.output = PlainOutput(r.truth, record.time, record.input);
    for (double& y : record.output) {
        if (r.noise > 0) y += r.noise * noise.Next();
        if (r.quantum > 0) y = std::round(y / r.quantum) * r.quantum;
    }
    return record;
}

inline ZohModel<double> Fopdt(double k, double tau, double theta, double u0, double y0) {
    return {ModelKind::Fopdt, k, tau, 1, theta, u0, y0};
}
inline ZohModel<double> Sopdt(double k, double tau1, double tau2, double theta, double u0, double y0) {
    return {ModelKind::Sopdt, k, tau1, tau2, theta, u0, y0};
}
inline ZohModel<double> Ipdt(double k, double theta, double u0, double y0) {
    return {ModelKind::Ipdt, k, 1, 1, theta, u0, y0};
}

}  // namespace thermoreg::test

/*
 * Turns a record with one input step into a unit step response every 0.01 s, or returns nothing.
 * One scan finds the step, averages on either side give the rest level and the settling test, and
 * a single forward pass interpolates the output.
 */
#include "measured/record_response.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace thermoreg {

namespace {

double Mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
    return std::accumulate(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to), 0.0) / double(to - from);
}

}  // namespace

std::optional<RecordStepResponse> SingleStepResponse(const MeasuredRecord& record, long long maxSteps) {
    const std::size_t n = record.Size();
    const std::vector<double>& t = record.time;
    const std::vector<double>& u = record.input;
    const std::vector<double>& y = record.output;
    // Zero means no change found yet, which is unambiguous because the scan starts at 1.
    std::size_t k = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (u[i] == u[i - 1]) continue;
        if (k != 0) return std::nullopt;  // a second change
        k = i;
    }
    if (k < 2) return std::nullopt;
    RecordStepResponse r;
    r.stepTime = t[k], r.u0 = u[0], r.u1 = u[k];
    r.y0 = Mean(y, 0, k);
    const std::size_t after = n - k;
    const std::size_t tenth = std::max<std::size_t>(5, after / 10);
    // Keeps both averaging windows past sample k: with 40 samples after the step, tenth is 5 and
    // at least 11 are needed.
    if (after < 2 * tenth + 1) return std::nullopt;
    const double end = Mean(y, n - tenth, n), before = Mean(y, n - 2 * tenth, n - tenth);
    const double change = end - r.y0;
    // Written as negated comparisons so that a NaN mean is rejected too.
    if (!(std::abs(change) > 0) || !(std::abs(end - before) <= 0.02 * std::abs(change))) return std::nullopt;
    const double steps = std::floor((t[n - 1] - t[k]) * 100);
    if (!(steps >= 1) || steps > double(maxSteps)) return std::nullopt;
    const double du = r.u1 - r.u0;
    r.step.resize(std::size_t(steps));
    std::size_t i = k;  // t[i] <= the time, t[i + 1] beyond it
    for (std::size_t j = 1; j <= r.step.size(); ++j) {
        const double time = t[k] + double(j) / 100;
        while (i + 2 < n && t[i + 1] <= time) ++i;
        // i stops at n - 2, keeping i + 1 in range; the clamp absorbs rounding past the last
        // sample.
        const double w = std::clamp((time - t[i]) / (t[i + 1] - t[i]), 0.0, 1.0);
        r.step[j - 1] = ((1 - w) * y[i] + w * y[i + 1] - r.y0) / du;
    }
    return r;
}

}  // namespace thermoreg

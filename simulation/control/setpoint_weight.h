// The setpoint weight b of P = Kc (b r - y) for given gains: the largest b
// of 1, 0.99, ..., 0 for which the loop's overshoot of the setpoint,
// max(0, max y - r) / r * 100 % (the mirror image for r < 0), is at most 2 %;
// 0 where none is.
//
// While u stays inside its limits the loop is linear in b, y(b) = y(0) +
// b (y(1) - y(0)), and where it does in the runs at b = 0 and b = 1 it does
// for every b between (u is linear in b too), so those two runs give every
// b's overshoot; the chosen b is then run to confirm it. Where a run met a
// limit, the line is only the first guess: b is bisected on whole
// hundredths between the largest one run that holds and the smallest one
// run that does not, a run each, taking the overshoot to grow with b.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace thermoreg {

inline constexpr double kSetpointWeightOvershoot = 2;  // %

// The loop run with weight b: the sensor's values, one a step, and whether
// u was ever at a limit.
struct WeightedRun {
    std::vector<double> y;
    bool limited = false;
};
// None where the run was stopped.
using WeightedLoopRun = std::function<std::optional<WeightedRun>(double weight)>;

struct SetpointWeight {
    double weight = 1;
    std::optional<double> overshootPercent;  // of the run at that weight; none for r = 0
    int runs = 0;
};

// None where a run was stopped. With r = 0 there is no overshoot to hold
// and b stays 1.
std::optional<SetpointWeight> FindSetpointWeight(const WeightedLoopRun& run, double setpoint);

// The overshoot of y over r, as above; none for r = 0.
std::optional<double> SetpointOvershoot(std::span<const double> y, double setpoint);

}  // namespace thermoreg

// Figures of a closed-loop run, with e_n = r - y_n over the steps taken and
// h = 0.01 s:
//
//   iae            sum |e_n| h
//   ise            sum e_n^2 h
//   itae           sum t_n |e_n| h
//   overshoot      how far y goes beyond r, in % of |r|: max(0, max y - r) / r * 100
//                  for r > 0 (and the mirror image, min y below r, for r < 0)
//   rise time      t(0.9) - t(0.1), t(p) the first time y / r reaches p,
//                  interpolated linearly from the sample before (the first
//                  sample being (0, 0)), as the step-response characteristics
//                  define it
//   settling time  time of the first sample after the last one more than
//                  2 % of |r| away from r
//   peak u         max u
//   time at limit  the steps with u = umin or u = umax, times h
//   steady error   r - y_N
//
// n/a (none) for the percentages and times when r = 0, for the rise time when
// y never reaches 0.9 r, for the settling time when the last sample lies
// outside the band, and for everything when no step was taken.
#pragma once

#include <optional>
#include <span>

#include "control/closed_loop.h"

namespace thermoreg {

struct LoopFigures {
    std::optional<double> iae, ise, itae;
    std::optional<double> overshootPercent, riseTime, settlingTime;
    std::optional<double> peakU, timeAtLimit, steadyError;
};

// `times`, `y` and `u` have one entry per step.
LoopFigures ComputeLoopFigures(std::span<const double> times, std::span<const double> y, std::span<const double> u,
                               double setpoint, double umin, double umax);

// Of the run on the grid, over the steps published so far.
LoopFigures ComputeLoopFigures(const LoopRecord& record);

// The loop the fitted model predicts, judged as the grid's loop is and
// against it: its overshoot, settling time and IAE as above over y_model,
// and the largest |y - y_model| over the steps taken. None without a model.
struct PredictionFigures {
    std::optional<double> overshootPercent, settlingTime, iae;
    std::optional<double> error;
};

PredictionFigures ComputePredictionFigures(const LoopRecord& record);

}  // namespace thermoreg

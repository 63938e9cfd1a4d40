// What a control engineer reads off a step response: final value, gain, a
// first-order-plus-delay model fitted by two points, rise and settling time,
// overshoot.
//
// The samples are (t_n, y_n), n = 1..N, in ascending time; the body starts at
// zero, so (0, 0) is taken as sample 0. Every rule works on y / y_f, so a
// negative input, and with it a negative response, needs no special case.
//
//   t(p)            first sample with y / y_f >= p, interpolated linearly
//                   from the sample before it
//   time constant   1.5 * (t(0.632) - t(0.283))
//   delay           t(0.632) - time constant, 0 where that is negative
//   rise time       t(0.9) - t(0.1)
//   settling time   time of the first sample after the last one more than
//                   2 % of |y_f| away from y_f
//   overshoot       (max y / y_f - 1) * 100 %, 0 where negative
//   settled         the last tenth of the samples all lie within that band
//
// Where y_f is 0 (input 0, or a sensor the heat never reaches) the shape has
// no scale: only the final value is known.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace thermoreg {

// y_m(t) = y_f * (1 - exp(-(t - delay) / timeConstant)) from t = delay on, 0 before.
struct FirstOrderModel {
    double finalValue = 0;
    double delay = 0;
    double timeConstant = 1;

    double At(double t) const;
    // `out` has the size of `times`.
    void Evaluate(std::span<const double> times, std::span<double> out) const;
};

struct StepShape {
    FirstOrderModel model;
    double riseTime = 0;
    double settlingTime = 0;
    double overshootPercent = 0;
    bool settled = false;
};

struct StepCharacteristics {
    double finalValue = 0;            // y_N
    std::optional<double> gain;       // y_f / u; none where u or y_f is 0
    std::optional<StepShape> shape;   // none where y_f is 0
};

struct TimePoint {
    double t = 0;
    double y = 0;
};

// `times` and `values` have one entry per sample; `input` is u. Nothing where
// there are no samples.
std::optional<StepCharacteristics> AnalyzeStepResponse(std::span<const double> times,
                                                       std::span<const double> values, double input);
std::optional<StepCharacteristics> AnalyzeStepResponse(std::span<const TimePoint> samples, double input);

// One characteristic a line, "name value": final, gain, delay, time_constant,
// rise_time, settling_time, overshoot, settled ("yes"/"no"); numbers in the
// temperature text form with `separator`, "n/a" where undefined.
std::string CharacteristicsText(const std::optional<StepCharacteristics>& c, std::string_view separator = ".");

}  // namespace thermoreg

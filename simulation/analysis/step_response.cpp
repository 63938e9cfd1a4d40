/*
 * Reads the characteristics of a step response from its samples and writes them as text. Both
 * AnalyzeStepResponse overloads wrap their samples in a small view type and hand it to one Analyze
 * template, which takes the last sample as the final value and scales the others by it.
 * CharacteristicsText turns the result, or its missing parts, into a fixed set of lines.
 */
#include "analysis/step_response.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "text/temperature_text.h"

namespace thermoreg {

namespace {

constexpr double kBand = 0.02;
constexpr double kLow = 0.283, kHigh = 0.632;

// Both sample layouts through one reading, so neither is copied.
struct Columns {
    std::span<const double> times, values;
    std::size_t size() const { return times.size(); }
    double t(std::size_t i) const { return times[i]; }
    double y(std::size_t i) const { return values[i]; }
};

struct Pairs {
    std::span<const TimePoint> samples;
    std::size_t size() const { return samples.size(); }
    double t(std::size_t i) const { return samples[i].t; }
    double y(std::size_t i) const { return samples[i].y; }
};

template <class Samples>
double CrossingTime(const Samples& s, double yf, double p) {
    double tBefore = 0, rBefore = 0;  // sample 0: the body at rest
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double r = s.y(i) / yf;
        // Every earlier ratio was below p, so r - rBefore is positive here. For p = 0.5, the
        // ratios 0.4 at 1 s and 0.8 at 2 s give 1 + 0.1 / 0.4 * 1 = 1.25 s.
        if (r >= p) return tBefore + (p - rBefore) / (r - rBefore) * (s.t(i) - tBefore);
        tBefore = s.t(i);
        rBefore = r;
    }
    return tBefore;  // not reached for p <= 1: the last sample is y_f itself
}

template <class Samples>
std::optional<StepCharacteristics> Analyze(const Samples& s, double input) {
    const std::size_t n = s.size();
    if (n == 0) return std::nullopt;
    StepCharacteristics c;
    const double yf = s.y(n - 1);
    c.finalValue = yf;
    if (yf == 0) return c;
    if (input != 0) c.gain = yf / input;

    StepShape shape;
    // A first-order response reaches 28.3 % a third of a time constant after the delay and 63.2 %
    // one whole time constant after it. The two crossings lie 2/3 tau apart, hence the factor 1.5.
    const double tau = 1.5 * (CrossingTime(s, yf, kHigh) - CrossingTime(s, yf, kLow));
    shape.model = {yf, std::max(0.0, CrossingTime(s, yf, kHigh) - tau), tau};
    shape.riseTime = CrossingTime(s, yf, 0.9) - CrossingTime(s, yf, 0.1);

    // Sample 0 lies outside the band, so "the last one outside" always exists;
    // the last sample lies inside, so a sample always follows it.
    const double band = kBand * std::abs(yf);
    std::size_t firstSettled = 0;  // index of the sample after the last one outside
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each later excursion overwrites the index. It stays 0 when no sample leaves the band,
        // and the settling time is then that of the first sample.
        if (std::abs(s.y(i) - yf) > band) firstSettled = i + 1;
        largest = std::max(largest, s.y(i) / yf);
    }
    shape.settlingTime = s.t(firstSettled);
    shape.overshootPercent = std::max(0.0, (largest - 1) * 100);
    // Rounded up, so at least one sample counts: 25 samples give 34 / 10 = 3, and firstSettled may
    // be at most 22.
    const std::size_t lastTenth = (n + 9) / 10;
    shape.settled = firstSettled <= n - lastTenth;
    c.shape = shape;
    return c;
}

void Put(std::string& text, std::string_view name, const std::optional<double>& value, std::string_view separator) {
    text += name;
    text += ' ';
    text += value ? TemperatureText(*value, separator) : std::string("n/a");
    text += '\n';
}

}  // namespace

double FirstOrderModel::At(double t) const {
    if (t < delay) return 0;
    // expm1 keeps the digits that 1 - exp(...) would lose just after the delay.
    return finalValue * -std::expm1(-(t - delay) / timeConstant);
}

void FirstOrderModel::Evaluate(std::span<const double> times, std::span<double> out) const {
    const std::size_t n = std::min(times.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = At(times[i]);
}

std::optional<StepCharacteristics> AnalyzeStepResponse(std::span<const double> times,
                                                       std::span<const double> values, double input) {
    // Columns takes its size from times alone, so unequal lengths must be refused before y(i)
    // could read past values.
    if (times.size() != values.size()) return std::nullopt;
    return Analyze(Columns{times, values}, input);
}

std::optional<StepCharacteristics> AnalyzeStepResponse(std::span<const TimePoint> samples, double input) {
    return Analyze(Pairs{samples}, input);
}

std::string CharacteristicsText(const std::optional<StepCharacteristics>& c, std::string_view separator) {
    // One null pointer stands for both a missing result and a missing shape; of() turns it into
    // nullopt, which Put prints as n/a.
    const StepShape* shape = c && c->shape ? &*c->shape : nullptr;
    auto of = [&](auto member) -> std::optional<double> {
        if (!shape) return std::nullopt;
        return member(*shape);
    };
    std::string text;
    Put(text, "final", c ? std::optional<double>(c->finalValue) : std::nullopt, separator);
    Put(text, "gain", c ? c->gain : std::nullopt, separator);
    Put(text, "delay", of([](const StepShape& s) { return s.model.delay; }), separator);
    Put(text, "time_constant", of([](const StepShape& s) { return s.model.timeConstant; }), separator);
    Put(text, "rise_time", of([](const StepShape& s) { return s.riseTime; }), separator);
    Put(text, "settling_time", of([](const StepShape& s) { return s.settlingTime; }), separator);
    Put(text, "overshoot", of([](const StepShape& s) { return s.overshootPercent; }), separator);
    text += "settled ";
    text += shape ? (shape->settled ? "yes" : "no") : "n/a";
    text += '\n';
    return text;
}

}  // namespace thermoreg

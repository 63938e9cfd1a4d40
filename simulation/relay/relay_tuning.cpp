/*
 * Turns a relay test's measurement into tuning figures. AnalyzeRelayTest derives the ultimate gain
 * and Nyquist point from the amplitude, compares them with the plant's own ultimate point when a
 * plant is given, and fits a first-order model with delay if the relay was asymmetric.
 * RelayRuleRows takes that analysis and produces the controller gains rule by rule, with stability
 * margins where they can be computed. A figure that cannot be had travels as an empty optional
 * rather than an error.
 */
#include "relay/relay_tuning.h"

#include <cmath>
#include <numbers>

#include "control/closed_loop.h"
#include "control/tuning_rules.h"

namespace thermoreg {

namespace {

constexpr double kPi = std::numbers::pi;

bool Positive(double v) { return std::isfinite(v) && v > 0; }

// An absent integral part passes whatever the ceiling, and a NaN gain fails because its
// comparisons are false.
bool GainsInLoopRange(const PidGains& g) {
    return g.kc > 0 && g.kc <= kMaxLoopGain && (g.ti == kNoIntegral || g.ti <= kMaxLoopGain) && g.td >= 0 &&
           g.td <= kMaxLoopGain;
}

}  // namespace

std::optional<double> RelayUltimateGain(double a, double d, double eps) {
    // Written as a negated comparison so that a NaN amplitude is rejected too; with eps >= 0 it
    // also keeps the square root's argument from being negative.
    if (!(a > eps) || !Positive(d)) return std::nullopt;
    // For a = 3.2819, d = 83.577 and eps = 0 this is 334.308 / 10.310 = 32.425.
    const double ku = 4 * d / (kPi * std::sqrt(a * a - eps * eps));
    return Positive(ku) ? std::optional(ku) : std::nullopt;
}

std::optional<std::complex<double>> RelayNyquistPoint(double a, double d, double eps) {
    if (!(a > eps) || !Positive(d)) return std::nullopt;
    const double scale = kPi / (4 * d);
    return std::complex<double>(-scale * std::sqrt(a * a - eps * eps), -scale * eps);
}

std::optional<UltimatePoint> PlantUltimatePoint(const SampledPlant& plant) {
    // With a pure proportional gain of 1 the loop is the plant itself, so its gain margin is the
    // gain that brings it to the edge of oscillation.
    const auto margins = ComputePlantMargins(plant, PidGains{1, kNoIntegral, 0});
    if (!margins || !margins->phaseCrossover || !std::isfinite(margins->gainMargin)) return std::nullopt;
    const double w = *margins->phaseCrossover;
    return UltimatePoint{margins->gainMargin, 2 * kPi / w, w};
}

std::optional<FopdtModel> RelayModel(const RelayMeasurement& m, const RelaySettings& s) {
    if (s.high == s.low || !m.gain || !m.highTime || !m.lowTime) return std::nullopt;
    const double k = *m.gain, eps = s.hysteresis;
    // Here a and b are the distances from the setpoint to the levels the plant would settle at
    // under each output, not the measured amplitude. With k = 0.5965, bias 167.154, high 83.577,
    // low 40 and setpoint 100 they are about 49.6 and 24.2.
    const double a = k * (s.bias + s.high) - s.setpoint, b = s.setpoint - k * (s.bias - s.low);
    const double tOn = *m.highTime, tOff = *m.lowTime;
    if (!Positive(k) || !(a > eps) || !(b > eps) || !Positive(tOn) || !Positive(tOff)) return std::nullopt;
    // ln(((A + B) e^D - B + eps) / (A - eps)) and its mate, accurate near D = 0.
    auto on = [&](double dd) { return std::log1p(((a + b) * std::expm1(dd) + 2 * eps) / (a - eps)); };
    auto off = [&](double dd) { return std::log1p(((a + b) * std::expm1(dd) + 2 * eps) / (b - eps)); };
    const double rho = tOn / tOff;
    // The time constant cancels in the ratio of the half-periods, leaving dd, the delay over the
    // time constant, as the one unknown.
    auto f = [&](double dd) { return on(dd) / off(dd) - rho; };
    // The bracket starts just above zero because with no hysteresis both logarithms vanish at dd =
    // 0 and the ratio would be 0 / 0.
    double lo = 1e-9, hi = 200;
    double flo = f(lo), fhi = f(hi);
    // Equal signs at both ends bracket no root for the bisection, so no model is given.
    if (!std::isfinite(flo) || !std::isfinite(fhi) || (flo > 0) == (fhi > 0)) return std::nullopt;
    for (int i = 0; i < 200 && hi - lo > 1e-14 * hi; ++i) {
        const double mid = (lo + hi) / 2, fm = f(mid);
        if ((fm > 0) == (flo > 0))
            lo = mid, flo = fm;
        else
            hi = mid;
    }
    const double dd = (lo + hi) / 2;
    // The ratio fixed dd alone; the measured high time now sets the time scale.
    const double tau = tOn / on(dd);
    const FopdtModel model{k, dd * tau, tau};
    if (!Positive(model.timeConstant) || !std::isfinite(model.delay)) return std::nullopt;
    return model;
}

std::optional<PidGains> TuneFromUltimate(UltimateRule rule, ControllerType type, double ku, double tu) {
    // RelayRuleRows passes 0 for a figure the test did not give, which ends here as empty gains.
    if (!Positive(ku) || !Positive(tu)) return std::nullopt;
    if (rule == UltimateRule::ZieglerNichols) {
        switch (type) {
            case ControllerType::P: return PidGains{0.5 * ku, kNoIntegral, 0};
            // With ku = 32.425 and tu = 24.123 this gives a gain of 14.59 and an integral time of
            // 20.10 s.
            case ControllerType::PI: return PidGains{0.45 * ku, tu / 1.2, 0};
            case ControllerType::PID: return PidGains{0.6 * ku, tu / 2, tu / 8};
        }
    }
    switch (type) {
        case ControllerType::P: return std::nullopt;
        case ControllerType::PI: return PidGains{ku / 3.2, 2.2 * tu, 0};
        case ControllerType::PID: return PidGains{ku / 2.2, 2.2 * tu, tu / 6.3};
    }
    return std::nullopt;
}

RelayAnalysis AnalyzeRelayTest(const RelayMeasurement& measured, const RelaySettings& relay,
                               const SampledPlant* plant) {
    RelayAnalysis out;
    out.measured = measured;
    out.d = RelayMeanAmplitude(relay);
    if (measured.amplitude) {
        out.ultimateGain = RelayUltimateGain(*measured.amplitude, out.d, relay.hysteresis);
        out.nyquistPoint = RelayNyquistPoint(*measured.amplitude, out.d, relay.hysteresis);
    }
    if (plant) out.plant = PlantUltimatePoint(*plant);
    if (out.plant && out.ultimateGain)
        out.gainErrorPercent = (*out.ultimateGain - out.plant->gain) / out.plant->gain * 100;
    if (out.plant && measured.period)
        out.periodErrorPercent = (*measured.period - out.plant->period) / out.plant->period * 100;
    out.model = RelayModel(measured, relay);
    return out;
}

std::vector<RelayRuleRow> RelayRuleRows(const RelayAnalysis& analysis, ControllerType type, double filter,
                                        const SampledPlant* plant) {
    std::vector<RelayRuleRow> rows;
    const double ku = analysis.ultimateGain.value_or(0), tu = analysis.measured.period.value_or(0);
    auto add = [&](const char* name, std::optional<PidGains> gains) {
        RelayRuleRow row{name, gains, {}, {}};
        if (gains && analysis.model) row.modelMargins = ComputeMargins(*gains, *analysis.model, filter);
        // Plant margins are computed only for gains the loop would accept; out-of-range gains
        // still get their row.
        if (gains && plant && GainsInLoopRange(*gains)) row.plantMargins = ComputePlantMargins(*plant, *gains, filter);
        rows.push_back(row);
    };
    add("zn", TuneFromUltimate(UltimateRule::ZieglerNichols, type, ku, tu));
    if (type == ControllerType::P) return rows;
    add("tl", TuneFromUltimate(UltimateRule::TyreusLuyben, type, ku, tu));
    // Without a model the row is still added, with empty gains, so the PI and PID tables keep the
    // same three rows.
    add("amigo", analysis.model ? Tune(TuningRule::Amigo, type, *analysis.model) : std::nullopt);
    return rows;
}

}  // namespace thermoreg

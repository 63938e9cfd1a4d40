#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "control/loop_margins.h"

using namespace thermoreg;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRel = 1e-8;

// The loop written out as the textbook has it, for the checks below.
std::complex<double> L(const PidGains& g, const FopdtModel& m, double n, double w) {
    const std::complex<double> s(0, w);
    std::complex<double> c = 1.0;
    if (std::isfinite(g.ti)) c += 1.0 / (g.ti * s);
    if (g.td > 0) c += g.td * s / (1.0 + g.td * s / n);
    return g.kc * c * m.gain * std::exp(-m.delay * s) / (m.timeConstant * s + 1.0);
}

// max |1/(1 + L)| by brute force on a linear grid, fine enough for 7 digits.
double BruteMs(const PidGains& g, const FopdtModel& m, double n, double wMax, int points) {
    double best = 0;
    for (int i = 1; i <= points; ++i) best = std::max(best, 1 / std::abs(1.0 + L(g, m, n, wMax * i / points)));
    return best;
}

}  // namespace

// P on a pure gain with delay, L = Kc K e^(-theta s) with Kc K = 0.4: the phase
// reaches -180 deg at pi/theta, |L| never crosses 1, and the peak of |S| is
// 1/(1 - 0.4) where L = -0.4.
TEST(LoopMargins, PureGainWithDelay) {
    const auto m = ComputeMargins({0.2, kNoIntegral, 0}, {2, 3, 0});
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->gainMargin, 2.5, 2.5 * kRel);
    ASSERT_TRUE(m->phaseCrossover);
    EXPECT_NEAR(*m->phaseCrossover, kPi / 3, kRel);
    EXPECT_FALSE(m->phaseMarginDegrees);
    EXPECT_FALSE(m->delayMargin);
    EXPECT_FALSE(m->gainCrossover);
    EXPECT_NEAR(m->ms, 1 / 0.6, kRel);
}

// PI with Ti = tau cancels the lag: L = (Kc K / tau) e^(-theta s) / s. With
// Kc K = 1, tau = 10, theta = 1: crossover 0.1 rad/s, phase margin
// pi/2 - 0.1 rad, delay margin (pi/2 - 0.1)/0.1 s, phase -180 deg at pi/2
// rad/s where |L| = 0.1/(pi/2).
TEST(LoopMargins, IntegratorWithDelay) {
    const PidGains g{0.5, 10, 0};
    const FopdtModel model{2, 1, 10};
    const auto m = ComputeMargins(g, model);
    ASSERT_TRUE(m);
    EXPECT_NEAR(*m->gainCrossover, 0.1, 0.1 * kRel);
    EXPECT_NEAR(*m->phaseMarginDegrees, 90 - 0.1 * 180 / kPi, kRel);
    EXPECT_NEAR(*m->delayMargin, (kPi / 2 - 0.1) / 0.1, kRel);
    EXPECT_NEAR(*m->phaseCrossover, kPi / 2, kRel);
    EXPECT_NEAR(m->gainMargin, 5 * kPi, 5 * kPi * kRel);
    EXPECT_NEAR(m->ms, BruteMs(g, model, 10, 3, 600000), 1e-7);

    // Without the delay the phase stays at -90 deg: no -180 deg crossing, an
    // infinite gain margin, and |S| = w tau / |j w tau + 1| climbs towards 1.
    const auto free = ComputeMargins(g, {2, 0, 10});
    ASSERT_TRUE(free);
    EXPECT_EQ(free->gainMargin, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(free->phaseCrossover);
    EXPECT_NEAR(*free->phaseMarginDegrees, 90, kRel);
    EXPECT_NEAR(*free->delayMargin, kPi / 2 / 0.1, kRel);
    EXPECT_NEAR(free->ms, 1, 1e-6);
    EXPECT_LE(free->ms, 1);
}

// A filtered PID on a lag with delay, where nothing has a closed form: the
// crossings must be where the textbook formula of L says they are.
TEST(LoopMargins, FilteredPidAgreesWithTheLoopFormula) {
    const FopdtModel model{0.6, 6, 49};
    for (const double n : {10.0, 3.0}) {
        SCOPED_TRACE(n);
        const PidGains g{16.38, 12, 3};
        const auto m = ComputeMargins(g, model, n);
        ASSERT_TRUE(m && m->gainCrossover && m->phaseCrossover);
        const auto atCrossover = L(g, model, n, *m->gainCrossover);
        EXPECT_NEAR(std::abs(atCrossover), 1, 1e-9);
        EXPECT_NEAR(*m->phaseMarginDegrees, 180 + std::arg(atCrossover) * 180 / kPi, 1e-7);
        EXPECT_NEAR(*m->delayMargin, *m->phaseMarginDegrees * kPi / 180 / *m->gainCrossover, 1e-9);
        const auto at180 = L(g, model, n, *m->phaseCrossover);
        EXPECT_LT(at180.real(), 0);
        EXPECT_NEAR(at180.imag(), 0, 1e-9);
        EXPECT_NEAR(m->gainMargin, -1 / at180.real(), 1e-8);
        EXPECT_NEAR(m->ms, BruteMs(g, model, n, 40, 1000000), 1e-6);
    }
}

TEST(LoopMargins, RefusesSettingsOutsideTheirRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = kNoIntegral;
    const FopdtModel model{2, 3, 12};
    struct Case {
        PidGains g;
        FopdtModel m;
        double n;
    } cases[] = {
        {{0, 10, 0}, model, 10},      {{-1, 10, 0}, model, 10},  {{1, 10, 0}, {-2, 3, 12}, 10},
        {{1, 0, 0}, model, 10},       {{1, -5, 0}, model, 10},   {{1, nan, 0}, model, 10},
        {{1, 10, -1}, model, 10},     {{1, 10, inf}, model, 10}, {{1, 10, 1}, model, 0},
        {{1, 10, 1}, model, nan},     {{1, 10, 0}, {2, -1, 12}, 10}, {{1, 10, 0}, {2, 3, -1}, 10},
        {{inf, 10, 0}, model, 10},    {{1, 10, 0}, {2, inf, 12}, 10},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ComputeMargins(c.g, c.m, c.n)) << c.g.kc << " " << c.g.ti << " " << c.g.td << " N " << c.n
                                                    << " K " << c.m.gain << " theta " << c.m.delay << " tau "
                                                    << c.m.timeConstant;
}

// Settings whose scan once never ended (Td/N overflowing to inf left the
// band's low end at 0) or whose |L| overflows give no margins, at once and
// with no NaN; with theta = 0 the scan used to grow without bound.
TEST(LoopMargins, OverflowingSettingsEndWithoutMargins) {
    const FopdtModel delayed{0.6, 6, 49}, undelayed{0.8, 0, 7.2};
    const struct {
        const char* name;
        PidGains g;
        FopdtModel m;
        double n;
    } cases[] = {
        {"Td/N overflows", {5, 40, 2}, delayed, 1e-310},
        {"Td/N overflows, theta 0", {5, 40, 2}, undelayed, 1e-310},
        {"Td huge, N below 1", {5, 40, 1e308}, delayed, 0.5},
        {"Kc huge", {1e300, 40, 0}, undelayed, 10},
        {"Kc*N overflows", {1e300, 40, 1}, delayed, 1e300},
    };
    for (const auto& c : cases) EXPECT_FALSE(ComputeMargins(c.g, c.m, c.n)) << c.name;
    // The edges of what the loop accepts still have margins.
    const auto edge = ComputeMargins({1e12, 1e12, 1e12}, delayed, 1e6);
    ASSERT_TRUE(edge);
    EXPECT_TRUE(std::isfinite(edge->ms) && edge->phaseMarginDegrees && std::isfinite(*edge->phaseMarginDegrees));
}

// The phase margin is 180 deg + arg L with arg L continuous from w -> 0, not
// wrapped: where the derivative's lead lifts arg L above 0 at a crossover the
// margin exceeds 180 deg and the delay margin stays positive. Held against a
// scan of L written out, its phase unwrapped along a fine logarithmic grid
// and each crossing of |L| = 1 interpolated between two of its points.
TEST(LoopMargins, PhaseMarginFollowsTheContinuousPhase) {
    const struct {
        const char* name;
        PidGains g;
        FopdtModel m;
        bool above180;  // the smallest margin itself above 180 deg
    } cases[] = {
        // Three crossings; at the middle one arg L is about +46 deg.
        {"PID Ti 1e6 Td 1e4, default model", {1, 1e6, 1e4}, {0.598199504802985, 5.99619676098465, 48.9601570357669}, false},
        // PD on a pure gain: one crossing, in the derivative's lead.
        {"PD on a pure gain", {0.5, kNoIntegral, 100}, {1, 0, 0}, true},
        {"PD on a pure gain with delay", {0.5, kNoIntegral, 100}, {1, 1e-3, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = ComputeMargins(c.g, c.m);
        ASSERT_TRUE(got && got->phaseMarginDegrees && got->delayMargin);
        double pm = 1e9, dm = 1e9, phase = 0, prevArg = 0, prevLog = 0, prevPhase = 0, prevW = 0;
        const int perDecade = 20000;
        for (int k = -9 * perDecade; k <= 3 * perDecade; ++k) {
            const double w = std::pow(10.0, double(k) / perDecade);
            const auto l = L(c.g, c.m, 10, w);
            const double arg = std::arg(l), logMag = std::log(std::abs(l));
            phase = k == -9 * perDecade ? arg : phase + std::remainder(arg - prevArg, 2 * kPi);
            if (k > -9 * perDecade && (prevLog >= 0) != (logMag >= 0)) {
                const double t = prevLog / (prevLog - logMag);
                const double at = prevPhase + t * (phase - prevPhase), wc = prevW + t * (w - prevW);
                pm = std::min(pm, 180 + at * 180 / kPi);
                dm = std::min(dm, (kPi + at) / wc);
            }
            prevArg = arg, prevLog = logMag, prevPhase = phase, prevW = w;
        }
        EXPECT_NEAR(*got->phaseMarginDegrees, pm, 1e-3);
        EXPECT_NEAR(*got->delayMargin, dm, 1e-5 * std::abs(dm));
        EXPECT_GT(*got->delayMargin, 0);
        EXPECT_EQ(*got->phaseMarginDegrees > 180, c.above180) << *got->phaseMarginDegrees;
    }
}

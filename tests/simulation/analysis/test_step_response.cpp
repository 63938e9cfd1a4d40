#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run_binary.h"
#include "analysis/step_response.h"

namespace {

using thermoreg::AnalyzeStepResponse;
using thermoreg::CharacteristicsText;
using thermoreg::FirstOrderModel;
using thermoreg::StepCharacteristics;
using thermoreg::TimePoint;

constexpr double kStep = 0.01;

struct Curve {
    std::vector<double> t, y;
};

template <class F>
Curve Sampled(int samples, F f) {
    Curve c;
    for (int n = 1; n <= samples; ++n) {
        c.t.push_back(n * kStep);
        c.y.push_back(f(c.t.back()));
    }
    return c;
}

Curve FirstOrderPlusDelay(double k, double u, double tau, double theta, double until) {
    return Sampled(int(std::lround(until / kStep)), [=](double t) {
        return t < theta ? 0.0 : k * u * (1 - std::exp(-(t - theta) / tau));
    });
}

StepCharacteristics Analyzed(const Curve& c, double u) {
    const auto r = AnalyzeStepResponse(c.t, c.y, u);
    EXPECT_TRUE(r.has_value());
    return r.value_or(StepCharacteristics{});
}

struct FoptdCase {
    double k, u, tau, theta;
};

class FirstOrderPlusDelayCurve : public testing::TestWithParam<FoptdCase> {};

// The run lasts 20 time constants past the delay, so y_f is the gain times
// the input to 2e-9. The two-point method is exact but for its rounded
// fractions (1 - e^-1/3 = 0.2835, 1 - e^-1 = 0.6321), which put tau and theta
// off by under 0.001 tau; on top of that, a sampling step.
TEST_P(FirstOrderPlusDelayCurve, RecoversGainDelayAndTimeConstant) {
    const auto [k, u, tau, theta] = GetParam();
    const Curve c = FirstOrderPlusDelay(k, u, tau, theta, theta + 20 * tau);
    const StepCharacteristics r = Analyzed(c, u);
    ASSERT_TRUE(r.gain && r.shape);
    const auto& s = *r.shape;
    EXPECT_NEAR(*r.gain, k, 1e-8 * std::abs(k));
    const double methodError = 0.001 * tau;
    EXPECT_NEAR(s.model.timeConstant, tau, methodError + kStep);
    EXPECT_NEAR(s.model.delay, theta, methodError + kStep);
    // Exact for the model: rise time tau * ln 9, settling tau * ln 50 rounded
    // up to the next sample, and no overshoot.
    EXPECT_NEAR(s.riseTime, tau * std::log(9.0), kStep);
    EXPECT_GE(s.settlingTime, theta + tau * std::log(50.0));
    EXPECT_LE(s.settlingTime, theta + tau * std::log(50.0) + kStep + 1e-12);
    EXPECT_EQ(s.overshootPercent, 0);
    EXPECT_TRUE(s.settled);

    // The fitted model retraces the curve it came from.
    std::vector<double> model(c.t.size());
    s.model.Evaluate(c.t, model);
    double worst = 0;
    for (std::size_t i = 0; i < c.t.size(); ++i) worst = std::max(worst, std::abs(model[i] - c.y[i]));
    EXPECT_LT(worst, 0.002 * std::abs(k * u));
}

INSTANTIATE_TEST_SUITE_P(StepResponse, FirstOrderPlusDelayCurve,
                         testing::Values(FoptdCase{0.6, 200, 40, 12.5},   // slow, clear delay
                                         FoptdCase{2.0, 1, 0.5, 0.03},    // a few samples of delay
                                         FoptdCase{0.25, 100, 3, 0},      // no delay at all
                                         FoptdCase{0.6, -50, 40, 12.5},   // negative input
                                         FoptdCase{-1.5, 10, 8, 2}));     // negative gain

TEST(StepResponse, NegativeInputMirrorsThePositiveOne) {
    const Curve up = FirstOrderPlusDelay(0.6, 50, 7, 3, 200);
    Curve down = up;
    for (double& y : down.y) y = -y;
    const auto a = Analyzed(up, 50), b = Analyzed(down, -50);
    ASSERT_TRUE(a.shape && b.shape);
    EXPECT_EQ(b.finalValue, -a.finalValue);
    EXPECT_EQ(*b.gain, *a.gain);
    EXPECT_EQ(b.shape->model.finalValue, -a.shape->model.finalValue);
    EXPECT_EQ(b.shape->model.delay, a.shape->model.delay);
    EXPECT_EQ(b.shape->model.timeConstant, a.shape->model.timeConstant);
    EXPECT_EQ(b.shape->riseTime, a.shape->riseTime);
    EXPECT_EQ(b.shape->settlingTime, a.shape->settlingTime);
    EXPECT_EQ(b.shape->settled, a.shape->settled);
    EXPECT_LT(b.shape->model.At(100), 0);
}

// A small fixture whose every figure can be worked by hand.
TEST(StepResponse, HandWorkedSamples) {
    //            t:  1    2    3    4    5    6    7    8    9    10
    const std::vector<double> t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<double> y{0, 2, 6, 9, 12, 11, 10.5, 9.9, 10.1, 10};
    const auto r = AnalyzeStepResponse(t, y, 20);
    ASSERT_TRUE(r && r->gain && r->shape);
    const auto& s = *r->shape;
    EXPECT_EQ(r->finalValue, 10);
    EXPECT_EQ(*r->gain, 0.5);
    // t(0.1) between (1, 0) and (2, 0.2): 1.5; t(0.9) between (3, 0.6) and (4, 0.9): 4.
    EXPECT_DOUBLE_EQ(s.riseTime, 2.5);
    // t(0.283) = 2 + 0.083 / 0.4, t(0.632) = 3 + 0.032 / 0.3.
    const double t283 = 2 + 0.083 / 0.4, t632 = 3 + 0.032 / 0.3;
    EXPECT_DOUBLE_EQ(s.model.timeConstant, 1.5 * (t632 - t283));
    EXPECT_DOUBLE_EQ(s.model.delay, t632 - 1.5 * (t632 - t283));
    EXPECT_DOUBLE_EQ(s.overshootPercent, 20);
    // 10.5 at t = 7 is the last sample outside 10 +- 0.2.
    EXPECT_EQ(s.settlingTime, 8);
    EXPECT_TRUE(s.settled);  // the last tenth is the one sample at t = 10
}

TEST(StepResponse, JumpAtTheFirstSample) {
    // t(p) = p * 0.01 from the interpolation towards sample 0.
    const Curve c = Sampled(1000, [](double) { return 5.0; });
    const auto r = Analyzed(c, 5);
    ASSERT_TRUE(r.shape);
    EXPECT_NEAR(r.shape->model.timeConstant, 1.5 * (0.632 - 0.283) * kStep, 1e-15);
    EXPECT_NEAR(r.shape->model.delay, (1.5 * 0.283 - 0.5 * 0.632) * kStep, 1e-15);
    EXPECT_EQ(r.shape->settlingTime, kStep);
    EXPECT_DOUBLE_EQ(r.shape->riseTime, 0.8 * kStep);
}

TEST(StepResponse, DelayThatComesOutNegativeIsZero) {
    // sqrt(t / 10) crosses p at 10 p^2: t(0.632) - tau = 1.5 t(0.283) - 0.5 t(0.632) < 0.
    const Curve c = Sampled(3000, [](double t) { return std::sqrt(std::min(t, 10.0) / 10); });
    const auto r = Analyzed(c, 1);
    ASSERT_TRUE(r.shape);
    EXPECT_EQ(r.shape->model.delay, 0);
    EXPECT_NEAR(r.shape->model.timeConstant, 1.5 * 10 * (0.632 * 0.632 - 0.283 * 0.283), kStep);
}

TEST(StepResponse, CurveThatNeverMovesIsUndefined) {
    const Curve flat = Sampled(5000, [](double) { return 0.0; });
    for (double u : {200.0, 0.0}) {
        SCOPED_TRACE(u);
        const auto r = Analyzed(flat, u);
        EXPECT_EQ(r.finalValue, 0);
        EXPECT_FALSE(r.gain);
        EXPECT_FALSE(r.shape);
    }
    EXPECT_EQ(CharacteristicsText(Analyzed(flat, 200)),
              "final 0\ngain n/a\ndelay n/a\ntime_constant n/a\nrise_time n/a\n"
              "settling_time n/a\novershoot n/a\nsettled n/a\n");
}

TEST(StepResponse, NoSamplesOrMismatchedColumnsGiveNothing) {
    EXPECT_FALSE(AnalyzeStepResponse(std::vector<double>{}, std::vector<double>{}, 200));
    EXPECT_FALSE(AnalyzeStepResponse(std::vector<double>{1, 2}, std::vector<double>{1}, 200));
    EXPECT_EQ(CharacteristicsText(std::nullopt).substr(0, 14), "final n/a\ngain");
}

TEST(StepResponse, ZeroInputWithAResponseHasNoGainButAShape) {
    const Curve c = FirstOrderPlusDelay(1, 3, 2, 0, 50);
    const auto r = Analyzed(c, 0);
    EXPECT_FALSE(r.gain);
    EXPECT_TRUE(r.shape);
}

struct UnsettledCase {
    const char* name;
    Curve curve;
};

// A run cut short while still rising, a ramp, and a curve that settles and
// then drifts away in its last tenth.
TEST(StepResponse, UnsettledRunsSaySo) {
    const std::vector<UnsettledCase> cases{
        {"short", FirstOrderPlusDelay(0.6, 200, 40, 12.5, 60)},
        {"ramp", Sampled(10000, [](double t) { return 2 * t; })},
        {"late drift", Sampled(10000, [](double t) { return t < 95 ? 1.0 : 1.0 + (t - 95) * 0.01; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Analyzed(c.curve, 1);
        ASSERT_TRUE(r.shape);
        EXPECT_FALSE(r.shape->settled);
        // The final sample is y_f by definition, so settling is its own time at the latest.
        EXPECT_LE(r.shape->settlingTime, c.curve.t.back());
    }
    // The same short run, long enough, settles.
    EXPECT_TRUE(Analyzed(FirstOrderPlusDelay(0.6, 200, 40, 12.5, 400), 1).shape->settled);
}

TEST(StepResponse, SettledLooksAtTheLastTenthOnly) {
    // 100 samples; a spike at sample 90 lies before the last ten, one at 91 inside them.
    for (int spike : {90, 91}) {
        SCOPED_TRACE(spike);
        Curve c = Sampled(100, [](double) { return 1.0; });
        c.y[spike - 1] = 1.5;
        const auto r = Analyzed(c, 1);
        ASSERT_TRUE(r.shape);
        EXPECT_EQ(r.shape->settled, spike == 90);
        EXPECT_EQ(r.shape->settlingTime, c.t[spike]);
        EXPECT_DOUBLE_EQ(r.shape->overshootPercent, 50);
    }
}

TEST(StepResponse, PairsGiveWhatColumnsGive) {
    const Curve c = FirstOrderPlusDelay(0.6, 200, 4, 1.25, 60);
    std::vector<TimePoint> pairs;
    for (std::size_t i = 0; i < c.t.size(); ++i) pairs.push_back({c.t[i], c.y[i]});
    EXPECT_EQ(CharacteristicsText(AnalyzeStepResponse(pairs, 200)),
              CharacteristicsText(AnalyzeStepResponse(c.t, c.y, 200)));
}

TEST(StepResponse, ModelIsZeroBeforeTheDelay) {
    const FirstOrderModel m{120, 10, 40};
    EXPECT_EQ(m.At(0), 0);
    EXPECT_EQ(m.At(9.99), 0);
    EXPECT_EQ(m.At(10), 0);
    EXPECT_DOUBLE_EQ(m.At(50), 120 * (1 - std::exp(-1.0)));
    EXPECT_NEAR(m.At(1e6), 120, 1e-12);
}

// The runner's --analyze of the default run.
TEST(StepResponse, RunnerAnalyzesTheDefaultRun) {
    const auto r = RunBinary({"--analyze"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;

    const char* const names[] = {"final", "gain", "delay", "time_constant", "rise_time", "settling_time",
                                 "overshoot"};
    std::size_t at = 0;
    std::vector<double> numbers;
    for (const char* name : names) {
        const std::string prefix = std::string(name) + " ";
        ASSERT_EQ(out.compare(at, prefix.size(), prefix), 0) << "expected " << name << " at " << at << " in\n" << out;
        at += prefix.size();
        const std::size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string value = out.substr(at, end - at);
        std::size_t used = 0;
        numbers.push_back(std::stod(value, &used));
        EXPECT_EQ(used, value.size()) << name << " " << value;
        at = end + 1;
    }
    EXPECT_EQ(out.substr(at), "settled yes\n");
    // final is the run's result, the gain that over the input of 200.
    EXPECT_EQ(out.substr(0, 23), "final 119.639900960597\n");
    EXPECT_NEAR(numbers[1], 119.639900960597 / 200, 1e-14);
    // The heat takes some seconds to reach the sensor, and the body is slow.
    EXPECT_GT(numbers[2], 0);
    EXPECT_GT(numbers[3], numbers[2]);
    EXPECT_LT(numbers[5], 450);
    EXPECT_EQ(numbers[6], 0);
}

}  // namespace

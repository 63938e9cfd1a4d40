// The regularised FIR estimate of a record's step response: on records made
// from known first-order-plus-delay models with several steps and noise,
// close to the truth and inside its band about as often as 95 % promises; on
// a single step, about what the record itself gives.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "measured/fir_response.h"
#include "measured/record_response.h"
#include "numeric_print.h"

using namespace thermoreg;

namespace {

struct Lag {
    double gain, tau, delay;
    double Step(double t) const { return t > delay ? gain * (1 - std::exp(-(t - delay) / tau)) : 0; }
};

// Every `period` s to `last`: the input's steps (time, value) from u = 3,
// y = 20 + the exact response to them, plus Gaussian noise.
MeasuredRecord Record(const Lag& lag, const std::vector<std::pair<double, double>>& steps, double period, double last,
                      double noise, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0, noise);
    MeasuredRecord r;
    for (int k = 0; k * period <= last; ++k) {
        const double t = k * period;
        double u = 3, y = 20, before = 3;
        for (const auto& [at, value] : steps) {
            if (t >= at) u = value;
            y += (value - before) * lag.Step(t - at);
            before = value;
        }
        r.time.push_back(100 + t);
        r.input.push_back(u);
        r.output.push_back(y + (noise > 0 ? gauss(random) : 0));
    }
    return r;
}

const std::vector<std::pair<double, double>> kSteps = {{20, 8}, {130, 1}, {230, 6}, {300, 4}};

struct Case {
    const char* name;
    Lag lag;
    double period, noise;
    int lags;  // about eight (tau + delay) long
};

class FirEstimate : public testing::TestWithParam<Case> {};

TEST_P(FirEstimate, IsCloseToTheTruthAndInsideItsBandAsOftenAsPromised) {
    const Case& c = GetParam();
    int inside = 0, points = 0;
    const int seeds = 8;
    for (int seed = 1; seed <= seeds; ++seed) {
        const MeasuredRecord record = Record(c.lag, kSteps, c.period, 400, c.noise, unsigned(seed));
        const FirResponse fir = EstimateFirResponse(record, {c.lags});
        ASSERT_EQ(fir.verdict, FirVerdict::Credible) << c.name << " seed " << seed;
        ASSERT_EQ(fir.Lags(), c.lags);
        EXPECT_NEAR(fir.y0, 20, 0.05) << Bits(fir.y0);
        EXPECT_EQ(fir.u0, 3);
        EXPECT_NEAR(fir.noiseVariance, c.noise * c.noise, 0.5 * c.noise * c.noise);
        for (int j = 1; j <= fir.Lags(); ++j) {
            const double truth = c.lag.Step(j * c.period), s = fir.step[std::size_t(j - 1)];
            EXPECT_NEAR(s, truth, 0.05 * std::abs(c.lag.gain)) << c.name << " j " << j << " " << Bits(s);
            inside += std::abs(s - truth) <= fir.halfWidth[std::size_t(j - 1)];
            ++points;
        }
    }
    const double share = double(inside) / points;
    EXPECT_GT(share, 0.85) << c.name;
    RecordProperty("share", std::to_string(share));
    EXPECT_LE(share, 1.0) << c.name;
    EXPECT_LT(share, 1.0) << c.name << ": a band that never misses is too wide";
}

INSTANTIATE_TEST_SUITE_P(Lags, FirEstimate,
                         testing::Values(Case{"gain2_tau5_delay0", {2, 5, 0}, 1, 0.02, 40},
                                         Case{"gain-0.7_tau8_delay3.5", {-0.7, 8, 3.5}, 1, 0.01, 90},
                                         Case{"gain1.5_tau5_delay1.5_half_second", {1.5, 5, 1.5}, 0.5, 0.03, 100}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(FirResponse, OnASingleStepIsAboutTheRecordsOwnResponse) {
    const Lag lag{2, 6, 1.5};
    const MeasuredRecord record = Record(lag, {{20, 8}}, 0.5, 200, 0.01, 3);
    const auto own = SingleStepResponse(record);
    ASSERT_TRUE(own);
    const FirResponse fir = EstimateFirResponse(record, {120});
    ASSERT_EQ(fir.verdict, FirVerdict::Credible);
    const std::vector<double> s = FirStepAtLabSteps(fir);
    ASSERT_EQ(s.size(), 6000u);  // 120 lags of 0.5 s
    for (std::size_t k = 0; k < s.size(); k += 50)
        EXPECT_NEAR(s[k], own->step[k], 0.01 * lag.gain) << "t " << (k + 1) / 100.0 << " " << Bits(s[k]);
}

// A record that starts inside a transient: a step from 3 to 8 came 4 s
// before its first sample. Fitted as from rest, the estimate carries it;
// fitted on the samples whose history the record holds, it does not, and
// RecordFirResponse takes that one.
TEST(FirResponse, ARecordNotFromRestIsFittedOnTheSamplesWhoseHistoryItHolds) {
    const Lag lag{2, 8, 1};
    MeasuredRecord record = Record(lag, {{0, 8}, {100, 2}, {200, 7}, {300, 4}}, 1, 420, 0.02, 5);
    const std::size_t skip = 4;  // the logger started 4 s after the first step
    for (auto* column : {&record.time, &record.input, &record.output})
        column->erase(column->begin(), column->begin() + std::ptrdiff_t(skip));
    const auto worst = [&](const FirResponse& fir) {
        double w = 0;
        for (int j = 1; j <= fir.Lags(); ++j) w = std::max(w, std::abs(fir.step[std::size_t(j - 1)] - lag.Step(j)));
        return w;
    };
    const FirResponse atRest = EstimateFirResponse(record, {70, true});
    const FirResponse free = EstimateFirResponse(record, {70, false});
    ASSERT_EQ(free.verdict, FirVerdict::Credible);
    EXPECT_LT(worst(free), 0.03 * lag.gain);
    EXPECT_GT(worst(atRest), 2 * worst(free));
    const FirResponse chosen = RecordFirResponse(record, 70);
    EXPECT_EQ(chosen.step, free.step);
}

TEST(FirResponse, AtTheLabsStepIsTheEstimateInterpolated) {
    FirResponse fir;
    fir.period = 0.25;
    fir.step = {1, 3};
    const std::vector<double> s = FirStepAtLabSteps(fir);
    ASSERT_EQ(s.size(), 50u);
    EXPECT_DOUBLE_EQ(s[0], 0.04);    // 0.01 s: 1/25 of the way to S_1 = 1
    EXPECT_DOUBLE_EQ(s[24], 1);      // 0.25 s
    EXPECT_DOUBLE_EQ(s[36], 1.96);   // 0.37 s: 12/25 of the way from 1 to 3
    EXPECT_DOUBLE_EQ(s[49], 3);
}

TEST(FirResponse, SaysWhereItIsNotCredible) {
    const Lag slow{1, 200, 0};  // far from settled within 80 lags of 1 s
    EXPECT_EQ(EstimateFirResponse(Record(slow, kSteps, 1, 400, 0.01, 1), {80}).verdict, FirVerdict::NotSettled);
    const Lag lag{1, 5, 0};      // noise 50 times the steps' effect
    EXPECT_EQ(EstimateFirResponse(Record(lag, kSteps, 1, 400, 100, 1), {80}).verdict, FirVerdict::Uncertain);
    EXPECT_EQ(EstimateFirResponse(Record(lag, kSteps, 1, 6, 0, 1)).verdict, FirVerdict::TooShort);
    MeasuredRecord gap = Record(lag, kSteps, 1, 400, 0.01, 1);
    for (double& time : gap.time)
        if (time > 300) time += 1e6;  // a gap of 1e6 periods
    EXPECT_EQ(EstimateFirResponse(gap).verdict, FirVerdict::Uneven);
    EXPECT_EQ(FirVerdictMessage(FirVerdict::NotSettled, 80, false),
              "the record's response has not settled within 80 lags");
}

// Any record the reader takes (increasing times, finite values, an input
// that changes) gives a verdict and, where credible, finite values: seeded
// random and hostile records (huge and tiny values, uneven stamps, one
// change at the end), under the sanitizers in CI.
TEST(FirResponse, TakesAnyRecordTheReaderTakes) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 80; ++trial) {
        MeasuredRecord r;
        const int size = 20 + int(random() % 250);
        const double scale = std::pow(10.0, -150 + 300 * unit(random));
        double t = (unit(random) - 0.5) * 1e6;
        for (int k = 0; k < size; ++k) {
            t += trial % 3 == 0 ? std::pow(10.0, -3 + 6 * unit(random)) : 0.5;
            r.time.push_back(t);
            r.input.push_back(trial % 5 == 0 ? (k == size - 1 ? 1 : 0) : std::floor(unit(random) * 3) * scale);
            r.output.push_back((unit(random) - 0.5) * (trial % 2 ? scale : 1));
        }
        const FirResponse fir = EstimateFirResponse(r, {60});
        if (fir.verdict != FirVerdict::Credible) continue;
        for (std::size_t j = 0; j < fir.step.size(); ++j)
            ASSERT_TRUE(std::isfinite(fir.step[j]) && std::isfinite(fir.halfWidth[j])) << trial;
        EXPECT_TRUE(std::isfinite(fir.y0)) << trial;
    }
}

}  // namespace

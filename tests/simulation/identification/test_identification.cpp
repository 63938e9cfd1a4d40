// Identification held against records made from known models (plain_models.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "identification/identification.h"
#include "numeric_print.h"
#include "plain_models.h"

using namespace thermoreg;
using namespace thermoreg::test;

namespace {

// The exact held-input response against the sum of step responses.
struct ResponseCase {
    // Becomes the test's name suffix through the generator at the end of the instantiation, so it
    // must be unique in its suite and hold only letters, digits and underscores.
    const char* name;
    ZohModel<double> model;
    bool uneven;
};

class ZohResponseTest : public testing::TestWithParam<ResponseCase> {};

// Two independent routes to one output: PlainOutput adds a shifted step response for each input
// change, while ModelOutput works from the record's times and inputs. Neither fits anything, so
// the bound can sit close to rounding error.
TEST_P(ZohResponseTest, EqualsTheSumOfStepResponses) {
    const ResponseCase& c = GetParam();
    RecordRecipe r;
    r.truth = c.model;
    // The times start off zero and the steps fall between samples. A step shows from the first
    // sample at or after it: with even periods the samples are 39.8 and 41.1, so the steps at 40.1
    // and 41.0 merge into one change at 41.1.
    r.first = 12.5, r.last = 400, r.period = 1.3, r.uneven = c.uneven;
    r.initialInput = c.model.u0 + 3;  // a lag at rest there, an integrator drifting
    r.steps = {{40.1, c.model.u0 + 30}, {41.0, c.model.u0 + 32}, {150.7, c.model.u0 - 5}, {260, c.model.u0 + 10}};
    const MeasuredRecord record = MakeRecord(r);
    const std::vector<double> exact = ModelOutput(c.model, record);
    // The bound is relative to the record's largest output, since rounding error grows with the
    // size of the summed terms, not with the value left at one sample, which may be near 0.
    double scale = 0;
    for (const double y : record.output) scale = std::max(scale, std::abs(y));
    for (std::size_t i = 0; i < record.Size(); ++i)
        ASSERT_NEAR(exact[i], record.output[i], 1e-12 * scale)
            << "t = " << record.time[i] << ": " << Bits(exact[i]) << " vs " << Bits(record.output[i]);
}

// Between them the cases reach the awkward delays and lags: no delay, a delay below the shortest
// uneven period (0.5 x 1.3 = 0.65 s), one of many periods, and equal lags, where the two-lag
// formula would divide by tau1 - tau2 = 0.
INSTANTIATE_TEST_SUITE_P(
    Models, ZohResponseTest,
    testing::Values(ResponseCase{"fopdt", Fopdt(0.6, 50, 6.37, 20, 15), false},
                    ResponseCase{"fopdt_uneven", Fopdt(-1.5, 8, 0.3, 0, 0), true},
                    ResponseCase{"fopdt_no_delay", Fopdt(2, 20, 0, 5, 1), false},
                    ResponseCase{"sopdt", Sopdt(0.8, 40, 9, 4.41, 10, -3), false},
                    ResponseCase{"sopdt_uneven_long_delay", Sopdt(0.8, 40, 9, 33.3, 10, -3), true},
                    ResponseCase{"sopdt_equal_lags", Sopdt(1.2, 25, 25, 2.5, 0, 0), true},
                    ResponseCase{"ipdt", Ipdt(0.01, 7.77, 3, 50), false},
                    ResponseCase{"ipdt_uneven", Ipdt(-0.02, 0.2, 0, 0), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Parameters of a record's fit against the truth it was made from.
struct FitCase {
    const char* name;
    RecordRecipe recipe;
    // Setting `from` also changes what the test checks: the rest level instead of u0 and y0 one by
    // one.
    FitWindow window;
    double tolerance;  // relative, of K, the lags and the delay
};

class IdentifyTest : public testing::TestWithParam<FitCase> {};

// The allowed error is tolerance x scale in the parameter's own unit. The scale is passed apart
// from the truth because a truth of 0, as for many u0 and y0 here, would leave no room at all.
void ExpectClose(const char* what, double got, double truth, double tolerance, double scale) {
    EXPECT_NEAR(got, truth, tolerance * scale) << what << ": " << Bits(got) << " against " << Bits(truth);
}

// Fits the kind the record was made from, so this tests the parameters alone; the choice between
// kinds is tested by IdentifyBest below.
TEST_P(IdentifyTest, ParametersComeBack) {
    const FitCase& c = GetParam();
    const ZohModel<double>& truth = c.recipe.truth;
    const MeasuredRecord record = MakeRecord(c.recipe);
    const Identification id = Identify(record, truth.kind, c.window);
    const ZohModel<double>& m = id.identified.model;
    ExpectClose("gain", m.gain, truth.gain, c.tolerance, std::abs(truth.gain));
    // Lags are compared only where the kind has them: the Fopdt and Ipdt helpers fill the unused
    // ones with 1, which is no truth to hold a fit to.
    if (truth.kind != ModelKind::Ipdt) ExpectClose("tau1", m.tau1, truth.tau1, c.tolerance, truth.tau1);
    // The smaller lag is held to the larger one's scale: in sopdt_exact tau2 = 9 may be off by
    // 1e-5 x 40 = 0.0004.
    if (truth.kind == ModelKind::Sopdt) ExpectClose("tau2", m.tau2, truth.tau2, c.tolerance, truth.tau1);
    // The delay in seconds against the time scale, so a delay near 0 is fair.
    const double timeScale = truth.kind == ModelKind::Ipdt ? 10.0 : truth.tau1;
    // In fopdt_exact the floor is 0.1 x 50 = 5 s, so the delay of 6.37 s is its own scale; a delay
    // below 5 s would be judged against 5.
    ExpectClose("delay", m.delay, truth.delay, c.tolerance, std::max(truth.delay, 0.1 * timeScale));
    // The largest distance of the input from its initial value, used as the scale of u0. Steps to
    // 8, 2 and 6 from 4 give 4.
    double span = 0;
    for (const InputStep& s : c.recipe.steps) span = std::max(span, std::abs(s.value - c.recipe.initialInput));
    // For a lag model, raising u0 by d and y0 by K d leaves the output unchanged, so the two are
    // compared only in this combination.
    if (c.window.from) {
        // A part after the start has settled: only the rest level y0 - K u0 shows.
        ExpectClose("y0 - K u0", m.y0 - m.gain * m.u0, truth.y0 - truth.gain * truth.u0, c.tolerance,
                    std::abs(truth.gain) * span);
    } else {
        ExpectClose("u0", m.u0, truth.u0, c.tolerance, span);
        const auto [low, high] = std::minmax_element(record.output.begin(), record.output.end());
        ExpectClose("y0", m.y0, truth.y0, c.tolerance, *high - *low);
    }
    // Without noise or rounding the fit must be all but perfect. Whiteness is asked only of
    // unrounded records, because rounding to a quantum can leave errors that hang together from
    // sample to sample.
    if (c.recipe.noise == 0 && c.recipe.quantum == 0) {
        EXPECT_GT(*id.figures.fit, 99.999);
    } else {
        EXPECT_GT(*id.figures.fit, 90.0);
        if (c.recipe.quantum == 0) {
            EXPECT_TRUE(id.figures.residualsWhite) << id.figures.residualCorrelation;
        }
    }
}

// A lag starts at rest at its own u0. An integrator starts 1 above it, so its record opens with a
// drift of K per second: Ipdt(0.02, 7.77, 3, 50) begins at input 4 and climbs 0.02 a second from
// 50. The seed stays at its default, so a case has the same noise on every run.
RecordRecipe Recipe(ZohModel<double> truth, std::vector<InputStep> steps, double noise = 0, double quantum = 0,
                    bool uneven = false, double first = 0, double last = 300, double period = 1) {
    RecordRecipe r;
    r.truth = truth;
    r.initialInput = truth.kind == ModelKind::Ipdt ? truth.u0 + 1 : truth.u0;
    r.steps = std::move(steps);
    r.noise = noise, r.quantum = quantum, r.uneven = uneven, r.first = first, r.last = last, r.period = period;
    return r;
}

// In fopdt_exact the step at 0.5 s leaves only the sample at 0 before it. In fopdt_part the window
// from 140 s leaves out the step at 20 s and keeps the one at 150 s.
INSTANTIATE_TEST_SUITE_P(
    Records, IdentifyTest,
    testing::Values(
        FitCase{"fopdt_exact", Recipe(Fopdt(0.6, 50, 6.37, 0, 0), {{0.5, 200}}), {}, 1e-6},
        FitCase{"fopdt_step_late_offsets", Recipe(Fopdt(0.6, 50, 6.37, 20, 15), {{37, 220}}, 0.05), {}, 0.02},
        FitCase{"fopdt_heater_board", Recipe(Fopdt(0.45, 80, 12.2, 0, 21), {{20, 100}}, 0.1, 0.25, false, 0, 600),
                {}, 0.03},
        FitCase{"fopdt_uneven_noisy", Recipe(Fopdt(-2, 15, 3.3, 4, 80), {{10, 8}, {90, 2}, {160, 6}}, 0.05, 0, true),
                {}, 0.02},
        FitCase{"fopdt_time_not_from_zero", Recipe(Fopdt(1.1, 30, 4.5, 10, 0), {{1030, 40}}, 0.02, 0, false, 1000, 1300),
                {}, 0.02},
        FitCase{"fopdt_part", Recipe(Fopdt(0.9, 20, 2.5, 0, 0), {{20, 50}, {150, 10}}, 0.02), FitWindow{140.0, 300.0}, 0.02},
        // A delay four time constants long.
        FitCase{"fopdt_long_delay", Recipe(Fopdt(1.2, 15, 61.7, 0, 0), {{20, 10}, {200, 4}}, 0.02), {}, 0.02},
        FitCase{"sopdt_exact", Recipe(Sopdt(0.8, 40, 9, 4.41, 10, -3), {{15.5, 60}}), {}, 1e-5},
        FitCase{"sopdt_several_steps", Recipe(Sopdt(0.8, 40, 9, 4.41, 10, -3), {{15.5, 60}, {120, 30}, {200, 70}}, 0.03),
                {}, 0.03},
        FitCase{"sopdt_uneven", Recipe(Sopdt(1.5, 30, 12, 7.7, 0, 5), {{5, 10}, {150, 0}}, 0.01, 0, true), {}, 0.03},
        FitCase{"ipdt_exact", Recipe(Ipdt(0.02, 7.77, 3, 50), {{30, 13}, {120, 0}}), {}, 1e-6},
        FitCase{"ipdt_noisy", Recipe(Ipdt(0.02, 7.77, 3, 50), {{30, 13}, {120, 0}, {200, 8}}, 0.05, 0.1), {}, 0.02}),
    [](const auto& info) { return std::string(info.param.name); });

// The truth inside the 95 % intervals about as often as promised: a
// binomial count over seeded records, with a wide enough margin (40 records
// at 95 %: 38 on average, fewer than 34 once in a thousand).
TEST(IdentifyCoverage, TruthLiesInsideTheIntervalsAsPromised) {
    constexpr int kRecords = 40;
    // Gain, tau1 and delay are counted separately, so a record that misses one can still count for
    // the others.
    int inside[3] = {0, 0, 0};
    const ZohModel<double> truth = Fopdt(0.6, 30, 4.3, 0, 10);
    for (int seed = 1; seed <= kRecords; ++seed) {
        RecordRecipe r = Recipe(truth, {{10, 100}}, 0.3);
        r.last = 200;
        // Only the seed differs between the records; the truth, the sample times and the input are
        // the same, so the count measures the noise alone.
        r.seed = std::uint64_t(seed);
        const Identification id = Identify(MakeRecord(r), ModelKind::Fopdt);
        const ZohModel<double>& m = id.identified.model;
        inside[0] += std::abs(m.gain - truth.gain) <= *id.identified.gainCi;
        inside[1] += std::abs(m.tau1 - truth.tau1) <= *id.identified.tau1Ci;
        inside[2] += std::abs(m.delay - truth.delay) <= *id.identified.delayCi;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(inside[i], 34) << "parameter " << i;
        EXPECT_LE(inside[i], kRecords);
    }
}

// auto: the smallest AIC of the three fits. A record of a kind nested in
// another (fopdt in sopdt with tau2 -> 0, ipdt in fopdt with tau -> inf) may
// go either way by chance; then the choice must still be the same plant:
// its output within a few noise deviations of the truth's everywhere. A
// second order with lags apart is told from the others.
TEST(IdentifyBest, ChoosesTheSmallestAicAndThePlantTheRecordCameFrom) {
    const ZohModel<double> cases[] = {Fopdt(0.6, 30, 4.3, 0, 10), Sopdt(0.8, 40, 15, 4.41, 10, -3),
                                      Ipdt(0.02, 7.77, 3, 50)};
    constexpr double kNoise = 0.02;
    for (const ZohModel<double>& truth : cases) {
        // The steps are set relative to u0, so each truth sees the same input above its balance
        // point: 10, then 4.
        RecordRecipe recipe = Recipe(truth, {{20, truth.u0 + 10}, {150, truth.u0 + 4}}, kNoise);
        const MeasuredRecord record = MakeRecord(recipe);
        const Identification best = IdentifyBest(record);
        double smallest = INFINITY;
        for (const ModelKind kind : {ModelKind::Fopdt, ModelKind::Sopdt, ModelKind::Ipdt})
            smallest = std::min(smallest, Identify(record, kind).figures.aic);
        // Exact equality holds only if the same record and kind give the same bits on every fit,
        // so this also pins repeatability.
        EXPECT_EQ(best.figures.aic, smallest);
        if (truth.kind == ModelKind::Sopdt) {
            EXPECT_EQ(ModelKindName(best.identified.model.kind), "sopdt");
        }
        // Noise touches only the output, so the second record has the same times and inputs as the
        // first and clean[i] belongs to record.time[i].
        recipe.noise = 0;
        const std::vector<double> clean = MakeRecord(recipe).output;
        const std::vector<double> chosen = ModelOutput(best.identified.model, record);
        for (std::size_t i = 0; i < clean.size(); ++i)
            ASSERT_NEAR(chosen[i], clean[i], 3 * kNoise) << ModelKindName(truth.kind) << " at t = " << record.time[i];
    }
}

// A fopdt fitted to a second-order record leaves correlated residuals.
TEST(IdentifyFigures, AWrongModelSaysSoAndTheFiguresAreThePlainOnes) {
    // The lags of 40 and 30 s give a slow S-shaped start that one lag and a delay cannot follow.
    // The output rises towards 10 with noise of 0.01, so the misfit stands well clear of the
    // noise.
    const MeasuredRecord record = MakeRecord(Recipe(Sopdt(1, 40, 30, 2, 0, 0), {{10, 10}}, 0.01));
    const Identification id = Identify(record, ModelKind::Fopdt);
    EXPECT_FALSE(id.figures.residualsWhite);
    // The figures written out from the model's output.
    const std::vector<double> model = ModelOutput(id.identified.model, record);
    double ssr = 0, mean = 0, spread = 0, lag = 0;
    // The mean has to be complete before the next loop, which measures the spread around it.
    for (double y : record.output) mean += y / double(record.Size());
    for (std::size_t i = 0; i < record.Size(); ++i) {
        const double e = record.output[i] - model[i];
        ssr += e * e;
        spread += (record.output[i] - mean) * (record.output[i] - mean);
        // Products of neighbouring residuals; divided by ssr below, they give the correlation at a
        // lag of one sample.
        if (i > 0) lag += e * (record.output[i - 1] - model[i - 1]);
    }
    const double n = double(record.Size());
    EXPECT_EQ(id.figures.samples, record.Size());
    EXPECT_NEAR(id.figures.rmse, std::sqrt(ssr / n), 1e-12);
    // A perfect model gives 100, and one no better than the constant mean gives 0.
    EXPECT_NEAR(*id.figures.fit, 100 * (1 - std::sqrt(ssr / spread)), 1e-9);
    EXPECT_NEAR(id.figures.residualCorrelation, lag / ssr, 1e-9);
    EXPECT_NEAR(id.figures.aic, n * std::log(ssr / n) + 2 * 4, 1e-6);  // K, tau, theta, y0
}

// The record has a sample each second from 0 to 300. The window 50 to 60 holds samples but too
// few; the others hold none, being reversed, after the last sample or before the first.
TEST(IdentifyRefusals, APartWithTooFewSamplesOrNoneIsRefused) {
    const MeasuredRecord record = MakeRecord(Recipe(Fopdt(1, 10, 1, 0, 0), {{10, 10}}));
    const struct {
        FitWindow window;
        IdentificationErrorCode code;
    } cases[] = {{{50.0, 60.0}, IdentificationErrorCode::TooFewInWindow},
                 {{200.0, 100.0}, IdentificationErrorCode::EmptyWindow},
                 {{400.0, std::nullopt}, IdentificationErrorCode::EmptyWindow},
                 {{std::nullopt, -1.0}, IdentificationErrorCode::EmptyWindow}};
    for (const auto& c : cases) {
        try {
            Identify(record, ModelKind::Fopdt, c.window);
            // Reached only when Identify returns without throwing. An exception of another type is
            // not caught here and fails the test through the framework.
            ADD_FAILURE() << "accepted";
        } catch (const IdentificationError& e) {
            EXPECT_EQ(int(e.Code()), int(c.code));
        }
    }
}

}  // namespace

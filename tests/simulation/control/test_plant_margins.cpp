#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "control/closed_loop.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "control/tuning_rules.h"
#include "numeric_print.h"
#include "run/headless_run.h"

using namespace thermoreg;

namespace {

constexpr double kPi = std::numbers::pi;

// The default plant (input 200, sensor 5 5 5) to its fixed point, made once.
const PlantResponse& DefaultPlant() {
    static const auto plant = [] {
        auto outcome = ComputePlantResponse(200, SensorPosition{});
        if (!outcome.response) throw std::runtime_error(outcome.reason);
        return outcome.response;
    }();
    return *plant;
}

const FopdtModel& DefaultModel() {
    static const FopdtModel model = [] {
        const auto values = DefaultPlant().SensorValues(50000);
        std::vector<double> times;
        for (int n = 1; n <= 50000; ++n) times.push_back(StepTime(n));
        return *FitFopdt(times, values, 200);
    }();
    return model;
}

// P_m written out: every term's exponential formed on its own.
Complex PlainSum(std::span<const double> p, double hs, double w) {
    Complex sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i) sum += p[i] * std::polar(1.0, -w * hs * double(i + 1));
    return sum;
}

// dP_m / dw written out.
Complex PlainDerivative(std::span<const double> p, double hs, double w) {
    Complex sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        sum += double(i + 1) * p[i] * std::polar(1.0, -w * hs * double(i + 1));
    return Complex(0, -hs) * sum;
}

Complex PlainRegulator(const PidGains& g, double n, double hs, double w) {
    const Complex zi = std::polar(1.0, -w * hs);
    Complex c = g.kc;
    if (std::isfinite(g.ti)) c += (g.kc * hs / g.ti) * zi / (1.0 - zi);
    if (g.td > 0) c += (g.kc * g.td * n / (g.td + n * hs)) * (1.0 - zi) / (1.0 - (g.td / (g.td + n * hs)) * zi);
    return c;
}

}  // namespace

TEST(PlantResponse, DefaultPlantToItsFixedPoint) {
    const PlantResponse& plant = DefaultPlant();
    const auto s = plant.Step();
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(plant.FixedPointStep(), 155928);
    EXPECT_EQ(plant.FinalGain(), s.back());
    EXPECT_NEAR(plant.FinalGain(), 0.598250637979267, 1e-15);
    // The 500 s run's last value, as the runner prints it.
    EXPECT_NEAR(plant.SensorValues(50000).back(), 119.639900960597, 1e-12);
    EXPECT_EQ(plant.SensorValues(200000).back(), plant.SensorValues(155928).back());
    // Its first steps: the heat needs four steps to reach X = 5.
    EXPECT_EQ(s[4], 0);
    EXPECT_GT(s[5], 0);
}

// The window's open-loop run continued from its last snapshot gives the same
// bits as a run from zero.
TEST(PlantResponse, ContinuedFromAnOpenLoopRecord) {
    RunInputs in;
    in.seconds = 300;
    const auto record = RunHeadless(in);
    const auto continued = ComputePlantResponse(200, in.sensor, record.get());
    ASSERT_TRUE(continued.response) << continued.reason;
    const auto a = continued.response->Step(), b = DefaultPlant().Step();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t j = 0; j < a.size(); ++j) ASSERT_TRUE(SameBits(a[j], b[j])) << j << ": " << Bits(a[j]) << " vs " << Bits(b[j]);
}

TEST(PlantResponse, NoneWithItsReason) {
    EXPECT_EQ(ComputePlantResponse(0, SensorPosition{}).reason, "входная температура 0");
    const auto unreached = ComputePlantResponse(200, SensorPosition{11, 5, 5});
    EXPECT_FALSE(unreached.response);
    EXPECT_EQ(unreached.reason, "тепло не доходит до датчика");
    std::atomic<bool> stop{true};
    EXPECT_EQ(ComputePlantResponse(200, SensorPosition{}, nullptr, &stop).reason, "прервано");
}

// On the heated face the sensor is the face: P_m = e^(-j w hs), and a P
// regulator of gain 0.5 has GM 2 at pi / hs, no gain crossover and Ms 2.
TEST(PlantMargins, HeatedFace) {
    const auto face = ComputePlantResponse(-50, SensorPosition{1, 5, 5});
    ASSERT_TRUE(face.response) << face.reason;
    EXPECT_EQ(face.response->FixedPointStep(), 1);
    for (int m : {1, 37}) {
        const SampledPlant plant(*face.response, m);
        ASSERT_EQ(plant.Pulse().size(), 1u);
        EXPECT_EQ(plant.Pulse()[0], 1);
        const double hs = plant.SamplePeriod();
        const auto margins = ComputePlantMargins(plant, {0.5, kNoIntegral, 0});
        ASSERT_TRUE(margins);
        EXPECT_NEAR(margins->gainMargin, 2, 1e-12);
        EXPECT_NEAR(*margins->phaseCrossover, kPi / hs, 1e-9 / hs);
        EXPECT_FALSE(margins->phaseMarginDegrees);
        EXPECT_NEAR(margins->ms, 2, 1e-9);
        EXPECT_NEAR(std::arg(plant.At(1 / hs).p), -1, 1e-12);
    }
}

// P_m and its derivative, by each of the ways the plant evaluates it (moments
// of blocks, the plain sum, the FFT scan), against the sum written out.
TEST(PlantMargins, FrequencyResponseIsThePulseResponsesSum) {
    for (int m : {1, 50}) {
        SCOPED_TRACE(m);
        const SampledPlant plant(DefaultPlant(), m);
        const auto p = plant.Pulse();
        const double hs = plant.SamplePeriod();
        double total = 0;
        for (double v : p) total += std::abs(v);
        std::vector<double> ws = {1e-310, 1e-6, 3e-4, 0.01, 0.087, 0.3, 1.7, 0.5 * plant.Nyquist(), plant.Nyquist()};
        const auto scan = plant.Scan();
        for (std::size_t i = 0; i < scan.size(); i += scan.size() / 7) ws.push_back(scan[i].w);
        for (double w : ws) {
            const PlantPoint got = plant.At(w);
            const Complex want = PlainSum(p, hs, w);
            EXPECT_LT(std::abs(got.p - want), 1e-12 * total) << "w " << w << " " << got.p << " vs " << want;
            const Complex slope = PlainDerivative(p, hs, w);
            EXPECT_LT(std::abs(got.dp - slope), 1e-12 * total * hs * double(p.size())) << "w " << w;
        }
        for (std::size_t i = 0; i < scan.size(); i += scan.size() / 7)
            EXPECT_LT(std::abs(scan[i].p - PlainSum(p, hs, scan[i].w)), 1e-12 * total) << scan[i].w;
        // w -> 0: the plant's final gain.
        EXPECT_NEAR(plant.At(0).p.real(), DefaultPlant().FinalGain(), 1e-14);
    }
}

// The loop on the grid, u inside its limits, is the loop of P_m and C alone:
// at each sample y_i = sum_k p_k face_(i-k), the regulator's equations
// written out on those y.
TEST(PlantMargins, GridLoopIsTheLoopOfPmAndC) {
    struct Case {
        const char* name;
        PidGains gains;
        int m;
        double b, load;
        int seconds;
    } cases[] = {
        {"simc_pi_every_step", {6.824814973481866, 47.96957408787722, 0}, 1, 1, 0, 120},
        {"pid_weighted_with_load", {12, 25, 3}, 50, 0.5, -40, 400},
        {"p_every_7", {3, kNoIntegral, 0}, 7, 0.2, 15, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopSettings s;
        s.gains = c.gains;
        s.sampleSteps = c.m;
        s.setpointWeight = c.b;
        s.umin = -1e9, s.umax = 1e9;
        s.disturbance = c.load;
        s.seconds = c.seconds;
        s.disturbanceTime = StepTime(c.m * (c.seconds * 100 / c.m / 2));  // on a sample
        ClosedLoopRun run;
        const LoopRecord rec = run.Run(s, std::nullopt);
        const auto y = rec.Y(rec.Steps());

        const SampledPlant plant(DefaultPlant(), c.m);
        const auto p = plant.Pulse();
        const double hs = plant.SamplePeriod(), r = s.setpoint, N = s.filter;
        const double Kc = c.gains.kc, Ti = c.gains.ti, Td = c.gains.td;
        const int samples = c.seconds * 100 / c.m;
        std::vector<double> face, ys(1, 0.0);
        double I = 0, D = 0, yPrev = 0;
        double worst = 0;
        for (int i = 0; i < samples; ++i) {
            const double yi = ys[std::size_t(i)];
            if (Td > 0) D = (Td / (Td + N * hs)) * D - (Kc * Td * N / (Td + N * hs)) * (yi - yPrev);
            const double u = Kc * (c.b * r - yi) + I + D;
            if (std::isfinite(Ti)) I += (Kc * hs / Ti) * (r - yi);
            yPrev = yi;
            face.push_back(u + (StepTime(i * c.m) >= *s.disturbanceTime ? c.load : 0));
            double next = 0;
            for (int k = 1; k <= i + 1 && k <= int(p.size()); ++k) next += p[std::size_t(k - 1)] * face[std::size_t(i + 1 - k)];
            ys.push_back(next);
            worst = std::max(worst, std::abs(next - y[std::size_t((i + 1) * c.m - 1)]));
        }
        EXPECT_LT(worst, 1e-9 * r);
        // The loop does move: it is no run near zero.
        EXPECT_GT(ys.back(), 10);
    }
}

// The numbers computed outside with the same definitions.
TEST(PlantMargins, DefaultPlantOrientation) {
    const auto simc = *Tune(TuningRule::Simc, ControllerType::PI, DefaultModel());
    const auto zn = *Tune(TuningRule::ZieglerNichols, ControllerType::PID, DefaultModel());
    const SampledPlant fast(DefaultPlant(), 1), slow(DefaultPlant(), 500);
    const auto a = *ComputePlantMargins(fast, simc);
    EXPECT_NEAR(a.gainMargin, 4.376, 5e-4);
    EXPECT_NEAR(*a.phaseMarginDegrees, 58.79, 5e-3);
    EXPECT_NEAR(*a.delayMargin, 11.94, 5e-3);
    EXPECT_NEAR(a.ms, 1.587, 5e-4);
    const auto b = *ComputePlantMargins(slow, simc);
    EXPECT_NEAR(b.gainMargin, 2.581, 5e-4);
    EXPECT_NEAR(*b.phaseMarginDegrees, 48.64, 5e-3);
    EXPECT_NEAR(b.ms, 1.964, 5e-4);
    EXPECT_NEAR(ComputePlantMargins(fast, zn)->ms, 1.99, 5e-3);
    EXPECT_EQ(PlantMs(fast, zn), ComputePlantMargins(fast, zn)->ms);
}

// Margins against a brute-force scan of L = C P_m, both written out, on a
// fine linear grid over (0, pi/hs] (hs = 5 s: 312 pulse values).
TEST(PlantMargins, AgainstABruteForceScan) {
    const SampledPlant plant(DefaultPlant(), 500);
    const auto p = plant.Pulse();
    const double hs = plant.SamplePeriod();
    const int n = 60000;
    std::vector<Complex> plantAt(n + 1);
    for (int k = 1; k <= n; ++k) plantAt[std::size_t(k)] = PlainSum(p, hs, plant.Nyquist() * k / n);
    for (ControllerType type : {ControllerType::PI, ControllerType::PID}) {
        for (TuningRule rule : kTuningRules) {
            const auto g = Tune(rule, type, DefaultModel());
            if (!g) continue;
            SCOPED_TRACE(std::string(RuleName(rule)) + " " + ControllerName(type));
            const auto got = *ComputePlantMargins(plant, *g);
            double ms = 0, phase = 0, prevArg = 0, prevMag = 0, pm = 1e9, gm = kNoIntegral;
            bool crossed = false;
            for (int k = 1; k <= n; ++k) {
                const double w = plant.Nyquist() * k / n;
                const Complex l = PlainRegulator(*g, kDefaultDerivativeFilter, hs, w) * plantAt[std::size_t(k)];
                ms = std::max(ms, 1 / std::abs(1.0 + l));
                const double arg = std::arg(l);
                phase = k == 1 ? arg : phase + std::remainder(arg - prevArg, 2 * kPi);
                if (!crossed && phase <= -kPi) crossed = true, gm = 1 / std::abs(l);
                if (k > 1 && (prevMag >= 1) != (std::abs(l) >= 1))
                    pm = std::min(pm, std::remainder(arg + kPi, 2 * kPi) * 180 / kPi);
                prevArg = arg, prevMag = std::abs(l);
            }
            // A sharp peak (a loop near its limit) lies between the scan's points.
            if (ms < 100) {
                EXPECT_NEAR(got.ms, ms, 2e-3 * ms);
            }
            EXPECT_GE(got.ms, ms * (1 - 1e-12));
            EXPECT_NEAR(got.gainMargin, gm, 2e-3 * gm);
            EXPECT_NEAR(*got.phaseMarginDegrees, pm, 0.05);
        }
    }
}

// As the model's: 180 deg + arg L with arg L unwrapped from w -> 0, above
// 180 deg where the derivative's lead lifts it over 0 (a PD on the heated
// face, P_m = e^(-j w hs), crosses |L| = 1 once, at about +60 deg), against
// the loop written out on a fine logarithmic grid, unwrapped along it.
TEST(PlantMargins, PhaseMarginFollowsTheUnwrappedPhase) {
    const PlantResponse face(1, {1.0});
    const SampledPlant facePlant(face, 1), slow(DefaultPlant(), 500);
    const struct {
        const char* name;
        const SampledPlant& plant;
        PidGains g;
        bool above180;
    } cases[] = {
        {"PD, heated face", facePlant, {0.5, kNoIntegral, 100}, true},
        // (its scan starts at 5e-4 rad/s: the integral crossing, 5.8e-3 rad/s, lies above)
        {"PID Ti 100 Td 10, heated face", facePlant, {0.5, 100, 10}, false},
        {"PID Ti 1e6 Td 1e4, default plant, hs 5 s", slow, {1, 1e6, 1e4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = ComputePlantMargins(c.plant, c.g);
        ASSERT_TRUE(got && got->phaseMarginDegrees && got->delayMargin);
        const double hs = c.plant.SamplePeriod();
        double pm = 1e9, dm = 1e9, phase = 0, prevArg = 0, prevLog = 0, prevPhase = 0, prevW = 0;
        const int perDecade = 2000;
        const int first = -9 * perDecade, last = int(std::floor(perDecade * std::log10(c.plant.Nyquist())));
        for (int k = first; k <= last + 1; ++k) {
            const double w = k > last ? c.plant.Nyquist() : std::pow(10.0, double(k) / perDecade);
            const Complex l = PlainRegulator(c.g, kDefaultDerivativeFilter, hs, w) * PlainSum(c.plant.Pulse(), hs, w);
            const double arg = std::arg(l), logMag = std::log(std::abs(l));
            phase = k == first ? arg : phase + std::remainder(arg - prevArg, 2 * kPi);
            if (k > first && (prevLog >= 0) != (logMag >= 0)) {
                const double t = prevLog / (prevLog - logMag);
                const double at = prevPhase + t * (phase - prevPhase), wc = prevW + t * (w - prevW);
                pm = std::min(pm, 180 + at * 180 / kPi);
                dm = std::min(dm, (kPi + at) / wc);
            }
            prevArg = arg, prevLog = logMag, prevPhase = phase, prevW = w;
        }
        EXPECT_NEAR(*got->phaseMarginDegrees, pm, 0.01) << Bits(*got->phaseMarginDegrees) << " " << Bits(pm);
        EXPECT_NEAR(*got->delayMargin, dm, 1e-4 * std::abs(dm)) << Bits(*got->delayMargin) << " " << Bits(dm);
        EXPECT_GT(*got->delayMargin, 0);
        EXPECT_EQ(*got->phaseMarginDegrees > 180, c.above180) << *got->phaseMarginDegrees;
    }
}

// The relay test: the experiment against a relay loop written out plainly,
// the plant's ultimate point against a brute-force phase scan, the
// describing function's prediction, the model of an asymmetric test and the
// rules from the ultimate point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "numeric_print.h"
#include "plant/body_plant.h"
#include "plant/step_response_plant.h"
#include "reference_model.h"

using namespace thermoreg;

namespace {

constexpr double kPi = std::numbers::pi;

// Each sensor's response to its fixed point, made once for the suite.
const PlantResponse& PlantOf(SensorPosition sensor) {
    // The map is static and holds the shared pointers, so a returned reference stays valid for
    // later tests after the function has returned. operator[] makes an empty pointer for a new
    // sensor, which the next line takes as not yet computed.
    static std::map<int, std::shared_ptr<const PlantResponse>> made;
    // Packs the position into one number, {5, 5, 5} giving 50505. Two positions keep distinct keys
    // as long as r and f stay below 100.
    auto& response = made[sensor.x * 10000 + sensor.r * 100 + sensor.f];
    if (!response) response = ComputePlantResponse(200, sensor).response;
    // A failed computation leaves the empty pointer in the map, so the next call for that sensor
    // computes again before it throws.
    if (!response) throw std::runtime_error("no plant response");
    return *response;
}

// --- The relay loop as the text reads, with its measurement.

struct PlainRelayRun {
    // y is the value after the step and u the relay's output held during it. The load is left out
    // of u.
    std::vector<double> y, u;  // per step
    // The samples the relay saw.
    std::vector<double> ts, ys, us;
    // Zeros double as "no value" here: the test takes periods == 0 as no period and gain == 0 as
    // no complete cycle of u.
    bool settled = false;
    int periods = 0;
    double settleTime = 0, amplitude = 0, period = 0, highTime = 0, lowTime = 0, gain = 0;
};

// The last n whole periods' figures, written out from the samples alone.
struct PlainPeriods {
    // Both vectors run in parallel: crossings has the interpolated time of an upward crossing, at
    // the index of the first sample at or above the setpoint.
    std::vector<double> crossings;
    std::vector<std::size_t> at;
};

// Finds upward crossings alone. The earlier sample must be strictly below r and the later one may
// equal it, so a sample lying exactly on r is counted once, and the divisor in the interpolation
// is above zero.
PlainPeriods Crossings(const std::vector<double>& ts, const std::vector<double>& ys, double r) {
    PlainPeriods p;
    for (std::size_t i = 1; i < ys.size(); ++i)
        if (ys[i - 1] < r && r <= ys[i]) {
            // Linear interpolation between the two samples: with 99 at 1.0 s, 101 at 1.1 s and r =
            // 100 the crossing is at 1.05 s. The figures are later compared without tolerance, so
            // even a reordering of this arithmetic can break the test.
            p.crossings.push_back(ts[i - 1] + (ts[i] - ts[i - 1]) * ((r - ys[i - 1]) / (ys[i] - ys[i - 1])));
            p.at.push_back(i);
        }
    return p;
}

// Half of maximum minus minimum over [from, to). The sample at to belongs to the next period, and
// from must be a valid index because it is read before the loop.
double HalfSwing(const std::vector<double>& ys, std::size_t from, std::size_t to) {
    double lo = ys[from], hi = ys[from];
    for (std::size_t i = from; i < to; ++i) lo = std::min(lo, ys[i]), hi = std::max(hi, ys[i]);
    return (hi - lo) / 2;
}

// Runs the reference model step by step with the relay in the loop, and stops early once the
// oscillation is steady. The figures are then worked out from the stored samples in a second pass,
// so they don't depend on any running state in the loop.
PlainRelayRun PlainRelay(const RelayTestSettings& s) {
    const RelaySettings& q = s.relay;
    // The settings give the swings relative to the bias, the loop uses absolute outputs: a bias of
    // 111.2 with 55.6 up and 33.4 down switches between 166.8 and 77.8.
    const double r = q.setpoint, eps = q.hysteresis, high = q.bias + q.high, low = q.bias - q.low;
    const int m = s.sampleSteps, steps = s.seconds * 100;
    // Without a time of its own the load comes in at half the run, at 40 s of 80.
    const double d = s.disturbance, td = s.disturbanceTime ? *s.disturbanceTime : s.seconds / 2.0;
    PlainRelayRun out;
    auto grid = std::make_unique<reference::Model>();
    grid->Reset();
    // The first sample sees y = 0 before any step has been made. u starts high, so it has a
    // defined value even if that first error lies inside the hysteresis band.
    double y = 0, u = high;
    for (int n = 1; n <= steps; ++n) {
        const int k = n - 1;
        const double t = StepTime(k);
        // The relay decides every m steps, and u is held in between.
        if (k % m == 0) {
            const double e = r - y;
            // Within eps of the setpoint neither branch is taken and u keeps its last value; that
            // is the hysteresis. With r = 100 and eps = 0.3, u goes high below 99.7 and low above
            // 100.3. With eps = 0 an error of exactly zero also changes nothing.
            if (e > eps) u = high;
            else if (e < -eps) u = low;
            out.ts.push_back(t), out.ys.push_back(y), out.us.push_back(u);
            // Steady: the last three whole periods agree within 0.5 %.
            const PlainPeriods p = Crossings(out.ts, out.ys, r);
            const std::size_t c = p.crossings.size();
            // Three whole periods need four crossings, which also keeps c - 4 from wrapping
            // around. The second condition lets the check run just at the sample that completes a
            // period, as otherwise nothing new could be decided.
            if (c >= 4 && p.at.back() == out.ys.size() - 1) {
                std::vector<double> lengths, swings;
                // j takes the values c - 4, c - 3 and c - 2, the starts of the last three periods.
                for (std::size_t j = c - 4; j + 1 < c; ++j) {
                    lengths.push_back(p.crossings[j + 1] - p.crossings[j]);
                    swings.push_back(HalfSwing(out.ys, p.at[j], p.at[j + 1]));
                }
                const auto [tl, th] = std::minmax_element(lengths.begin(), lengths.end());
                const auto [al, ah] = std::minmax_element(swings.begin(), swings.end());
                // Steady: this sample's step is the last.
                if (*th <= 1.005 * *tl && *ah <= 1.005 * *al && *al > 0) {
                    // The loop isn't left here. The step that begins at this sample is still made
                    // and stored, and the break comes after it, so y and u end with that step.
                    out.settled = true;
                    out.settleTime = p.crossings.back();
                }
            }
        }
        // The load is added to the model's input from td on. It doesn't enter u, which is what
        // gets stored.
        grid->TimeStep(u + (t >= td ? d : 0));
        // Sensor positions count from 1, the grid's array indices from 0.
        y = grid->T[s.sensor.x - 1][s.sensor.r - 1][s.sensor.f - 1];
        out.y.push_back(y), out.u.push_back(u);
        if (out.settled) break;
    }
    const PlainPeriods p = Crossings(out.ts, out.ys, r);
    const std::size_t c = p.crossings.size();
    // n crossings enclose n - 1 periods. The test for c > 1 keeps the subtraction from running
    // below zero when there are none.
    out.periods = c > 1 ? int(c) - 1 : 0;
    if (out.periods > 0) {
        // Averages over the last three periods, or over fewer if the run has fewer. The period is
        // the time between the outer crossings divided by n, while the amplitude is one half swing
        // over the whole stretch, not a mean of three.
        const std::size_t n = std::min<std::size_t>(std::size_t(out.periods), 3);
        out.period = (p.crossings[c - 1] - p.crossings[c - 1 - n]) / double(n);
        out.amplitude = HalfSwing(out.ys, p.at[c - 1 - n], p.at[c - 1]);
    }
    // u's cycles from switch to high to the next.
    std::vector<std::size_t> rises, falls;
    // Starts at the second sample, so the high output at the start of the run isn't counted as a
    // rise. Comparing doubles exactly is right here because us holds nothing but copies of high
    // and low.
    for (std::size_t i = 1; i < out.us.size(); ++i) {
        if (out.us[i] == high && out.us[i - 1] != high) rises.push_back(i);
        if (out.us[i] != high && out.us[i - 1] == high) falls.push_back(i);
    }
    if (rises.size() >= 2) {
        // Cycles of u are counted apart from the crossings of y, because the relay switches at
        // samples and, with hysteresis, later than the crossing. Again at most the last three are
        // used.
        const std::size_t n = std::min<std::size_t>(rises.size() - 1, 3), first = rises.size() - 1 - n;
        double on = 0, off = 0, sy = 0, su = 0;
        for (std::size_t k = first; k + 1 < rises.size(); ++k) {
            std::size_t fall = 0;
            // Takes the first fall after this rise. One must exist before the next rise, since u
            // has to leave high before it can switch to high again, so fall doesn't stay 0.
            for (std::size_t f : falls)
                if (f > rises[k]) {
                    fall = f;
                    break;
                }
            on += out.ts[fall] - out.ts[rises[k]];
            off += out.ts[rises[k + 1]] - out.ts[fall];
        }
        // Sums over whole cycles, without the sample of the last rise, which opens the next cycle.
        // The samples are evenly spaced, so the ratio of the sums is the ratio of the means of y
        // and u.
        for (std::size_t i = rises[first]; i < rises.back(); ++i) sy += out.ys[i], su += out.us[i];
        out.highTime = on / double(n), out.lowTime = off / double(n), out.gain = sy / su;
    }
    return out;
}

// Returns an empty string when both agree, so a test that expects "" prints the first differing
// step on failure. Lengths are compared first, which keeps the loop inside b. Steps are counted
// from 1 in the message.
std::string FirstDifference(const char* name, std::span<const double> a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return std::string(name) + ": " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " values";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i], b[i]))
            return std::string(name) + " of step " + std::to_string(i + 1) + ": " + Bits(a[i]) + " vs " + Bits(b[i]);
    return "";
}

struct RelayCase {
    const char* name;
    RelayTestSettings settings;
};

// The order matters: CasesReachWhatTheyExercise takes the cases by index and expects a settling
// run, a loaded run and an unreached sensor, in that order.
std::vector<RelayCase> RelayCases() {
    std::vector<RelayCase> cases;
    {   // Near the face, every 5 steps, asymmetric with hysteresis: steady at 37.6 s.
        RelayTestSettings s;
        s.sensor = {2, 5, 5}, s.sampleSteps = 5, s.seconds = 60;
        s.relay = {100, 111.2, 55.6, 33.4, 0.3};
        cases.push_back({"near_face_asymmetric_settles", s});
    }
    {   // Off the axis, every 0.2 s, a load from 30 s on, negative lower
        // limit and bias: not steady in 80 s.
        RelayTestSettings s;
        // The relay's low output is 60 - 70 = -10, so umin is lowered to admit it.
        s.sensor = {4, 6, 3}, s.sampleSteps = 20, s.seconds = 80, s.umin = -500;
        s.disturbance = -20, s.disturbanceTime = 30;
        s.relay = {40, 60, 70, 70, 0};
        cases.push_back({"off_axis_with_load", s});
    }
    {   // The heat never reaches the sensor: u never switches.
        RelayTestSettings s;
        s.sensor = {11, 5, 5}, s.sampleSteps = 1, s.seconds = 3;
        // The output would drop from 150 to 50 once y passed 100. As y doesn't get there, the run
        // has neither a crossing nor a cycle of u, and the optional figures must stay empty.
        s.relay = {100, 100, 50, 50, 0};
        cases.push_back({"unreached_sensor", s});
    }
    return cases;
}

}  // namespace

TEST(RelayExperiment, EveryValueAndFigureAsAPlainRelayLoopReads) {
    for (const auto& c : RelayCases()) {
        SCOPED_TRACE(c.name);
        RelayExperiment experiment;
        const RelayRecord rec = experiment.Run(c.settings);
        const PlainRelayRun plain = PlainRelay(c.settings);
        ASSERT_TRUE(rec.Finished());
        EXPECT_FALSE(rec.Stopped());
        const int n = rec.Steps();
        // The whole course is compared before the figures, so a difference in the loop itself
        // shows up as a step number and not just as a wrong period.
        EXPECT_EQ(FirstDifference("y", rec.Y(n), plain.y), "");
        EXPECT_EQ(FirstDifference("u", rec.U(n), plain.u), "");
        const RelayMeasurement& m = rec.Measurement();
        EXPECT_EQ(m.settled, plain.settled);
        EXPECT_EQ(m.periods, plain.periods);
        EXPECT_EQ(m.settleTime.has_value(), plain.settled);
        if (m.settleTime) {
            EXPECT_TRUE(SameBits(*m.settleTime, plain.settleTime)) << Bits(*m.settleTime);
        }
        // An assertion, because the block below dereferences the optional values. Amplitude is
        // read under the same condition as period.
        ASSERT_EQ(m.period.has_value(), plain.periods > 0);
        if (m.period) {
            EXPECT_TRUE(SameBits(*m.period, plain.period)) << Bits(*m.period) << " vs " << Bits(plain.period);
            EXPECT_TRUE(SameBits(*m.amplitude, plain.amplitude)) << Bits(*m.amplitude) << " vs " << Bits(plain.amplitude);
        }
        // The cycle figures have their own condition: a run can have a period of y without a whole
        // cycle of u between two rises.
        ASSERT_EQ(m.gain.has_value(), plain.gain != 0);
        if (m.gain) {
            EXPECT_TRUE(SameBits(*m.highTime, plain.highTime)) << Bits(*m.highTime) << " vs " << Bits(plain.highTime);
            EXPECT_TRUE(SameBits(*m.lowTime, plain.lowTime)) << Bits(*m.lowTime) << " vs " << Bits(plain.lowTime);
            EXPECT_TRUE(SameBits(*m.gain, plain.gain)) << Bits(*m.gain) << " vs " << Bits(plain.gain);
        }
        // Through the lab's plant interface the body gives the same bits.
        RunInputs inputs;
        inputs.sensor = c.settings.sensor, inputs.seconds = c.settings.seconds;
        // This form of Run fills a record made beforehand from the settings and returns whether
        // the run got to its end.
        const RelayRecord viaPlant(c.settings);
        EXPECT_TRUE(experiment.Run(viaPlant, BodyPlant(inputs)));
        EXPECT_EQ(FirstDifference("y via the plant", viaPlant.Y(viaPlant.Steps()), plain.y), "");
        EXPECT_EQ(FirstDifference("u via the plant", viaPlant.U(viaPlant.Steps()), plain.u), "");
        EXPECT_EQ(viaPlant.Measurement().periods, plain.periods);
    }
}

// The cases reach what they claim: a steady end before the run's, periods
// measured, a load and a negative output that act.
TEST(RelayExperiment, CasesReachWhatTheyExercise) {
    const auto cases = RelayCases();
    RelayExperiment experiment;
    const RelayRecord settles = experiment.Run(cases[0].settings);
    EXPECT_TRUE(settles.Measurement().settled);
    // Fewer steps than the settings allow show that the steady state ended the run.
    EXPECT_LT(settles.Steps(), cases[0].settings.Steps());
    const RelayRecord loaded = experiment.Run(cases[1].settings);
    EXPECT_FALSE(loaded.Measurement().settled);
    EXPECT_EQ(loaded.Steps(), cases[1].settings.Steps());
    EXPECT_GE(loaded.Measurement().periods, 3);
    const auto u = loaded.U(loaded.Steps());
    // 60 - 70 = -10 is the relay's own low output. If the load of -20 were mixed into the record,
    // the minimum would be -30.
    EXPECT_EQ(*std::min_element(u.begin(), u.end()), -10);
    const RelayRecord unreached = experiment.Run(cases[2].settings);
    EXPECT_EQ(unreached.Measurement().periods, 0);
    EXPECT_FALSE(unreached.Measurement().amplitude);
    EXPECT_FALSE(unreached.Measurement().gain);
}

// Asks for a stop from inside the progress callback, then checks three things: where the run ends,
// that its record can't be used for another run, and that the experiment itself can.
TEST(RelayExperiment, ObserverAndStop) {
    struct Stopper : RelayObserver {
        RelayExperiment* experiment = nullptr;
        int calls = 0;
        void RelayProgress(const RelayRecord&) override {
            // The stop comes with the second report, which fixes the expected length at two
            // progress intervals.
            if (++calls == 2) experiment->RequestStop();
        }
    } stopper;
    RelayExperiment experiment;
    stopper.experiment = &experiment;
    RelayTestSettings s;
    s.seconds = 20;
    s.relay = {100, 167, 80, 80, 0};
    const RelayRecord rec(s);
    EXPECT_FALSE(experiment.Run(rec, &stopper));
    EXPECT_TRUE(rec.Stopped());
    EXPECT_EQ(rec.Steps(), 2 * kLoopProgressSteps);
    // The record already holds steps, and a second run into it is refused by an exception instead
    // of overwriting or extending them.
    EXPECT_THROW(experiment.Run(rec), std::invalid_argument);
    // The request is spent: the next run goes to its end.
    EXPECT_TRUE(experiment.Run(s).Record()->Completed());
}

// Each case starts from settings that pass the check and changes one of them, so the refusal can
// be put down to that change. The error must also name the expected setting, not merely be thrown.
TEST(RelayExperiment, RefusesSettingsOutsideTheirRange) {
    struct Bad {
        const char* name;
        void (*change)(RelayTestSettings&);
        RelaySetting setting;
    };
    // Outputs beyond the limits are blamed on the swing that causes them: 100 + 900.5 = 1000.5 on
    // Amplitude, 100 - 101 = -1 on Asymmetry. With umin at 2000 the outputs 150 and 50 are out of
    // range too, yet Limits must be reported, so the check of the limits has to come first.
    const Bad cases[] = {
        {"nan_setpoint", [](RelayTestSettings& s) { s.relay.setpoint = std::nan(""); }, RelaySetting::Setpoint},
        {"huge_bias", [](RelayTestSettings& s) { s.relay.bias = 2e12; }, RelaySetting::Bias},
        {"zero_amplitude", [](RelayTestSettings& s) { s.relay.high = 0; }, RelaySetting::Amplitude},
        {"negative_asymmetry", [](RelayTestSettings& s) { s.relay.low = -1; }, RelaySetting::Asymmetry},
        {"negative_hysteresis", [](RelayTestSettings& s) { s.relay.hysteresis = -0.1; }, RelaySetting::Hysteresis},
        {"above_umax", [](RelayTestSettings& s) { s.relay.high = 900.5; }, RelaySetting::Amplitude},
        {"below_umin", [](RelayTestSettings& s) { s.relay.low = 101; }, RelaySetting::Asymmetry},
        {"limits_crossed", [](RelayTestSettings& s) { s.umin = 2000; }, RelaySetting::Limits},
        {"sample_0", [](RelayTestSettings& s) { s.sampleSteps = 0; }, RelaySetting::SamplePeriod},
        {"sensor_outside", [](RelayTestSettings& s) { s.sensor.x = 12; }, RelaySetting::Sensor},
        {"time_0", [](RelayTestSettings& s) { s.seconds = 0; }, RelaySetting::Time},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        RelayTestSettings s;
        s.relay = {100, 100, 50, 50, 0};
        // Proves that the starting settings are valid; otherwise a case could pass for a reason
        // that has nothing to do with its change.
        EXPECT_NO_THROW(CheckRelaySettings(s));
        c.change(s);
        try {
            CheckRelaySettings(s);
            ADD_FAILURE() << "accepted";
        } catch (const RelaySettingError& e) {
            EXPECT_EQ(e.Setting(), c.setting) << e.Message();
        }
    }
    // Half the bias, inside the limits.
    EXPECT_EQ(DefaultRelayAmplitude(100, 0, 1000), 50);
    // Half of 900 would be 450, but just 100 is left up to the limit. In the next line half of 30
    // is 15 and the room down to 20 is 10, so the lower limit decides.
    EXPECT_EQ(DefaultRelayAmplitude(900, 0, 1000), 100);
    EXPECT_EQ(DefaultRelayAmplitude(30, 20, 1000), 10);
    // A bias on the upper limit leaves no room to swing. The result isn't a usable amplitude, and
    // CheckRelaySettings refuses a zero one.
    EXPECT_LE(DefaultRelayAmplitude(1000, 0, 1000), 0);
}

// --- The plant's ultimate point against a brute-force scan of P_m.

namespace {

// P_m written out, each term's rotation accumulated from the first.
std::complex<double> PlainPm(std::span<const double> p, double hs, double w) {
    // One sample period of delay as a rotation. z starts at turn, not at 1, so the first pulse
    // value is already delayed by one sample: a pulse response of a single 1 gives e^(-j w hs).
    const std::complex<double> turn = std::polar(1.0, -w * hs);
    std::complex<double> z = turn, sum = 0;
    // The loop variable pi is a value of the pulse response, not the constant. The term is added
    // before z is turned on for the next one.
    for (double pi : p) sum += pi * z, z *= turn;
    return sum;
}

// The first w where arg P_m, unwrapped along a logarithmic grid of 1000
// points a decade from 1e-4 rad/s, reaches -pi; bisected on the plain sum.
std::optional<UltimatePoint> BruteForceUltimate(const SampledPlant& plant) {
    const auto p = plant.Pulse();
    const double hs = plant.SamplePeriod();
    // The scan starts from the principal value of the phase, without unwrapping. This supposes
    // that the lag at 1e-4 rad/s is still less than half a turn.
    double phase = std::arg(PlainPm(p, hs, 1e-4)), prevW = 1e-4, prevArg = phase;
    for (int k = 1;; ++k) {
        // The last grid point is cut to the Nyquist frequency, so the scan covers the range up to
        // its end and the comparison that ends the loop is exact.
        const double w = std::min(1e-4 * std::pow(10.0, k / 1000.0), plant.Nyquist());
        const double a = std::arg(PlainPm(p, hs, w));
        // arg jumps by a full turn at -pi, and remainder takes that jump out: from -3.1 to 3.1 the
        // raw change is 6.2, the unwrapped one about -0.083. It holds while the phase moves by
        // less than half a turn between grid points.
        const double next = phase + std::remainder(a - prevArg, 2 * kPi);
        if (next <= -kPi) {
            // arg relative to the bracket's start, continuous inside it.
            const double base = phase, baseArg = prevArg;
            double lo = prevW, hi = w;
            // Keeps the phase above -pi at lo and at or below it at hi. The relative width ends
            // the loop near the resolution of a double, and the count of 200 ends it if the width
            // can't shrink that far.
            for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
                const double mid = (lo + hi) / 2;
                const double ph = base + std::remainder(std::arg(PlainPm(p, hs, mid)) - baseArg, 2 * kPi);
                (ph > -kPi ? lo : hi) = mid;
            }
            const double w180 = (lo + hi) / 2;
            return UltimatePoint{1 / std::abs(PlainPm(p, hs, w180)), 2 * kPi / w180, w180};
        }
        // Looked at after the crossing, so a phase that reaches -pi at the Nyquist frequency
        // itself still counts. The heated face is such a case.
        if (w == plant.Nyquist()) return std::nullopt;
        phase = next, prevArg = a, prevW = w;
    }
}

}  // namespace

TEST(PlantUltimatePoint, AgainstABruteForcePhaseScan) {
    struct Case {
        const char* name;
        SensorPosition sensor;
        int sampleSteps;
    };
    const Case cases[] = {
        {"default_sensor_hs_0.05", {5, 5, 5}, 5},
        {"default_sensor_hs_1", {5, 5, 5}, 100},
        {"near_face_hs_0.03", {3, 5, 5}, 3},
        {"heated_face_hs_0.1", {1, 5, 5}, 10},  // P_m = e^(-j w hs): -180 deg at pi / hs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampledPlant plant(PlantOf(c.sensor), c.sampleSteps);
        const auto got = PlantUltimatePoint(plant);
        const auto want = BruteForceUltimate(plant);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->gain, want->gain, 1e-9 * want->gain) << Bits(got->gain) << " vs " << Bits(want->gain);
        EXPECT_NEAR(got->period, want->period, 1e-9 * want->period) << Bits(got->period) << " vs " << Bits(want->period);
        EXPECT_NEAR(got->frequency, 2 * kPi / got->period, 1e-15 * got->frequency);
    }
    // At the heated face the magnitude is 1 at all frequencies, so the gain is 1. With hs = 0.1 s
    // the phase reaches -180 deg at pi / 0.1, a period of 0.2 s.
    const SampledPlant face(PlantOf({1, 5, 5}), 10);
    EXPECT_NEAR(PlantUltimatePoint(face)->gain, 1, 1e-12);
    EXPECT_NEAR(PlantUltimatePoint(face)->period, 0.2, 1e-12);
}

// With hysteresis the relay switches late, and the loop oscillates where
// P_m meets -1/N(a): at a phase of -180 deg + arcsin(eps / a). The
// describing function neglects the harmonics, so it holds to a degree or two
// on the body; the shift from the plain relay's frequency follows it closer.
TEST(RelayExperiment, HysteresisMovesTheOscillationAsTheDescribingFunctionSays) {
    const PlantResponse& response = PlantOf({5, 5, 5});
    const SampledPlant plant(response, 1);
    double plainPhase = 0;
    // Zero has to come first: that pass sets plainPhase, from which the later ones measure their
    // shift.
    for (const double eps : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(eps);
        RelayTestSettings s;
        s.relay.setpoint = 100;
        // The bias that holds the plant at the setpoint in steady state, so with equal swings the
        // oscillation is centred on it.
        s.relay.bias = 100 / response.FinalGain();
        s.relay.high = s.relay.low = s.relay.bias / 2;
        s.relay.hysteresis = eps;
        RelayExperiment experiment;
        const RelayRecord rec = experiment.Run(s);
        const RelayMeasurement& m = rec.Measurement();
        ASSERT_TRUE(m.settled);
        const double a = *m.amplitude, w = 2 * kPi / *m.period;
        const PlantPoint at = plant.At(w);
        const double phase = plant.UnwrappedPhase(at) * 180 / kPi;
        // With eps = 1 and an amplitude of 5, for example, arcsin(0.2) is 11.5 deg and the
        // predicted phase -168.5 deg.
        const double predicted = -180 + std::asin(eps / a) * 180 / kPi;
        EXPECT_NEAR(phase, predicted, 2.5);
        if (eps == 0) {
            plainPhase = phase;
        } else {
            // predicted + 180 is the shift that hysteresis should cause, and the measured one may
            // miss it by a tenth. The describing function's own error largely cancels in the
            // difference, which allows a tighter bound than the 2.5 deg above.
            EXPECT_NEAR(phase - plainPhase, predicted + 180, 0.1 * (predicted + 180));
        }
        // P_m at that frequency near -1/N(a), the point the test found.
        const auto point = *RelayNyquistPoint(a, s.relay.high, eps);
        EXPECT_LT(std::abs(at.p - point) / std::abs(point), 0.06);
        EXPECT_NEAR(std::arg(point) * 180 / kPi, predicted, 1e-9);
        // And the relay's error against the plant's exact ultimate point is
        // what the analysis reports.
        const RelayAnalysis analysis = AnalyzeRelayTest(m, s.relay, &plant);
        const UltimatePoint exact = *PlantUltimatePoint(plant);
        EXPECT_DOUBLE_EQ(*analysis.gainErrorPercent, (*analysis.ultimateGain - exact.gain) / exact.gain * 100);
        EXPECT_DOUBLE_EQ(*analysis.periodErrorPercent, (*m.period - exact.period) / exact.period * 100);
        EXPECT_FALSE(analysis.model);  // symmetric
    }
}

// --- The model of an asymmetric test, on a plant that is such a model.

TEST(RelayModel, RecoversAFirstOrderPlusDelayPlant) {
    struct Case {
        const char* name;
        FopdtModel plant;
        RelaySettings relay;
    };
    // The swings differ in all three, as the model needs. In the first and third, gain times bias
    // is the setpoint (0.5 * 100 = 50, 1.5 * 20 = 30); in the second it is 45 against 50, so the
    // oscillation isn't centred on the bias.
    const Case cases[] = {
        {"plain_relay", {0.5, 2, 10}, {50, 100, 50, 30, 0}},
        {"hysteresis_and_off_bias", {0.5, 2, 10}, {50, 90, 60, 25, 0.5}},
        {"short_delay_low_stronger", {1.5, 0.5, 8}, {30, 20, 10, 15, 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plant exactly sampled at 1 ms, the relay sampled with it.
        const double h = 0.001, a = std::exp(-h / c.plant.timeConstant);
        // Rounds instead of cutting off, as the quotient can come out just below a whole number. A
        // delay of 2 s makes 2000 samples.
        const std::size_t q = std::size_t(std::lround(c.plant.delay / h));
        RelayController relay(c.relay);
        RelayMeter meter(c.relay.setpoint, c.relay.bias + c.relay.high);
        std::vector<double> us;
        double y = 0;
        bool settled = false;
        // The bound of 400 s keeps a loop that doesn't settle from running on; the assertion after
        // it then fails.
        for (std::size_t i = 0; i < 400000 && !settled; ++i) {
            const double u = relay.Sample(y);
            settled = meter.Add(double(i) * h, y, u);
            us.push_back(u);
            // u has just been appended, so size - 1 - q is the output from q samples ago. Until
            // that many exist the delayed input is 0, as for a plant at rest.
            y = a * y + c.plant.gain * (1 - a) * (us.size() > q ? us[us.size() - 1 - q] : 0);
        }
        ASSERT_TRUE(settled);
        const auto model = RelayModel(meter.Result(), c.relay);
        ASSERT_TRUE(model);
        EXPECT_NEAR(model->gain, c.plant.gain, 2e-3 * c.plant.gain);
        EXPECT_NEAR(model->delay, c.plant.delay, 0.01 * c.plant.delay);
        EXPECT_NEAR(model->timeConstant, c.plant.timeConstant, 0.01 * c.plant.timeConstant);
        // A symmetric relay gives none.
        RelaySettings symmetric = c.relay;
        // The measurement stays the same and just the settings change, so the refusal must come
        // from comparing the two swings.
        symmetric.low = symmetric.high;
        EXPECT_FALSE(RelayModel(meter.Result(), symmetric));
    }
}

// On another plant of the lab, a first-order-plus-delay model given by its
// step response: the asymmetric test recovers it, and AMIGO tunes on it.
TEST(RelayModel, OnAFirstOrderPlusDelayPlantOfTheLab) {
    const FopdtModel truth{0.8, 3, 20};
    const StepResponsePlant plant = FopdtPlant(truth);
    RelayTestSettings s;
    s.seconds = 300, s.sampleSteps = 2;
    s.relay = {40, 50, 30, 15, 0.1};  // A = 0.8 * 80 - 40 = 24, B = 40 - 0.8 * 35 = 12
    RelayExperiment experiment;
    const RelayRecord rec(s);
    ASSERT_TRUE(experiment.Run(rec, plant));
    const RelayMeasurement& m = rec.Measurement();
    ASSERT_TRUE(m.settled);
    EXPECT_LT(rec.Steps(), s.Steps());
    const PlantOutcome response = plant.StepResponse();
    ASSERT_TRUE(response.response);
    // The comparison plant must use the relay's own sample period, because the ultimate point
    // depends on the delay that sampling adds.
    const SampledPlant sampled(*response.response, s.sampleSteps);
    const RelayAnalysis a = AnalyzeRelayTest(m, s.relay, &sampled);
    ASSERT_TRUE(a.model && a.plant && a.gainErrorPercent);
    EXPECT_NEAR(a.model->gain, truth.gain, 2e-3 * truth.gain);
    EXPECT_NEAR(a.model->delay, truth.delay, 0.02 * truth.delay);
    EXPECT_NEAR(a.model->timeConstant, truth.timeConstant, 0.02 * truth.timeConstant);
    const auto amigo = RelayRuleRows(a, ControllerType::PI, kDefaultDerivativeFilter, &sampled);
    // The list has a row for each of three rules, and the AMIGO row is the last. The size is
    // asserted first because the next line indexes it.
    ASSERT_EQ(amigo.size(), 3u);
    EXPECT_TRUE(amigo[2].gains && amigo[2].plantMargins && amigo[2].modelMargins);
}

// --- The rules from the ultimate point, by their table.

TEST(UltimateRules, ByTheirTable) {
    struct Row {
        UltimateRule rule;
        ControllerType type;
        std::optional<PidGains> want;  // Ku = 32, Tu = 24 s
    };
    // For Ziegler-Nichols, PI is 0.45 * 32 = 14.4 with 24 / 1.2 = 20 s, and PID 0.6 * 32 = 19.2
    // with 12 s and 3 s. For Tyreus-Luyben, PI is 32 / 3.2 = 10 with 2.2 * 24 = 52.8 s, and PID 32
    // / 2.2 with 24 / 6.3 s of derivative. It has no P controller, hence the empty entry.
    const Row rows[] = {
        {UltimateRule::ZieglerNichols, ControllerType::P, PidGains{16, kNoIntegral, 0}},
        {UltimateRule::ZieglerNichols, ControllerType::PI, PidGains{14.4, 20, 0}},
        {UltimateRule::ZieglerNichols, ControllerType::PID, PidGains{19.2, 12, 3}},
        {UltimateRule::TyreusLuyben, ControllerType::P, std::nullopt},
        {UltimateRule::TyreusLuyben, ControllerType::PI, PidGains{10, 52.8, 0}},
        {UltimateRule::TyreusLuyben, ControllerType::PID, PidGains{14.545454545454545, 52.8, 3.8095238095238093}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.rule == UltimateRule::ZieglerNichols ? "zn " : "tl ") + ControllerName(row.type));
        const auto got = TuneFromUltimate(row.rule, row.type, 32, 24);
        ASSERT_EQ(got.has_value(), row.want.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->kc, row.want->kc, 1e-14 * row.want->kc);
        EXPECT_NEAR(got->td, row.want->td, 1e-14 * row.want->td);
        // Without integral action ti is infinite. The difference of two infinities is NaN, so this
        // case is compared for equality.
        if (std::isinf(row.want->ti))
            EXPECT_EQ(got->ti, kNoIntegral);
        else
            EXPECT_NEAR(got->ti, row.want->ti, 1e-14 * row.want->ti);
        EXPECT_EQ(got->Type(), row.type);
    }
    // A gain of zero or a period that isn't a number gives no controller, instead of gains that
    // are zero or NaN.
    EXPECT_FALSE(TuneFromUltimate(UltimateRule::ZieglerNichols, ControllerType::PI, 0, 24));
    EXPECT_FALSE(TuneFromUltimate(UltimateRule::ZieglerNichols, ControllerType::PI, 32, std::nan("")));
    // The describing function: Ku = 4 d / (pi sqrt(a^2 - eps^2)).
    EXPECT_NEAR(*RelayUltimateGain(5, 10, 3), 40 / (kPi * 4), 1e-14);
    // An amplitude equal to the hysteresis makes the root zero, so there is no finite gain. In the
    // line above the root is sqrt(25 - 9) = 4.
    EXPECT_FALSE(RelayUltimateGain(3, 10, 3));
    // Without hysteresis the point lies on the negative real axis, here at -5 pi / 40, about
    // -0.39.
    EXPECT_NEAR(RelayNyquistPoint(5, 10, 0)->real(), -1 / *RelayUltimateGain(5, 10, 0), 1e-15);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/closed_loop.h"
#include "control/plant_margins.h"
#include "control/tuning_rules.h"
#include "numeric_print.h"
#include "plant/body_plant.h"
#include "plant/step_response_plant.h"
#include "model/temperature_grid.h"
#include "run/headless_run.h"
#include "text/temperature_text.h"

using namespace thermoreg;

namespace {

// A relay around r with a band: another sampled controller than the PID.
class Relay final : public SampledController {
public:
    Relay(double r, double bias, double d, double band) : r_(r), bias_(bias), d_(d), band_(band), u_(bias + d) {}
    double Sample(double y) override {
        const double e = r_ - y;
        if (e > band_) u_ = bias_ + d_;
        if (e < -band_) u_ = bias_ - d_;
        return u_;
    }

private:
    double r_, bias_, d_, band_, u_;
};

}  // namespace

TEST(BodyPlant, DescribesAndRespondsAsTheGrid) {
    const BodyPlant body(RunInputs{200, {5, 5, 5}, 500, {}});
    EXPECT_EQ(body.Description(), "200 град., X=5 R=5 F=5, 500 с");
    EXPECT_EQ(BodyPlant(RunInputs{-50, {2, 3, 4}, 10, {}}).Description(), "-50 град., X=2 R=3 F=4, 10 с");
    const PlantOutcome outcome = body.StepResponse();
    ASSERT_TRUE(outcome.response) << outcome.reason;
    const PlantResponse& s = *outcome.response;
    EXPECT_EQ(s.FixedPointStep(), 155'928);
    char text[kTemperatureTextMax];
    EXPECT_EQ(std::string(text, FormatTemperature(s.FinalGain(), ".", text)), "0.598250637979267");

    // The fitted model: the open-loop run's, given or run by the plant.
    const auto open = RunHeadless(RunInputs{}, RecordKeeps{.field = false});
    const auto model = FitFopdt(open->Times(), open->Values(), 200);
    ASSERT_TRUE(model);
    for (const auto& fitted : {body.FittedModel(), BodyPlant(RunInputs{}, open).FittedModel()}) {
        ASSERT_TRUE(fitted);
        EXPECT_TRUE(SameBits(fitted->gain, model->gain) && SameBits(fitted->delay, model->delay) &&
                    SameBits(fitted->timeConstant, model->timeConstant));
    }
    std::atomic<bool> stop{true};
    EXPECT_EQ(body.StepResponse(&stop).reason, "прервано");
    EXPECT_EQ(BodyPlant(RunInputs{0, {5, 5, 5}, 500, {}}).StepResponse().reason, "входная температура 0");
    // A run of other inputs is no open loop of this plant.
    EXPECT_THROW(BodyPlant(RunInputs{100, {5, 5, 5}, 500, {}}, open), std::invalid_argument);
    EXPECT_THROW(BodyPlant(RunInputs{200, {12, 5, 5}, 500, {}}), ERangeError);
}

TEST(BodyPlant, LoopIsTheGridLoopAndKeepsItsSensor) {
    LoopSettings s;
    s.gains = {5, 50, 0};
    s.seconds = 20;
    s.sampleSteps = 3;
    s.umax = 400;
    s.disturbance = -30;
    const FopdtModel model{0.6, 10, 300};
    ClosedLoopRun direct, through;
    const LoopRecord a(s, model), b(s, model);
    ASSERT_TRUE(direct.Run(a));
    ASSERT_TRUE(BodyPlant(RunInputs{200, s.sensor, 20, {}}).RunLoop(through, b));
    const int n = a.Steps();
    ASSERT_EQ(b.Steps(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(SameBits(a.Y(n)[i], b.Y(n)[i]) && SameBits(a.U(n)[i], b.U(n)[i]) &&
                    SameBits(a.YModel(n)[i], b.YModel(n)[i]))
            << i;
    }

    // A relay in the PID's place: the loop written out on the grid itself.
    ClosedLoopRun relayRun;
    const LoopRecord relayed(s, std::nullopt);
    Relay relay(10, 150, 100, 0.5), again(10, 150, 100, 0.5);
    ASSERT_TRUE(BodyPlant(RunInputs{200, s.sensor, 20, {}}).RunLoop(relayRun, relayed, relay));
    auto grid = std::make_unique<ThermalModel>();
    grid->Reset();
    double y = 0, u = 0;
    int switches = 0;
    for (int k = 0; k < n; ++k) {
        if (k % s.sampleSteps == 0) {
            const double before = u;
            u = again.Sample(y);
            switches += k > 0 && u != before;
        }
        grid->TimeStep(u + (StepTime(k) >= s.LoadTime() ? s.disturbance : 0));
        y = grid->Cell(s.sensor.x - 1, s.sensor.r - 1, s.sensor.f - 1);
        ASSERT_TRUE(SameBits(relayed.Y(n)[std::size_t(k)], y) && SameBits(relayed.U(n)[std::size_t(k)], u))
            << "step " << k + 1 << ": " << Bits(relayed.Y(n)[std::size_t(k)]) << " vs " << Bits(y);
    }
    EXPECT_GT(switches, 0);

    LoopSettings other = s;
    other.sensor = {2, 5, 5};
    EXPECT_THROW(BodyPlant(RunInputs{}).RunLoop(through, LoopRecord(other, std::nullopt)), std::invalid_argument);
}

namespace {

struct Loop {
    std::vector<double> y, u;
};

// The loop by superposition as its definition reads: every face kept, the
// sensor after step n the sum over all earlier steps i of the face's change
// at i times s_(n - i + 1), s past J its last value.
Loop Superposed(const std::vector<double>& s, const LoopSettings& set, SampledController& controller) {
    const int steps = set.Steps(), m = set.sampleSteps, J = int(s.size()) - 1;
    std::vector<double> face(std::size_t(steps) + 1, 0.0);
    Loop out;
    double y = 0, u = 0;
    for (int n = 1; n <= steps; ++n) {
        if ((n - 1) % m == 0) u = controller.Sample(y);
        face[std::size_t(n)] = u + (StepTime(n - 1) >= set.LoadTime() ? set.disturbance : 0);
        y = 0;
        for (int i = 1; i <= n; ++i) y += (face[std::size_t(i)] - face[std::size_t(i - 1)]) * s[std::size_t(std::min(n - i + 1, J))];
        out.y.push_back(y);
        out.u.push_back(u);
    }
    return out;
}

}  // namespace

TEST(StepResponsePlant, LoopIsTheSuperpositionWrittenOut) {
    struct Case {
        const char* name;
        std::vector<double> step;  // s_1..s_J
        int sampleSteps;
        double umax, disturbance;
        bool relay;
    };
    const std::vector<double> slow = [] {
        std::vector<double> s;
        for (int j = 1; j <= 700; ++j) s.push_back(0.8 * (1 - std::exp(-std::max(0.0, j - 20.0) / 150.0)));
        return s;
    }();
    const Case cases[] = {
        {"pure gain, J = 1", {0.5}, 1, 1000, 0, false},
        {"short, J below the run, m = 3, load", {0, 0.1, 0.4, 0.7, 0.9}, 3, 1000, 20, false},
        {"slow, J beyond the run's samples, at the limit", slow, 7, 130, -15, false},
        {"slow, m = 1, relay", slow, 1, 1000, 5, true},
        {"inverse response", {-0.2, -0.1, 0.3, 0.6, 0.8, 0.9}, 2, 1000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopSettings set;
        set.gains = {1.5, 2, 0};
        set.seconds = 6;
        set.sampleSteps = c.sampleSteps;
        set.umax = c.umax;
        set.disturbance = c.disturbance;
        const StepResponsePlant plant(c.step, "тест");
        std::vector<double> s{0};
        s.insert(s.end(), c.step.begin(), c.step.end());
        ClosedLoopRun run;
        const LoopRecord rec(set, std::nullopt);
        Loop expected;
        if (c.relay) {
            Relay relay(100, 80, 60, 0.5), again(100, 80, 60, 0.5);
            ASSERT_TRUE(plant.RunLoop(run, rec, relay));
            expected = Superposed(s, set, again);
        } else {
            PidRegulator regulator(set.Regulator());
            ASSERT_TRUE(plant.RunLoop(run, rec));
            expected = Superposed(s, set, regulator);
        }
        const int n = rec.Steps();
        ASSERT_EQ(n, set.Steps());
        bool limited = false;
        for (int i = 0; i < n; ++i) {
            const double y = rec.Y(n)[std::size_t(i)], want = expected.y[std::size_t(i)];
            ASSERT_NEAR(y, want, 1e-12 * set.setpoint) << "step " << i + 1 << ": " << Bits(y) << " vs " << Bits(want);
            ASSERT_NEAR(rec.U(n)[std::size_t(i)], expected.u[std::size_t(i)], 1e-9) << i;
            limited = limited || rec.U(n)[std::size_t(i)] == c.umax;
        }
        // Each case reaches what it is there for.
        if (c.umax < 1000) {
            EXPECT_TRUE(limited);
        }
    }
}

// The generic loop on the body's own response against the grid's loop: the
// same loop but for the arithmetic (limits, load and a sample period of
// several steps included). A loop of N steps reads s_1..s_N alone, so the
// response up to the run's end, s_j = (sensor after step j) / 200 as
// ComputePlantResponse makes it, is all it needs: no run to the fixed point.
TEST(StepResponsePlant, BodyResponseRunsTheGridLoop) {
    LoopSettings s;
    const FopdtModel model{0.598199504802985, 5.99619676098465, 48.9601570357669};  // the default plant's fit
    s.gains = *Tune(TuningRule::Simc, ControllerType::PI, model);
    s.seconds = 100;
    s.sampleSteps = 5;
    s.umax = 300;
    s.disturbance = -40;
    s.disturbanceTime = 60;
    ClosedLoopRun run;
    const LoopRecord grid(s, model), superposed(s, model);
    ASSERT_TRUE(BodyPlant(RunInputs{}).RunLoop(run, grid));
    const auto open = RunHeadless(RunInputs{200, s.sensor, s.seconds, {}}, RecordKeeps{.field = false});
    const auto sensor = open->Values();
    const StepResponsePlant plant(std::make_shared<const PlantResponse>(200, std::vector<double>(sensor.begin(), sensor.end())),
                                  "тело");
    ASSERT_TRUE(plant.RunLoop(run, superposed));
    const int n = grid.Steps();
    double worst = 0;
    bool limited = false;
    for (int i = 0; i < n; ++i) {
        const double a = grid.Y(n)[std::size_t(i)], b = superposed.Y(n)[std::size_t(i)];
        ASSERT_NEAR(a, b, 1e-12 * s.setpoint) << "step " << i + 1 << ": " << Bits(a) << " vs " << Bits(b);
        worst = std::max(worst, std::abs(a - b));
        limited = limited || grid.U(n)[std::size_t(i)] == s.umax;
        // The predicted loop is no part of the plant: the same bits.
        ASSERT_TRUE(SameBits(grid.YModel(n)[std::size_t(i)], superposed.YModel(n)[std::size_t(i)]));
    }
    EXPECT_TRUE(limited);
    EXPECT_GT(grid.Y(n)[std::size_t(n - 1)], 50.0);  // the loop got somewhere
    RecordProperty("worst_difference", Bits(worst));
}

TEST(StepResponsePlant, ResponseAsGiven) {
    const StepResponsePlant plant(std::vector<double>{0, 0.25, 0.5, 0.5, 0.5}, "трое");
    const PlantOutcome out = plant.StepResponse();
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->FixedPointStep(), 3);  // the repeated tail dropped
    EXPECT_EQ(out.response->FinalGain(), 0.5);
    EXPECT_EQ(plant.Description(), "трое");
    // Sampled at 0.02 s: p = s_2 - s_0, s_4 - s_2 (s_4 = s_J).
    const SampledPlant sampled(*out.response, 2);
    ASSERT_EQ(sampled.Pulse().size(), 2u);
    EXPECT_EQ(sampled.Pulse()[0], 0.25);
    EXPECT_EQ(sampled.Pulse()[1], 0.25);

    EXPECT_EQ(StepResponsePlant(std::vector<double>{0, 0, 0}, "нуль").StepResponse().reason, "отклик объекта равен нулю");
    EXPECT_EQ(StepResponsePlant(std::vector<double>{}, "пусто").StepResponse().reason, "отклик объекта равен нулю");
    EXPECT_THROW(StepResponsePlant(std::vector<double>{0.1, std::nan(""), 0.3}, "x"), ERangeError);
    EXPECT_THROW(StepResponsePlant(std::vector<double>{0.1, INFINITY}, "x"), ERangeError);
    // A given model is the plant's; without one it is fitted on the response.
    const FopdtModel given{2, 3, 4};
    EXPECT_EQ(StepResponsePlant(std::vector<double>{1}, "x", given).FittedModel()->timeConstant, 4);
    // The two-point fit of a first-order response gives its model back, to
    // its crossing times' step of 0.01 s (tau = 1.5 (t63 - t28), theta =
    // t63 - tau: a few hundredths).
    const StepResponsePlant first = FopdtPlant({0.6, 2.5, 40});
    const auto exact = first.Response()->Step();
    const auto fitted = StepResponsePlant(std::vector<double>(exact.begin() + 1, exact.end()), "x").FittedModel();
    ASSERT_TRUE(fitted);
    EXPECT_NEAR(fitted->gain, 0.6, 1e-12);
    EXPECT_NEAR(fitted->delay, 2.5, 0.05);
    EXPECT_NEAR(fitted->timeConstant, 40, 0.03);
}

TEST(FopdtPlant, StepResponseAndLoopAsTheModelPredicts) {
    const FopdtModel model{0.6, 2.5, 40};
    const StepResponsePlant plant = FopdtPlant(model);
    EXPECT_EQ(plant.Description(), "модель: K = 0.6, θ = 2.5 с, τ = 40 с");
    const auto s = plant.Response()->Step();
    EXPECT_EQ(s[250], 0);
    EXPECT_NEAR(s[251], 0.6 * (1 - std::exp(-0.01 / 40)), 1e-12 * s[251]);
    EXPECT_NEAR(s[250 + 4000], 0.6 * (1 - std::exp(-1.0)), 1e-15);
    EXPECT_EQ(s.back(), 0.6);
    EXPECT_NEAR(double(s.size() - 1), 250 + 37.4 * 4000, 400);  // about theta + 37.4 tau
    EXPECT_EQ(plant.FittedModel()->delay, 2.5);

    // Its loop is the loop closed_loop.h predicts on the same model.
    LoopSettings set;
    set.gains = {20, 30, 0};
    set.seconds = 200;
    set.sampleSteps = 10;
    set.umax = 250;
    set.disturbance = 10;
    ClosedLoopRun run;
    const LoopRecord rec(set, model);
    ASSERT_TRUE(plant.RunLoop(run, rec));
    const int n = rec.Steps();
    bool limited = false;
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(rec.Y(n)[std::size_t(i)], rec.YModel(n)[std::size_t(i)], 1e-10 * set.setpoint) << i;
        limited = limited || rec.U(n)[std::size_t(i)] == set.umax;
    }
    EXPECT_TRUE(limited);

    const StepResponsePlant delay = FopdtPlant({2, 0.03, 0});
    EXPECT_EQ(std::vector<double>(delay.Response()->Step().begin(), delay.Response()->Step().end()),
              (std::vector<double>{0, 0, 0, 0, 2}));
}

TEST(FopdtPlant, RefusesModelsItCannotRespondAs) {
    const FopdtModel bad[] = {
        {0, 1, 1}, {std::nan(""), 1, 1}, {1, -1, 1}, {1, INFINITY, 1}, {1, 1, -1}, {1, 1, std::nan("")},
        {1, 0, 1e4},   // settles after some 37e6 steps
        {1, 2e5, 1},   // a delay past the response's length
    };
    for (const FopdtModel& m : bad) {
        EXPECT_THROW(FopdtPlant(m), ERangeError) << m.gain << " " << m.delay << " " << m.timeConstant;
    }
}

TEST(PlantSetpointWeight, IsTheGridsOnTheBody) {
    LoopSettings s;
    s.gains = {8, 40, 0};
    s.seconds = 60;
    s.sampleSteps = 10;
    ClosedLoopRun run;
    const auto grid = LoopSetpointWeight(s, run);
    const auto plant = PlantSetpointWeight(BodyPlant(RunInputs{200, s.sensor, 60, {}}), s, run);
    ASSERT_TRUE(grid && plant);
    EXPECT_EQ(grid->weight, plant->weight);
    EXPECT_EQ(grid->runs, plant->runs);
    EXPECT_LT(grid->weight, 1);  // the case has an overshoot to hold
}

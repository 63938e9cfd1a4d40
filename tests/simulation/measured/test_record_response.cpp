// A record's own step response: which records have one, its values against
// the interpolation written out, and on the body's step test its sampled
// margins against the body's exact plant.
#include <gtest/gtest.h>

#include <cmath>

#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "control/tuning_rules.h"
#include "measured/record_response.h"
#include "numeric_print.h"
#include "plant/step_response_plant.h"
#include "record/step_test_log.h"
#include "run/headless_run.h"

using namespace thermoreg;

namespace {

// Every 0.5 s to `last`: u = 0 before 10 s and 10 from it on, y from 20 to
// 25 with tau = 8 s; `secondStep` adds a return to 0 at 150 s.
MeasuredRecord Lag(double last = 200, bool secondStep = false) {
    MeasuredRecord r;
    for (double t = 0; t <= last; t += 0.5) {
        r.time.push_back(t);
        r.input.push_back(t >= 10 && !(secondStep && t >= 150) ? 10 : 0);
        r.output.push_back(20 + (t > 10 ? 5 * (1 - std::exp(-(t - 10) / 8)) : 0));
    }
    return r;
}

TEST(RecordResponse, IsTheOutputInterpolatedAfterTheStep) {
    const auto r = SingleStepResponse(Lag());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->step.size(), 19000u);
    EXPECT_EQ(r->stepTime, 10);
    EXPECT_EQ(r->y0, 20);
    EXPECT_EQ(r->u1 - r->u0, 10);
    const auto s = [](double t) { return 0.5 * (1 - std::exp(-t / 8)); };
    EXPECT_NEAR(r->step[50 - 1], s(0.5), 1e-15) << Bits(r->step[49]);
    EXPECT_NEAR(r->step[75 - 1], (s(0.5) + s(1.0)) / 2, 1e-15);
    EXPECT_NEAR(r->step[1 - 1], s(0.5) / 50, 1e-15);
    EXPECT_NEAR(r->step.back(), s(190), 1e-15);
}

TEST(RecordResponse, OnlyARecordWithOneStepFromRestToASettledEndHasOne) {
    EXPECT_FALSE(SingleStepResponse(Lag(200, true)));  // two steps
    EXPECT_FALSE(SingleStepResponse(Lag(30)));          // still rising at its end
    MeasuredRecord atStart = Lag();
    atStart.input[0] = 10;  // the step before the second sample: no rest seen
    atStart.input[1] = 0;
    EXPECT_FALSE(SingleStepResponse(atStart));
    EXPECT_FALSE(SingleStepResponse(Lag(), 18999));     // longer than allowed
    EXPECT_TRUE(SingleStepResponse(Lag(), 19000));
}

// The program's own check: the body's step test, its response as a plant,
// gives the margins of the body's exact plant for the same gains. A clean
// logger at 0.1 s with a heater board's 0.01 resolution agrees within 1 %;
// one at 1 s with noise 0.05 (0.04 % of the output's change) within 3 % in
// Ms and the phase margin, the gain margin (where |P| is small, near the
// phase crossover) within 10 %: the raw response carries the noise into P_m.
TEST(RecordResponse, TheBodysStepTestGivesTheBodysPlantMargins) {
    RunInputs inputs;
    inputs.seconds = 1000;
    const auto run = RunHeadless(inputs, RecordKeeps{true, true});
    const PlantOutcome exact = ComputePlantResponse(inputs.inputTemperature, inputs.sensor, run.get());
    ASSERT_TRUE(exact.response);
    const FopdtModel model{0.598199504802985, 5.99619676098465, 48.9601570357669};
    const struct {
        const char* name;
        int sampleSteps;
        double noise, gainMarginTolerance, tolerance;
    } cases[] = {{"clean_0.1s", 10, 0, 0.01, 0.01}, {"noisy_1s", 100, 0.05, 0.1, 0.03}};
    for (const auto& c : cases) {
        StepTestSettings settings;
        settings.sampleSteps = c.sampleSteps;
        settings.stepSteps = 500;
        settings.noise = c.noise, settings.quantum = 0.01;
        MeasuredRecord record;
        for (const StepTestSample& s : LogStepTest(run->Values(0), inputs.inputTemperature, settings)) {
            record.time.push_back(s.time);
            record.input.push_back(s.input);
            record.output.push_back(s.output);
        }
        const auto measured = SingleStepResponse(record);
        ASSERT_TRUE(measured) << c.name;
        const StepResponsePlant plant(measured->step, "запись");
        for (const int m : {10, 100}) {
            const SampledPlant fromRecord(*plant.Response(), m), fromBody(*exact.response, m);
            for (const TuningRule rule : {TuningRule::Simc, TuningRule::Amigo}) {
                SCOPED_TRACE(std::string(c.name) + " hs " + std::to_string(m) + " rule " + std::to_string(int(rule)));
                const auto gains = Tune(rule, ControllerType::PI, model);
                ASSERT_TRUE(gains);
                const auto a = ComputePlantMargins(fromRecord, *gains), b = ComputePlantMargins(fromBody, *gains);
                ASSERT_TRUE(a && b);
                EXPECT_NEAR(a->gainMargin, b->gainMargin, c.gainMarginTolerance * b->gainMargin);
                EXPECT_NEAR(*a->phaseMarginDegrees, *b->phaseMarginDegrees, c.tolerance * *b->phaseMarginDegrees);
                EXPECT_NEAR(a->ms, b->ms, c.tolerance * b->ms);
            }
        }
    }
}

}  // namespace

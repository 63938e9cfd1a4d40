// thermoreg-run --tune and --loop, held against the core they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>
#include <cmath>
#include <numbers>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/closed_loop.h"
#include "loop_commands.h"
#include "control/loop_csv.h"
#include "control/loop_figures.h"
#include "control/loop_margins.h"
#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "run_binary.h"
#include "split_lines.h"
#include "text/temperature_text.h"
#include "control/tuning_rules.h"

using namespace thermoreg;

namespace {

// The open-loop model of a run, as the runner fits it.
std::optional<FopdtModel> Fitted(SensorPosition sensor, int seconds, std::int32_t input = 200) {
    // Steps a fresh grid under a constant input and records the sensor's cell after each step, so
    // the first sample belongs to StepTime(1) and not to time zero. The fit depends on the length
    // of the run: a test must pass the same seconds as the runner's --time, or the two models
    // differ. Empty when no model can be fitted.
    ThermalModel grid;
    std::vector<double> times, values;
    for (int n = 1; n <= seconds * kStepsPerSecond; ++n) {
        grid.TimeStep(input);
        times.push_back(StepTime(n));
        // Sensor positions count from one and grid cells from zero, so {5, 5, 5} reads Cell(4, 4,
        // 4).
        values.push_back(grid.Cell(sensor.x - 1, sensor.r - 1, sensor.f - 1));
    }
    return FitFopdt(times, values, input);
}

// The plant's own sampled response, as the runner makes it (from zero here:
// the same bits as its open-loop run continued).
// Each sensor's response is made once for the whole suite.
std::optional<SampledPlant> Plant(SensorPosition sensor, int sampleSteps = 1) {
    // The sample period is left out of the key, because the stored response is at the grid's step
    // and SampledPlant resamples it on each call. The static map also keeps the response alive for
    // as long as the tests run.
    static std::map<std::tuple<int, int, int>, std::shared_ptr<const PlantResponse>> made;
    auto& response = made[{sensor.x, sensor.r, sensor.f}];
    // A sensor without a response leaves a null entry, so it is computed again on the next call
    // and again yields nullopt.
    if (!response) response = ComputePlantResponse(200, sensor).response;
    if (!response) return std::nullopt;
    return SampledPlant(*response, sampleSteps);
}

// P_m written out term by term.
Complex PlainPlantAt(const SampledPlant& plant, double w) {
    Complex sum = 0;
    const auto p = plant.Pulse();
    // Coefficient i acts i + 1 samples after the input, hence a turn of -w * hs * (i + 1). With hs
    // = 0.5 and w = 2 the second coefficient is turned by -2 rad. The direct sum is slow, but it
    // is independent of the way the core evaluates the response.
    for (std::size_t i = 0; i < p.size(); ++i) sum += p[i] * std::polar(1.0, -w * plant.SamplePeriod() * double(i + 1));
    return sum;
}

// Builds one expected row of the --tune table: rule, controller, three gains, four margins on the
// model, four on the plant, then the setpoint weight. A value that does not exist prints as n/a,
// so without gains the row holds eleven n/a and the final 1.
std::string TuneLine(TuningRule rule, ControllerType type, const std::optional<FopdtModel>& model,
                     const std::optional<SampledPlant>& plant) {
    // Gains may be missing for two reasons: there is no model, or the rule has no answer for this
    // one, as SIMC without a delay. The margins below hang on g, so *model is dereferenced only
    // when it exists.
    const auto g = model ? Tune(rule, type, *model) : std::nullopt;
    const auto m = g ? ComputeMargins(*g, *model) : std::nullopt;
    const auto pm = g && plant ? ComputePlantMargins(*plant, *g) : std::nullopt;
    std::string line = std::string(RuleName(rule)) + " " + ControllerName(type);
    // The order here is the column order of the table. Phase and delay margins are optional by
    // themselves, so they can be n/a in a row whose gain margin is a number; the others are
    // wrapped to share one list type.
    for (const auto& v : {g ? std::optional(g->kc) : std::nullopt, g ? std::optional(g->ti) : std::nullopt,
                          g ? std::optional(g->td) : std::nullopt, m ? std::optional(m->gainMargin) : std::nullopt,
                          m ? m->phaseMarginDegrees : std::nullopt, m ? m->delayMargin : std::nullopt,
                          m ? std::optional(m->ms) : std::nullopt, pm ? std::optional(pm->gainMargin) : std::nullopt,
                          pm ? pm->phaseMarginDegrees : std::nullopt, pm ? pm->delayMargin : std::nullopt,
                          pm ? std::optional(pm->ms) : std::nullopt})
        line += " " + LoopNumber(v);
    // The classic rules do not compute a setpoint weight, so their last column is a fixed 1; only
    // the migo row carries a computed one.
    return line + " 1";
}

// What --tune says on stderr: why each rule is n/a, and what holds migo's
// gains beside its limit.
std::string TuneNotes(ControllerType type, const std::optional<FopdtModel>& model,
                      const std::optional<SampledPlant>& plant) {
    std::string notes;
    const std::string controller = ControllerName(type);
    for (TuningRule rule : kTuningRules)
        if (RuleHasType(rule, type) && !(model && Tune(rule, type, *model)))
            notes += "thermoreg-run: " + std::string(RuleName(rule)) + " " + controller +
                     ": n/a: " + (model ? TuneRefusal(rule, type, *model) : "нет модели: тепло не доходит до датчика") +
                     "\n";
    const auto outcome = TuneUnderMs(plant ? &*plant : nullptr, "", model, type, std::nullopt, 10, 1.4);
    const std::string& text = outcome.gains ? outcome.note : outcome.reason;
    if (!text.empty()) notes += "thermoreg-run: migo " + controller + (outcome.gains ? ": " : ": n/a: ") + text + "\n";
    return notes;
}

// The migo line: the core's optimum on the plant, its margins, and its
// setpoint weight for the default loop of that run.
std::string MigoLine(ControllerType type, const std::optional<FopdtModel>& model,
                     const std::optional<SampledPlant>& plant, SensorPosition sensor, int seconds, int sampleSteps) {
    // No Td is given, and 1.4 is the sensitivity limit that applies when --ms is absent. A missing
    // plant is passed as null, not as an empty SampledPlant.
    const auto outcome = TuneUnderMs(plant ? &*plant : nullptr, "", model, type, std::nullopt, 10, 1.4);
    const auto& g = outcome.gains;
    // The optimum comes from the plant, so the model columns need their own check for a model. The
    // plant columns rely on gains being returned only when a plant was passed in.
    const auto m = g && model ? ComputeMargins(*g, *model) : std::nullopt;
    const auto pm = g ? ComputePlantMargins(*plant, *g) : std::nullopt;
    std::optional<double> b;
    if (g) {
        LoopSettings s;
        // Only the gains, sensor, length and sample period are set. Setpoint, limits and
        // disturbance keep their defaults, as in a --tune run, which refuses --setpoint. Another
        // value here would change the weight.
        s.gains = *g, s.sensor = sensor, s.seconds = seconds, s.sampleSteps = sampleSteps;
        ClosedLoopRun run;
        // The weight is found by running the closed loop with these settings, so it depends on the
        // seconds as well as on the gains.
        b = LoopSetpointWeight(s, run)->weight;
    }
    std::string line = std::string("migo ") + ControllerName(type);
    // The same eleven columns as in TuneLine, followed by the computed weight b, which is n/a when
    // there are no gains.
    for (const auto& v : {g ? std::optional(g->kc) : std::nullopt, g ? std::optional(g->ti) : std::nullopt,
                          g ? std::optional(g->td) : std::nullopt, m ? std::optional(m->gainMargin) : std::nullopt,
                          m ? m->phaseMarginDegrees : std::nullopt, m ? m->delayMargin : std::nullopt,
                          m ? std::optional(m->ms) : std::nullopt, pm ? std::optional(pm->gainMargin) : std::nullopt,
                          pm ? pm->phaseMarginDegrees : std::nullopt, pm ? pm->delayMargin : std::nullopt,
                          pm ? std::optional(pm->ms) : std::nullopt, b})
        line += " " + LoopNumber(v);
    return line;
}

}  // namespace

TEST(LoopRunner, TuneTableAsTheCoreComputesIt) {
    const struct {
        std::vector<std::string> args;
        SensorPosition sensor;
        ControllerType type;
        int sampleSteps = 1;
    } cases[] = {
        {{"--time", "60"}, {5, 5, 5}, ControllerType::PI},
        {{"--time", "60", "--controller", "p", "--sample", "2.5"}, {5, 5, 5}, ControllerType::P, 250},
        {{"--time", "60", "--controller", "pid", "--sensor", "3", "7", "4"}, {3, 7, 4}, ControllerType::PID},
        // No delay: AMIGO gives no Td, migo chooses it on the plant and says so.
        {{"--time", "50", "--controller", "pid", "--sensor", "2", "5", "5", "--sample", "0.1"}, {2, 5, 5},
         ControllerType::PID, 10},
        // No delay next to the face: SIMC (tc = theta = 0) is n/a, lambda is not.
        {{"--time", "50", "--sensor", "2", "5", "5"}, {2, 5, 5}, ControllerType::PI},
    };
    std::string noDelayOut;
    for (const auto& c : cases) {
        std::vector<std::string> args{"--tune"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunBinary(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto model = Fitted(c.sensor, std::stoi(c.args[1]));
        const auto plant = Plant(c.sensor, c.sampleSteps);
        ASSERT_TRUE(plant);
        EXPECT_EQ(r.err, TuneNotes(c.type, model, plant));
        std::string want;
        for (TuningRule rule : kTuningRules)
            if (RuleHasType(rule, c.type)) want += TuneLine(rule, c.type, model, plant) + "\n";
        want += MigoLine(c.type, model, plant, c.sensor, std::stoi(c.args[1]), c.sampleSteps) + "\n";
        EXPECT_EQ(r.out, want);
        if (c.type == ControllerType::PID && c.sensor.x == 2) {
            EXPECT_EQ(SplitLines(r.out).back().find("n/a"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("migo pid: Td = "), std::string::npos) << r.err;
        }
        noDelayOut = r.out;  // the last case's
    }
    const auto lines = SplitLines(noDelayOut);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "simc pi n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a 1");
    EXPECT_EQ(lines[4].find("n/a"), std::string::npos) << lines[4];
    // The optimum needs no delay; on the plant the model's margins still exist.
    EXPECT_EQ(lines[5].find("n/a"), std::string::npos) << lines[5];
    EXPECT_NE(RunBinary({"--tune", "--time", "20", "--controller", "p"}).out.find(" inf 0 "), std::string::npos);
}

// --tune holds a --td given for migo's PID (the formula rules keep theirs).
TEST(LoopRunner, TuneHoldsTheTdGiven) {
    const auto r = RunBinary({"--tune", "--controller", "pid", "--td", "2", "--time", "60", "--sample", "0.2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto model = Fitted({5, 5, 5}, 60);
    const auto plant = Plant({5, 5, 5}, 20);
    const auto outcome = TuneUnderMs(&*plant, "", model, ControllerType::PID, 2.0, 10, 1.4);
    ASSERT_TRUE(outcome.gains);
    const auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], TuneLine(TuningRule::ZieglerNichols, ControllerType::PID, model, plant));
    EXPECT_EQ(lines[3].rfind("migo pid " + LoopNumber(outcome.gains->kc) + " " + LoopNumber(outcome.gains->ti) + " 2 ", 0),
              0u)
        << lines[3];
}

// An optimum the bound Ti > hs/2 holds (the heated face, P = z^-1) reaches
// its limit along the bound, and the runner says what holds it.
TEST(LoopRunner, MigoSaysTheBoundHoldsIt) {
    const auto r = RunBinary({"--loop", "--rule", "migo", "--controller", "pid", "--td", "0.01", "--sensor", "1", "5",
                              "5", "--ms", "2.5", "--analyze", "--time", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[1], "ti 0.005000000005");
    ASSERT_EQ(lines[12].rfind("plant_ms ", 0), 0u);
    EXPECT_NEAR(std::stod(lines[12].substr(9)), 2.5, 2.5e-7) << lines[12];
    EXPECT_EQ(r.err, "thermoreg-run: migo: ki держит граница Ti > hs/2 (за ней интеграл регулятора расходится); вдоль "
                     "неё Kc растёт до предела Ms\n");
}

TEST(LoopRunner, TuneOfASensorWithoutModel) {
    const auto r = RunBinary({"--tune", "--time", "5", "--sensor", "11", "5", "5", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string start = "{\"model\":null,\"controller\":\"pi\",\"rules\":[{";
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    EXPECT_NE(r.out.find("{\"rule\":\"zn\",\"controller\":\"pi\",\"kc\":null,\"ti\":null,\"td\":null,\"gain_margin\":null,"
                         "\"phase_margin\":null,\"delay_margin\":null,\"ms\":null,\"plant_gain_margin\":null,"
                         "\"plant_phase_margin\":null,\"plant_delay_margin\":null,\"plant_ms\":null,\"b\":1,\"ms_limit\":null,"
                         "\"reason\":\"нет модели: тепло не доходит до датчика\"}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(SplitLines(r.out).size(), 1u);
}

// The default lines, the CSV and the analysis of one loop, against the core's
// run of the same settings with the model fitted the same way.
TEST(LoopRunner, LoopOutputsAsTheCoreRunsIt) {
    // These options and the LoopSettings below describe the same loop and must be changed
    // together. Nearly all values differ from one another, so an option that reached the wrong
    // field would show in the output.
    const std::vector<std::string> common{"--loop", "--kc", "5", "--ti", "40", "--td", "2", "--time", "30",
                                          "--setpoint", "60.5", "--umax", "400", "--sample", "0.05",
                                          "--disturbance", "-20", "--disturbance-time", "12", "--filter", "8"};
    LoopSettings s;
    s.gains = {5, 40, 2};
    // --sample 0.05 is 5 grid steps of 0.01 s.
    s.seconds = 30, s.setpoint = 60.5, s.umax = 400, s.sampleSteps = 5;
    s.disturbance = -20, s.disturbanceTime = 12, s.filter = 8;
    const auto model = Fitted({5, 5, 5}, 30);
    ClosedLoopRun run;
    // The model does not steer the loop's gains here, as they are typed; it is handed over for the
    // prediction that the figures below compare with the run.
    const LoopRecord rec = run.Run(s, model);

    // Runs the common loop with further options and returns its stdout. The checks are EXPECT and
    // not ASSERT, because a fatal assertion returns without a value and does not compile in a
    // function that returns one.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        const auto r = RunBinary(args, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    std::string lines;
    for (double y : rec.Y(rec.Steps())) lines += TemperatureText(y, ",") + "\n";
    // The comma comes from the option alone, since the C locale set in the lambda uses a point.
    EXPECT_EQ(with({"--decimal-separator", ","}), lines);
    EXPECT_EQ(with({"--csv"}), LoopCsvText(rec));

    // The filter 8 must be passed to both margin calls, because the derivative filter is part of
    // the regulator's response. The plant is sampled at the loop's own 5 steps.
    const auto margins = ComputeMargins(s.gains, *model, 8);
    const auto plant = ComputePlantMargins(*Plant({5, 5, 5}, 5), s.gains, 8);
    const auto f = ComputeLoopFigures(rec);
    const auto predicted = ComputePredictionFigures(rec);
    // The order of this list is the order of the printed lines and of the JSON members. ms_limit
    // has no value, since the gains were typed and not found under a limit.
    const std::pair<const char*, std::optional<double>> values[] = {
        {"kc", 5}, {"ti", 40}, {"td", 2}, {"b", 1}, {"ms_limit", std::nullopt}, {"gain_margin", margins->gainMargin},
        {"phase_margin", margins->phaseMarginDegrees}, {"delay_margin", margins->delayMargin}, {"ms", margins->ms},
        {"plant_gain_margin", plant->gainMargin}, {"plant_phase_margin", plant->phaseMarginDegrees},
        {"plant_delay_margin", plant->delayMargin}, {"plant_ms", plant->ms},
        {"iae", f.iae}, {"ise", f.ise}, {"itae", f.itae}, {"overshoot", f.overshootPercent},
        {"rise_time", f.riseTime}, {"settling_time", f.settlingTime}, {"peak_u", f.peakU},
        {"time_at_limit", f.timeAtLimit}, {"steady_error", f.steadyError},
        {"predicted_overshoot", predicted.overshootPercent}, {"predicted_settling_time", predicted.settlingTime},
        {"predicted_iae", predicted.iae}, {"prediction_error", predicted.error}};
    std::string analysis, json = "{";
    for (const auto& [name, v] : values) {
        analysis += std::string(name) + " " + LoopNumber(v) + "\n";
        // The text starts as "{", one character long, so the first member gets no comma and later
        // ones do.
        json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\":" + LoopJsonNumber(v);
    }
    EXPECT_EQ(with({"--analyze"}), analysis);
    EXPECT_EQ(with({"--analyze", "--json"}), json + "}\n");
}

TEST(LoopRunner, LoopByRule) {
    const auto r = RunBinary({"--loop", "--rule", "amigo", "--controller", "pid", "--time", "20", "--analyze"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto model = Fitted({5, 5, 5}, 20);
    // The rule is applied to the model fitted over the loop's own 20 s, so a longer fit here would
    // give other gains.
    const auto g = Tune(TuningRule::Amigo, ControllerType::PID, *model);
    const auto lines = SplitLines(r.out);
    // The analysis has 26 lines whatever the source of the gains; the first three are the gains
    // actually used.
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "kc " + LoopNumber(g->kc));
    EXPECT_EQ(lines[1], "ti " + LoopNumber(g->ti));
    EXPECT_EQ(lines[2], "td " + LoopNumber(g->td));
    // A P loop prints its infinite Ti.
    const auto p = RunBinary({"--loop", "--kc", "3", "--time", "2", "--analyze", "--json"});
    // JSON has no literal for infinity, so the infinite Ti is written as a string, while Td stays
    // a plain 0.
    EXPECT_NE(p.out.find("\"ti\":\"inf\",\"td\":0,"), std::string::npos) << p.out;
}

TEST(LoopRunner, OpenLoopAnalysisAsJson) {
    const auto r = RunBinary({"--analyze", "--json", "--time", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 9), "{\"final\":");
    EXPECT_NE(r.out.find(",\"settled\":"), std::string::npos);
    const auto none = RunBinary({"--analyze", "--json", "--time", "5", "--sensor", "11", "5", "5"});
    // The far sensor has not moved after 5 s, so the final value is a real 0 but nothing can be
    // derived from it. Even settled is null there, and not false.
    EXPECT_EQ(none.out,
              "{\"final\":0,\"gain\":null,\"delay\":null,\"time_constant\":null,\"rise_time\":null,"
              "\"settling_time\":null,\"overshoot\":null,\"settled\":null}\n");
}

TEST(LoopRunner, BadValuesExitOne) {
    // The options in these rows combine correctly, but a value is malformed or out of range, or
    // the gains cannot be found. For example, 0.055 s is not a whole number of 0.01 s steps, and
    // 10.01 s is past the longest sample period. An infinite Ti is refused when typed, although a
    // P loop prints one.
    const std::vector<std::vector<std::string>> cases = {
        {"--loop", "--kc", "0"},
        {"--loop", "--kc", "-1"},
        {"--loop", "--kc", "inf"},
        {"--loop", "--kc", "nan"},
        {"--loop", "--kc", "abc"},
        {"--loop", "--kc", "1e999"},
        {"--loop", "--kc", "+-1"},
        {"--loop", "--kc", "1,5"},
        {"--loop", "--kc", "1", "--ti", "0"},
        {"--loop", "--kc", "1", "--ti", "-2"},
        {"--loop", "--kc", "1", "--ti", "inf"},
        {"--loop", "--kc", "1", "--ti", "5", "--td", "-1"},
        {"--loop", "--kc", "1", "--filter", "0"},
        {"--loop", "--kc", "1", "--umin", "10", "--umax", "5"},
        {"--loop", "--kc", "1", "--sample", "0.005"},
        {"--loop", "--kc", "1", "--sample", "0.055"},
        {"--loop", "--kc", "1", "--sample", "10.01"},
        {"--loop", "--kc", "1", "--setpoint", "inf"},
        {"--loop", "--kc", "1", "--disturbance", "nan"},
        {"--loop"},
        {"--loop", "--controller", "pid"},
        {"--loop", "--kc", "1", "--sensor", "12", "5", "5"},
        {"--tune", "--tc", "0"},
        {"--tune", "--lambda", "-1"},
        {"--tune", "--filter", "-3"},
        {"--loop", "--rule", "zn", "--sensor", "11", "5", "5"},  // no model
        {"--loop", "--rule", "simc", "--sensor", "2", "5", "5", "--time", "50"},  // no delay
        {"--loop", "--kc", "1", "--setpoint-weight", "1.01"},
        {"--loop", "--kc", "1", "--setpoint-weight", "nan"},
        {"--loop", "--kc", "1", "--setpoint-weight", "half"},
        {"--bode", "--sensor", "11", "5", "5"},  // no plant response
        {"--bode", "--kc", "-1"},
    };
    // Taken by value, because a missing --time is added to the copy.
    for (auto args : cases) {
        // A case that needs a certain length brings its own --time. SIMC next to the face gets 50
        // s, as in the tune table, where that length gives a model without delay. The other cases
        // get 3 s, which keeps the runs short.
        if (std::find(args.begin(), args.end(), "--time") == args.end()) args.insert(args.end(), {"--time", "3"});
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        // "1,5" is refused only where "," is not the locale's separator.
        const auto r = RunBinary(args, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, 1) << shown << r.err;
        EXPECT_EQ(r.out.size(), 0u) << shown;
        EXPECT_NE(r.err, "") << shown;
        // The usage text belongs to exit code 2. A bad value gets its reason without it.
        EXPECT_EQ(r.err.find("usage"), std::string::npos) << shown;
    }
}

TEST(LoopRunner, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--tune", "--loop"},
        {"--loop", "--rule", "foo"},
        {"--loop", "--rule", "simc", "--controller", "pid"},
        {"--loop", "--rule", "simc", "--kc", "1"},
        {"--loop", "--rule", "zn", "--tc", "3"},
        {"--loop", "--kc", "1", "--controller", "pi"},
        {"--loop", "--kc", "1", "--ti", "3", "--controller", "p"},
        {"--loop", "--kc", "1", "--td", "1"},
        {"--loop", "--ti", "3"},
        {"--loop", "--kc", "1", "--lambda", "3"},
        {"--loop", "--kc", "1", "--final"},
        {"--loop", "--kc"},
        {"--loop", "--controller", "pd"},
        {"--loop", "--kc", "1", "--sensor", "5", "5", "5", "--sensor", "2", "5", "5"},
        {"--analyze", "--json", "--sensor", "5", "5", "5", "--sensor", "2", "5", "5"},
        {"--tune", "--csv"},
        {"--tune", "--rule", "simc"},
        {"--tune", "--setpoint", "3"},
        {"--tune", "--setpoint-weight", "0.5"},
        {"--setpoint-weight", "0.5"},
        {"--bode", "--csv"},
        {"--bode", "--json"},
        {"--bode", "--setpoint", "50"},
        {"--bode", "--loop"},
        {"--loop", "--kc", "1", "--setpoint-weight"},
        {"--json"},
        {"--json", "--csv"},
        {"--loop", "--kc", "1", "--json"},
        {"--setpoint", "50"},
        {"--kc", "1"},
        {"--field", "1", "--tune"},
        // A rule's setting without its rule tunes nothing.
        {"--bode", "--tc", "1"},
        {"--bode", "--lambda", "5"},
        {"--loop", "--tc", "1"},
        {"--loop", "--lambda", "5", "--csv"},
        {"--tune", "--td", "2"},
        {"--tune", "--controller", "pi", "--td", "2"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const auto r = RunBinary(args);
        EXPECT_EQ(r.exitCode, 2) << shown << r.err;
        EXPECT_EQ(r.out.size(), 0u) << shown;
        EXPECT_NE(r.err.find("usage"), std::string::npos) << shown;
    }
}

// The setpoint weight reaches the loop, and a bad one is refused by name.
TEST(LoopRunner, SetpointWeight) {
    LoopSettings s;
    s.gains = {6, 40, 0};
    // The weight 0.3 is well away from 1, so a runner that dropped the option would print a
    // different trajectory and the CSV comparison would fail.
    s.seconds = 20, s.setpointWeight = 0.3;
    ClosedLoopRun run;
    const LoopRecord rec = run.Run(s, Fitted({5, 5, 5}, 20));
    const auto r = RunBinary({"--loop", "--kc", "6", "--ti", "40", "--time", "20", "--setpoint-weight", "0.3", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, LoopCsvText(rec));
    // Two numbers outside 0 to 1, a word, and an empty value. An empty value is refused like a bad
    // number and does not stand for the default.
    for (const char* bad : {"1.5", "-0.1", "x", ""}) {
        const auto refused = RunBinary({"--loop", "--kc", "6", "--time", "2", "--setpoint-weight", bad});
        EXPECT_EQ(refused.exitCode, 1) << bad;
        EXPECT_NE(refused.err.find("--setpoint-weight"), std::string::npos) << refused.err;
    }
}

// --bode: the plant's, the model's and the loop's frequency responses as the
// core gives them, on omega = 10^(k/100) up to pi/hs.
TEST(LoopRunner, BodeAsTheCoreComputesIt) {
    // The controller type is not given, so the rule is applied as PI; the expected gains below are
    // made for that type.
    const auto r = RunBinary({"--bode", "--rule", "simc", "--sample", "0.5", "--time", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.out);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], "omega,plant_db,plant_deg,model_db,model_deg,loop_db,loop_deg,sensitivity_db,complementary_db");
    // --sample 0.5 is 50 grid steps. The model is fitted over the same 100 s that --time asks for.
    const auto plant = *Plant({5, 5, 5}, 50);
    const auto model = *Fitted({5, 5, 5}, 100);
    const auto gains = *Tune(TuningRule::Simc, ControllerType::PI, model);
    // k = -400 .. 79 (10^0.79 = 6.17 < 2 pi = 6.28), then pi / 0.5.
    ASSERT_EQ(lines.size(), 1u + 480u + 1u);
    EXPECT_EQ(lines[1].substr(0, 6), "1e-04,");
    // The grid of frequencies does not hit the Nyquist frequency, so the last row is added at
    // exactly that value.
    EXPECT_EQ(lines.back().substr(0, lines.back().find(',')), LoopNumber(plant.Nyquist()));
    // Row i holds k = i - 401. The picked rows are the lowest frequency, about 0.098 (k = -101),
    // about 1.55 (k = 19), and the Nyquist frequency, where the plant's response is weakest in
    // accuracy.
    for (std::size_t i : {std::size_t(1), std::size_t(300), std::size_t(420), lines.size() - 1}) {
        std::vector<double> v;
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = lines[i].find(',', from);
            // At the last column comma is npos, and the huge count it gives is cut by substr to
            // the rest of the line. The loop therefore has to store the number before it tests for
            // the end.
            v.push_back(std::stod(lines[i].substr(from, comma - from)));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        ASSERT_EQ(v.size(), 9u) << lines[i];
        const double w = v[0];
        const Complex p = PlainPlantAt(plant, w);
        // The open loop is the sampled regulator times the sampled plant, with the same period of
        // 0.5 s in both. The model is not part of it, so the loop columns describe the plant
        // itself.
        const Complex l = RegulatorResponse(gains, kDefaultDerivativeFilter, 0.5, w) * p;
        EXPECT_NEAR(v[1], 20 * std::log10(std::abs(p)), 1e-9) << lines[i];
        EXPECT_NEAR(v[3], 20 * std::log10(std::abs(ModelResponse(model, w))), 1e-9) << lines[i];
        EXPECT_NEAR(v[4], ModelPhase(model, w) * 180 / std::numbers::pi, 1e-9) << lines[i];
        EXPECT_NEAR(v[5], 20 * std::log10(std::abs(l)), 1e-9) << lines[i];
        // The sensitivity is 1 / (1 + L), so its decibels are those of 1 + L with the sign turned.
        // The next column is L / (1 + L).
        EXPECT_NEAR(v[7], -20 * std::log10(std::abs(1.0 + l)), 1e-9) << lines[i];
        EXPECT_NEAR(v[8], 20 * std::log10(std::abs(l / (1.0 + l))), 1e-9) << lines[i];
        // The phases unwrapped: their wrapped values agree (to what P_m's
        // 1e-15 of sum |p| leaves where |P_m| is 1e-7), and the plant's
        // starts at 0 and falls steadily, up to where sampling turns it back.
        EXPECT_NEAR(std::remainder(v[2] * std::numbers::pi / 180 - std::arg(p), 2 * std::numbers::pi), 0, 1e-7);
        EXPECT_NEAR(std::remainder(v[6] * std::numbers::pi / 180 - std::arg(l), 2 * std::numbers::pi), 0, 1e-7);
    }
    // In degrees. The first row must lie below this, and each later row strictly below the one
    // before, so a jump back up by 360 degrees would fail.
    double previous = 1;
    for (std::size_t i = 1; i < 401; ++i) {  // omega up to 1
        // Skips past the second comma to plant_deg; stod stops by itself at the comma after the
        // number.
        const double phase = std::stod(lines[i].substr(lines[i].find(',', lines[i].find(',') + 1) + 1));
        EXPECT_LT(phase, previous) << lines[i];
        previous = phase;
    }
    // The first row begins with "1e-04,", so a search from position 6 finds the comma after
    // plant_db. Together with the limit of 1 above, this pins the starting phase near 0 and rules
    // out an offset of a whole turn.
    EXPECT_GT(std::stod(lines[1].substr(lines[1].find(',', 6) + 1)), -1);
    // Without gains, the first five columns only.
    const auto plain = RunBinary({"--bode", "--sample", "10", "--time", "5"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The model columns stay in the header although a 5 s run is short; the loop's four columns
    // appear only when gains or a rule are given.
    EXPECT_EQ(SplitLines(plain.out)[0], "omega,plant_db,plant_deg,model_db,model_deg");
}

// On a terminal the bar covers both runs, the fit's and the loop's, ending
// at 100 %, and stays out of the data. The bar keeps quiet for its first
// second, and a plain 10000 s loop ends in about that here: migo's optimum
// and weight runs between the two runs hold it past that second on any
// machine.
TEST(LoopRunner, ProgressBarOverBothRuns) {
    char dir[] = "/tmp/thermoreg-pty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        execl(THERMOREG_RUN_BINARY, THERMOREG_RUN_BINARY, "--loop", "--rule", "migo", "--time", "10000", "--analyze",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string terminal;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, std::size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(terminal.find("100%"), std::string::npos) << terminal;
    // One scale for both runs: the bar never goes back (as it would if the
    // fit and the loop each ran to 100 %) and passes the middle on its way.
    std::vector<int> percents;
    for (std::size_t at = 0; (at = terminal.find('%', at)) != std::string::npos; ++at)
        percents.push_back(std::atoi(terminal.substr(at - 3, 3).c_str()));
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << terminal;
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 50 && p < 100; })) << terminal;
    const auto lines = SplitLines(ReadFile(out));
    EXPECT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines.at(0).substr(0, 3), "kc ");
    std::remove(out.c_str());
    rmdir(dir);
}

// Values whose arithmetic would overflow or whose sampled integral would run
// away are refused at once (these never finished, or printed nan), with the
// option named first and nothing on stdout.
TEST(LoopRunner, RefusalsNameTheirOption) {
    const struct {
        std::vector<std::string> args;
        const char* option;  // the start of stderr
        const char* says;    // a part of the message
    } cases[] = {
        {{"--tune", "--controller", "pid", "--filter", "1e-310"}, "--filter: ", "N"},
        {{"--loop", "--kc", "5", "--ti", "40", "--td", "1e308", "--filter", "0.5", "--analyze"}, "--td: ", "Td"},
        {{"--loop", "--kc", "5", "--ti", "40", "--td", "2", "--filter", "1e-310", "--analyze"}, "--filter: ", "N"},
        {{"--loop", "--kc", "5", "--ti", "40", "--td", "2", "--filter", "1e-310", "--analyze", "--sensor", "2", "5",
          "5"},
         "--filter: ", "N"},
        {{"--loop", "--kc", "1e308", "--analyze"}, "--kc: ", "Kc"},
        {{"--loop", "--kc", "1", "--ti", "1e-320", "--analyze"}, "--ti: ", "больше половины периода"},
        {{"--loop", "--kc", "1", "--ti", "0.05", "--sample", "0.1"}, "--ti: ", "(0.05 с)"},
        {{"--loop", "--kc", "1", "--ti", "40", "--td", "1e-9"}, "--td: ", "Tt"},
        {{"--loop", "--kc", "1", "--filter", "1e308", "--analyze"}, "--filter: ", "N"},
        {{"--loop", "--kc", "1", "--setpoint", "1e308", "--analyze"}, "--setpoint: ", "Уставка"},
        {{"--loop", "--kc", "1", "--disturbance", "1e308", "--analyze"}, "--disturbance: ", "Возмущение"},
        {{"--loop", "--kc", "1", "--umax", "-1e13"}, "--umax: ", "Пределы"},
        {{"--loop", "--kc", "1", "--umin", "5", "--umax", "1"}, "--umin: ", "Нижний предел"},
        {{"--loop", "--kc", "1", "--sample", "0.055"}, "--sample: ", "Период"},
        {{"--loop", "--kc", "1", "--disturbance-time", "inf"}, "--disturbance-time: ", "'inf' is not a finite number"},
        {{"--loop", "--kc", "1", "--ti", "30", "--td", "inf"}, "--td: ", "'inf' is not a finite number"},
        {{"--loop", "--kc", "1", "--setpoint", "-NaN"}, "--setpoint: ", "'-NaN' is not a finite number"},
        {{"--loop", "--kc", "1,5"}, "--kc: ", "'1,5' is not a valid floating point value"},
        {{"--tune", "--lambda", "1e300"}, "--lambda: ", "λ"},
        // A rule's Ti = 3 theta = 2.76 s, below half the sample period.
        {{"--sensor", "3", "5", "5", "--loop", "--rule", "zn", "--sample", "6", "--analyze"}, "--rule: ",
         "Постоянная интегрирования Ti (2.76"},
        // The optimum's Td is the one typed: no Ti up to 1e12 keeps sqrt(Ti*Td) above hs/2.
        {{"--loop", "--rule", "migo", "--controller", "pid", "--td", "4.9e-324", "--analyze"}, "--td: ",
         "Td (4.9e-324 с) слишком мала для периода дискретизации 0.01 с: условие √(Ti·Td) > hs/2 потребовало бы Ti "
         "больше 1e12 с"},
        {{"--loop", "--rule", "migo", "--controller", "pid", "--td", "1e13"}, "--td: ", "не может превышать 1e12"},
        {{"--loop", "--kc", "1", "--ti", "10", "--td", "nan"}, "--td: ", "'nan' is not a finite number"},
        {{"--loop", "--kc", "1", "--ti", "10", "--td", "-1"}, "--td: ", "Td не может быть отрицательной"},
        // No plant response: the input at fault.
        {{"--bode", "--sensor", "11", "5", "5"}, "--sensor: ", "тепло не доходит до датчика"},
        {{"--bode", "--temperature", "0"}, "--temperature: ", "входная температура 0"},
        {{"--bode", "--temperature", "0", "--kc", "1"}, "--temperature: ", "входная температура 0"},
        {{"--loop"}, "--loop: ", "--rule или --kc"},
        {{"--tune", "--controller", "pid", "--td", "1e-30"}, "--td: ", "условие √(Ti·Td) > hs/2"},
        {{"--tune", "--controller", "pid", "--td", "0"}, "--td: ", "Td"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--time", "3"});
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const auto r = RunBinary(args, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, 1) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind(c.option, 0), 0u) << shown << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << r.err;
    }
}

// Blanks around a number are no part of it, as in the window's fields.
TEST(LoopRunner, NumbersIgnoreSurroundingBlanks) {
    const auto plain = RunBinary({"--loop", "--kc", "5", "--ti", "40", "--time", "2", "--csv"}, {"LC_ALL=C"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto blanks = RunBinary({"--loop", "--kc", " 5", "--ti", "40\t ", "--time", "2", "--csv"}, {"LC_ALL=C"});
    EXPECT_EQ(blanks.exitCode, 0) << blanks.err;
    EXPECT_EQ(blanks.out, plain.out);
    const auto inner = RunBinary({"--loop", "--kc", "5 0", "--ti", "40", "--time", "2"}, {"LC_ALL=C"});
    EXPECT_EQ(inner.exitCode, 1);
    EXPECT_EQ(inner.err, "--kc: '5 0' is not a valid floating point value.\n");
}

// The loop's numbers read "." or the user's separator, as the window's
// fields do.
TEST(LoopRunner, NumbersTakeTheLocalesSeparator) {
    const std::vector<std::string> loop{"--loop", "--kc", "5", "--ti", "40", "--time", "3", "--csv"};
    // Appends the options under test to the common loop and sets the locale for that one run, so
    // the runs differ in nothing else.
    auto with = [&](std::vector<std::string> more, const char* locale) {
        std::vector<std::string> args = loop;
        args.insert(args.end(), more.begin(), more.end());
        return RunBinary(args, {std::string("LC_ALL=") + locale});
    };
    // The reference for the comparisons below: points in the C locale. The CSV itself must not
    // follow the locale, so runs that read the same numbers give the same bytes.
    const auto dot = with({"--sample", "0.05", "--setpoint", "60.5"}, "C");
    ASSERT_EQ(dot.exitCode, 0) << dot.err;
    const auto russian = with({"--sample", "0,05", "--setpoint", "60,5"}, "ru_RU.UTF-8");
    EXPECT_EQ(russian.exitCode, 0) << russian.err;
    EXPECT_EQ(russian.out, dot.out);
    // A point is still read under a locale whose separator is the comma.
    EXPECT_EQ(with({"--sample", "0.05", "--setpoint", "60.5"}, "ru_RU.UTF-8").out, dot.out);
    // The separator from the option replaces the one from the locale, even one no locale setting
    // here would supply.
    EXPECT_EQ(with({"--sample", "0;05", "--setpoint", "60;5", "--decimal-separator", ";"}, "C").out, dot.out);
    // The same comma that the Russian locale accepts is an error here, and the message quotes the
    // text as typed.
    const auto c = with({"--sample", "0,05"}, "C");
    EXPECT_EQ(c.exitCode, 1);
    EXPECT_EQ(c.err, "--sample: '0,05' is not a valid floating point value.\n");
    // With two separators the text is no number in any reading, so it is refused and not cut at
    // the second comma.
    EXPECT_EQ(with({"--sample", "0,0,5"}, "ru_RU.UTF-8").exitCode, 1);
}

// A zero is printed 0, whatever its sign.
TEST(LoopRunner, NegativeZeroPrintsAsZero) {
    // The far sensor stays at zero for these 2 s and the setpoint is zero as well, so the steady
    // error is a difference of zeros. Td is typed as -0 to bring a negative zero in from the
    // command line too.
    const auto r = RunBinary({"--loop", "--kc", "5", "--ti", "40", "--td", "-0", "--setpoint", "-0", "--sensor", "11",
                              "5", "5", "--time", "2", "--analyze"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "td 0"), lines.end()) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "steady_error 0"), lines.end()) << r.out;
    // This search would also hit a number such as -0.5 or 1e-05. It works because this run prints
    // none.
    EXPECT_EQ(r.out.find("-0"), std::string::npos) << r.out;
    // The formatting functions are checked directly too, so the result does not depend on the sign
    // the run happens to produce.
    EXPECT_EQ(LoopNumber(-0.0), "0");
    EXPECT_EQ(LoopJsonNumber(-0.0), "0");
}

// Under --tune as under --loop, a rule's parameter needs a type the rule gives.
TEST(LoopRunner, TuneAndLoopAgreeOnCombinations) {
    // Both parameters belong to rules without a PID form, so with --controller pid there is no row
    // they could affect. That is a wrong combination and gives 2, not 1.
    for (const char* parameter : {"--tc", "--lambda"}) {
        const auto tune = RunBinary({"--tune", "--controller", "pid", parameter, "5"});
        const auto loop = RunBinary({"--loop", "--controller", "pid", parameter, "5"});
        EXPECT_EQ(tune.exitCode, 2) << parameter;
        EXPECT_EQ(loop.exitCode, 2) << parameter;
        // The same wording is required, so the two commands cannot drift apart in how they judge a
        // combination.
        EXPECT_EQ(tune.err, loop.err);
    }
}

// The loop's lines go out as it runs: into a full device it ends at the
// first failed write instead of computing on.
TEST(LoopRunner, StopsAtTheFirstFailedWrite) {
    for (const LoopOutput output : {LoopOutput::Lines, LoopOutput::Csv}) {
        // On Linux a write to this device fails with ENOSPC while opening it succeeds, so the
        // failure comes in the middle of the run.
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0) << "no /dev/full";
        LineWriter out(full);
        // The command is called in this process and not through the binary, because the number of
        // steps it took is visible only in its return value.
        LoopOptions o;
        o.command = LoopCommand::Loop;
        // The gains are held as typed text; the command itself parses them, with the separator
        // passed to it.
        o.kc = "5", o.ti = "40";
        RunInputs inputs;
        inputs.seconds = 10000;
        const LoopCommandEnd end = RunLoopCommand(o, inputs, output, ".", out, nullptr);
        EXPECT_LT(end.loopSteps, 10000) << int(output);  // a buffer's worth, not the 1,000,000 steps
        // The writer keeps the errno of the failed write, so the cause can still be reported after
        // the loop has ended.
        EXPECT_EQ(out.Error(), ENOSPC);
        close(full);
    }
}

// --rule migo: the optimum on the plant at --sample with --ms, Td typed or
// AMIGO's, its weight b from the loop's own runs unless one is given; the
// analysis carries b and ms_limit. A bad M is refused by name.
TEST(LoopRunner, MsOptimumRule) {
    // One --rule migo run and what the core needs to repeat it. Apart from args, the fields
    // restate the options in args or the defaults that hold without them; an empty td or weight
    // means that the option is not given.
    struct Case {
        std::vector<std::string> args;
        ControllerType type;
        std::optional<double> td;
        double limit;
        int sampleSteps;
        std::optional<double> weight;
    };
    // The first row moves the limit, setpoint and umax for PI, the second types Td for PID at 0.2
    // s, which is 20 steps, and the third gives a weight, which then must be printed as it stands.
    const Case cases[] = {
        {{"--ms", "1.6", "--setpoint", "50", "--umax", "300"}, ControllerType::PI, {}, 1.6, 1, {}},
        {{"--controller", "pid", "--td", "2", "--sample", "0.2"}, ControllerType::PID, 2, 1.4, 20, {}},
        {{"--controller", "p", "--setpoint-weight", "0.5"}, ControllerType::P, {}, 1.4, 1, 0.5},
    };
    const auto model = Fitted({5, 5, 5}, 60);
    for (const Case& c : cases) {
        std::vector<std::string> args{"--loop", "--rule", "migo", "--time", "60", "--analyze"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args[1]);
        const auto r = RunBinary(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto plant = Plant({5, 5, 5}, c.sampleSteps);
        // The optimum is sought on the plant sampled as the loop will run it, so the sample steps
        // of the case matter here as well as in the settings below.
        const auto outcome = TuneUnderMs(&*plant, "", model, c.type, c.td, 10, c.limit);
        ASSERT_TRUE(outcome.gains) << outcome.reason;
        LoopSettings s;
        s.gains = *outcome.gains, s.seconds = 60, s.sampleSteps = c.sampleSteps;
        // The weight is found for the loop actually run, so the first row's setpoint and limit
        // have to be repeated here. The test looks at the third argument, so --setpoint must stay
        // in that place.
        if (c.args[2] == "--setpoint") s.setpoint = 50, s.umax = 300;
        ClosedLoopRun run;
        // value_or evaluates its argument first, so the weight runs are made even for the row with
        // a given weight; their result is then dropped.
        const double b = c.weight.value_or(LoopSetpointWeight(s, run)->weight);
        const auto lines = SplitLines(r.out);
        ASSERT_EQ(lines.size(), 26u);
        EXPECT_EQ(lines[0], "kc " + LoopNumber(outcome.gains->kc));
        EXPECT_EQ(lines[1], "ti " + LoopNumber(outcome.gains->ti));
        EXPECT_EQ(lines[2], "td " + LoopNumber(outcome.gains->td));
        EXPECT_EQ(lines[3], "b " + LoopNumber(b));
        EXPECT_EQ(lines[4], "ms_limit " + LoopNumber(c.limit));
        // Index 12 follows from the order of the analysis: five lines for gains, b and ms_limit,
        // four model margins, then the plant's four, of which ms is the last.
        EXPECT_EQ(lines[12], "plant_ms " + LoopNumber(ComputePlantMargins(*plant, *outcome.gains)->ms));
    }
    const auto json = RunBinary({"--loop", "--rule", "migo", "--time", "20", "--analyze", "--json"});
    EXPECT_NE(json.out.find(",\"ms_limit\":1.4,"), std::string::npos) << json.out;
    // 1.09 and 2.51 are numbers outside the accepted range, in which 1.4 and 1.6 lie; the others
    // are no usable numbers at all.
    for (const char* bad : {"1.09", "2.51", "nan", "x", ""}) {
        for (const char* command : {"--tune", "--loop"}) {
            std::vector<std::string> args{command, "--time", "2", "--ms", bad};
            // For a loop --ms is valid only with migo. Without the rule the run would end as a
            // usage error with code 2 and never reach the check of the value.
            if (std::string(command) == "--loop") args.insert(args.end(), {"--rule", "migo"});
            const auto refused = RunBinary(args);
            EXPECT_EQ(refused.exitCode, 1) << bad;
            EXPECT_EQ(refused.out, "");
            EXPECT_NE(refused.err.find("--ms"), std::string::npos) << refused.err;
        }
    }
    // --ms without migo, or migo with options it does not take: typed Kc, tc, or Td for its
    // default PI type. Td is accepted with --controller pid, as a case above shows.
    for (const std::vector<std::string>& usage :
         {std::vector<std::string>{"--loop", "--kc", "1", "--ms", "1.4"},
          {"--loop", "--rule", "simc", "--ms", "1.4"},
          {"--loop", "--rule", "migo", "--td", "2"},
          {"--loop", "--rule", "migo", "--kc", "2"},
          {"--loop", "--rule", "migo", "--tc", "2"},
          {"--ms", "1.4"}}) {
        const auto refused = RunBinary(usage);
        EXPECT_EQ(refused.exitCode, 2) << usage[2];
        EXPECT_NE(refused.err.find("usage"), std::string::npos);
    }
    // No plant response: n/a with the reason.
    const auto none = RunBinary({"--loop", "--rule", "migo", "--sensor", "11", "5", "5", "--time", "3"});
    // A missing response is a matter of the sensor and not of the options, so the code is 1 and
    // the message names the rule.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("migo"), std::string::npos) << none.err;
}

// A rule's parameter far past sense (tc tiny with theta = 0) gives gains past
// the loop's bounds: printed as they are, their figures n/a, none inf or NaN
// from an overflow.
TEST(LoopRunner, TuneGainsPastTheBoundsHaveNoFigures) {
    // With theta = 0 the SIMC gain is divided by tc alone, so 1e-300 makes Kc enormous but still
    // finite.
    const auto r = RunBinary({"--tune", "--tc", "1e-300", "--sensor", "2", "5", "5", "--time", "50"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 8), "simc pi ") << lines[0];
    // Eight in a row are the four model margins and the four plant margins. The row keeps its
    // gains, so the text starts after them.
    EXPECT_NE(lines[0].find(" n/a n/a n/a n/a n/a n/a n/a n/a "), std::string::npos) << lines[0];
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    // Checked on the SIMC row alone, whose type is PI, so not even Ti has a reason to be infinite.
    EXPECT_EQ(lines[0].find("inf"), std::string::npos) << lines[0];
}

// Whether `pid` has a handler of its own for SIGINT in place.
static bool CatchesInterrupt(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    return false;
}

// A signal while --tune computes the plant's response or migo's weight stops
// that work: no line of the table is printed and the runner dies of it.
TEST(LoopRunner, SignalStopsTuneWithNoLine) {
    using namespace std::chrono_literals;
    // A handler seen in the child is then the runner's, not inherited from here.
    struct sigaction own {};
    sigaction(SIGINT, nullptr, &own);
    ASSERT_EQ(own.sa_handler, SIG_DFL);
    // Past the fixed point the plant takes no step more; then come migo's
    // weight runs of 1,000,000 steps each, the last ~60 % of a whole 10000 s
    // --tune. Timed on this machine, so that the signal lands inside them
    // however fast or loaded it is.
    const std::vector<std::string> longTune = {"--tune", "--time", "10000"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunBinary(longTune).exitCode, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const struct {
        std::vector<std::string> args;
        std::chrono::milliseconds after;  // from the handler being in place
    } cases[] = {
        // The open loop takes milliseconds, the plant's response about a second.
        {{"--tune", "--time", "5"}, 200ms},
        {longTune, whole * 7 / 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = StartBinary(c.args, out[1], err[1]);
        close(out[1]);
        close(err[1]);
        for (int i = 0; i < 5000 && !CatchesInterrupt(pid); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(CatchesInterrupt(pid));
        std::this_thread::sleep_for(c.after);
        kill(pid, SIGINT);
        const std::string text = ReadAll(out[0]), errors = ReadAll(err[0]);
        close(out[0]);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_EQ(text, "");
        EXPECT_EQ(errors, "");
    }
}

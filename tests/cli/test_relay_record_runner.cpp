// thermoreg-run --data FILE --relay: the relay test on a measured record's
// plant, held against the core run on the same plant with the defaults
// written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "control/plant_margins.h"
#include "identification/identification.h"
#include "loop_commands.h"
#include "measured/record_response.h"
#include "plant/step_response_plant.h"
#include "record/record_reader.h"
#include "record/step_test_log.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "run/headless_run.h"
#include "body_record.h"
#include "run_binary.h"
#include "split_lines.h"

using namespace thermoreg;

namespace {

// A file of its own for each test: CTest runs them side by side.
std::string RelayRecordFile() {
    return BodyRecordFile(testing::TempDir() + "relay-record-" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv");
}

std::string Value(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
        if (l.rfind(name + " ", 0) == 0) return l.substr(name.size() + 1);
    return "(none)";
}

TEST(RelayRecordRunner, RunsTheCoreOnTheRecordsPlantWithItsDefaults) {
    const std::string path = RelayRecordFile();
    // The record's plant as --tune builds it, and the defaults written out.
    const MeasuredRecord record = std::get<MeasuredRecord>(ReadRecordFile(path));
    const ZohModel<double> fit = Identify(record, ModelKind::Fopdt).identified.model;
    const auto response = SingleStepResponse(record);
    ASSERT_TRUE(response);
    const StepResponsePlant plant(response->step, "запись", FopdtModel{fit.gain, fit.delay, fit.tau1});
    const auto [low, high] = std::minmax_element(record.input.begin(), record.input.end());
    const auto [bottom, top] = std::minmax_element(record.output.begin(), record.output.end());
    // In deviations from the response's operating point (from rest at 0).
    const double u0 = response->u0, y0 = response->y0;
    RelayTestSettings s;
    s.sampleSteps = 20;  // the median period, 0.2 s
    s.seconds = 300;     // the record's length, 299.8 s, rounded up
    s.umin = *low - u0, s.umax = *high - u0;
    s.relay.setpoint = (*bottom + *top) / 2 - y0;
    s.relay.bias = s.relay.setpoint / plant.Response()->FinalGain();
    s.relay.high = s.relay.low = std::min(s.umax - s.relay.bias, s.relay.bias - s.umin) / 2;
    // The record's step is 200 from 0: the relay swings about its middle.
    EXPECT_NEAR(s.relay.bias, 100, 2);
    EXPECT_NEAR(s.relay.high, 50, 1);
    RelayExperiment experiment;
    const RelayRecord rec(s);
    ASSERT_TRUE(experiment.Run(rec, plant));
    const SampledPlant sampled(*plant.Response(), s.sampleSteps);
    const RelayAnalysis a = AnalyzeRelayTest(rec.Measurement(), s.relay, &sampled);
    ASSERT_TRUE(a.measured.settled && a.plant && a.ultimateGain);

    const ProcessResult r = RunBinary({"--data", path, "--relay", "--analyze"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    EXPECT_EQ(Value(lines, "plant"), "response");
    EXPECT_EQ(Value(lines, "y0"), LoopNumber(y0));
    EXPECT_EQ(Value(lines, "relay_bias"), LoopNumber(u0 + s.relay.bias));
    EXPECT_EQ(Value(lines, "relay_amplitude"), LoopNumber(s.relay.high));
    EXPECT_EQ(Value(lines, "amplitude"), LoopNumber(a.measured.amplitude));
    EXPECT_EQ(Value(lines, "period"), LoopNumber(a.measured.period));
    EXPECT_EQ(Value(lines, "settle_time"), LoopNumber(a.measured.settleTime));
    EXPECT_EQ(Value(lines, "ultimate_gain"), LoopNumber(a.ultimateGain));
    EXPECT_EQ(Value(lines, "plant_ultimate_gain"), LoopNumber(a.plant->gain));
    EXPECT_EQ(Value(lines, "plant_ultimate_period"), LoopNumber(a.plant->period));
    // The describing function lands within a few per cent of the record's
    // exact point, as on the body.
    EXPECT_LT(std::abs(*a.gainErrorPercent), 5);

    // --csv: the core's rows; --time sets the test's length.
    const ProcessResult csv = RunBinary({"--data", path, "--relay", "--csv", "--time", "20"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::string expected(kRelayCsvHeader);
    RelayTestSettings shortTest = s;
    shortTest.seconds = 20;
    const RelayRecord shortRec(shortTest);
    RelayExperiment().Run(shortRec, plant);
    ASSERT_EQ(shortRec.Steps(), 2000);
    WriteRelayCsvRows(shortRec, 0, shortRec.Steps(), [&](std::string_view piece) {
        expected += piece;
        return true;
    });
    ASSERT_EQ(u0, 0);  // so that absolute is the core's own
    ASSERT_EQ(y0, 0);
    EXPECT_EQ(csv.out, expected);

    // --tune: the rules from the same test.
    const ProcessResult tune = RunBinary({"--data", path, "--relay", "--tune", "--controller", "pid"});
    ASSERT_EQ(tune.exitCode, 0) << tune.err;
    const auto rows = RelayRuleRows(a, ControllerType::PID, kDefaultDerivativeFilter, &sampled);
    ASSERT_TRUE(rows[0].gains);
    EXPECT_EQ(tune.out.rfind("zn pid " + LoopNumber(rows[0].gains->kc) + " " + LoopNumber(rows[0].gains->ti) + " ", 0),
              0u)
        << tune.out;
}

// The same record moved to an operating point (u + 10, y + 20): the same
// test, its inputs and outputs absolute, as --loop on a record.
TEST(RelayRecordRunner, AnOperatingPointMovesOnlyTheAbsoluteValues) {
    const std::string path = RelayRecordFile();
    const MeasuredRecord record = std::get<MeasuredRecord>(ReadRecordFile(path));
    std::string text = "t,u,y\n";
    for (std::size_t i = 0; i < record.Size(); ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", record.time[i], record.input[i] + 10,
                      record.output[i] + 20);
        text += line;
    }
    const std::string moved = WriteFile(testing::TempDir() + "relay-record-moved.csv", text);
    const auto at = [](const std::string& file, std::vector<std::string> more) {
        std::vector<std::string> args = {"--data", file, "--relay"};
        args.insert(args.end(), more.begin(), more.end());
        const ProcessResult r = RunBinary(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return SplitLines(r.out);
    };
    const auto a = at(path, {"--analyze"}), b = at(moved, {"--analyze"});
    const auto number = [](const std::vector<std::string>& lines, const std::string& name) {
        return std::stod(Value(lines, name));
    };
    EXPECT_NEAR(number(b, "u0"), 10, 1e-9);
    EXPECT_NEAR(number(b, "y0"), 20, 1e-9);
    EXPECT_NEAR(number(b, "relay_bias"), number(a, "relay_bias") + 10, 1e-6);
    for (const char* name : {"relay_amplitude", "amplitude", "period", "ultimate_gain", "plant_ultimate_gain"})
        EXPECT_NEAR(number(b, name), number(a, name), 1e-6 * std::abs(number(a, name))) << name;
    // Given absolute: --relay-bias 110 on the moved record is the default 100 on the first.
    const auto c = at(moved, {"--analyze", "--relay-bias", "110", "--setpoint", "79.6"});
    const auto d = at(path, {"--analyze", "--relay-bias", "100", "--setpoint", "59.6"});
    EXPECT_NEAR(number(c, "period"), number(d, "period"), 1e-6 * number(d, "period"));
    // --csv: r as given, y and u from the operating point.
    const auto rows = at(moved, {"--csv", "--time", "1", "--setpoint", "79.6", "--relay-bias", "110"});
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0], "t,r,y,u");
    EXPECT_EQ(rows[1].substr(0, 10), "0.01,79.6,");
    const double u = std::stod(rows[1].substr(rows[1].rfind(',') + 1));
    EXPECT_NEAR(u, 110 + number(c, "relay_amplitude"), 1e-9);
    EXPECT_NEAR(number(c, "relay_amplitude"), 50, 1e-6);  // half the way to the record's input range's ends
}

TEST(RelayRecordRunner, RefusalsNameTheirOption) {
    const std::string path = RelayRecordFile();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // its first line begins with this
    };
    const Case cases[] = {
        {{"--data", path, "--relay", "--identify"}, 2, "thermoreg-run: --relay and its options exclude --identify and --record"},
        {{"--data", path, "--relay", "--sensor", "1", "1", "1"}, 2, "thermoreg-run: --data excludes --sensor"},
        {{"--data", path, "--relay", "--model", "sopdt"}, 2, "thermoreg-run: --model goes with --identify"},
        {{"--data", path, "--relay", "--loop"}, 2, "thermoreg-run: --relay excludes --loop"},
        {{"--data", path, "--hysteresis", "1"}, 2, "thermoreg-run: --relay-bias, --relay-amplitude"},
        {{"--columns", "1,2,3", "--relay"}, 2, "thermoreg-run: --columns, --from and --to go with --data"},
        // Past the record's input range (0 to 200 above u0).
        {{"--data", path, "--relay", "--relay-bias", "190", "--relay-amplitude", "20"}, 1, "--relay-amplitude: "},
        {{"--data", path, "--relay", "--relay-bias", "250"}, 1, "--relay-bias: "},
        {{"--data", path, "--relay", "--hysteresis", "-1"}, 1, "--hysteresis: "},
        {{"--data", testing::TempDir() + "no-such-record.csv", "--relay"}, 1, "--data: "},
    };
    for (const Case& c : cases) {
        const ProcessResult r = RunBinary(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.exitCode, c.status) << shown << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
}

}  // namespace

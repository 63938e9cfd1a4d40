// thermoreg-run --data --identify and --record, held against the core they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "identification/identification.h"
#include "control/loop_margins.h"
#include "control/plant_margins.h"
#include "control/tuning_rules.h"
#include "exported_regulator.h"
#include "numeric_print.h"
#include "loop_commands.h"
#include "plant/step_response_plant.h"
#include "measured/record_response.h"
#include "record/record_reader.h"
#include "record/step_test_log.h"
#include "run/headless_run.h"
#include "body_record.h"
#include "run_binary.h"
#include "split_lines.h"

using namespace thermoreg;

namespace {

// A step test of fopdt K = 0.5, tau = 20, theta = 3.3, from 10 at 20 to 60 at 15 s.
std::string FopdtFile(const std::string& sep = ",", bool decimalComma = false, const std::string& header = "t,u,y") {
    // Rows are 1 s apart from t = 0 to 200, so the file has 201 samples after the header. Tests
    // that count samples or quote file line numbers depend on this: the sample at t sits on line t
    // + 2.
    std::string text = header + "\n";
    for (int k = 0; k <= 200; ++k) {
        // s is the time since the delayed step reaches the output. At t = 18 it is -0.3 and y
        // still rests at 20; at t = 19 it is 0.7 and y has risen by 25 * (1 - exp(-0.035)), about
        // 0.86.
        const double t = k, u = t >= 15 ? 60 : 10, s = t - 15 - 3.3;
        // The ripple of 0.01 is a fixed sine, not a random draw, so each call gives the same text
        // and the fits never see perfectly zero residuals.
        const double y = 20 + (s > 0 ? 0.5 * 50 * (1 - std::exp(-s / 20)) : 0) + 0.01 * std::sin(7.0 * k);
        char line[128];
        // t and u are whole numbers and print through %g without a decimal point, so y holds the
        // only '.' of the row unless the separator contains one.
        std::snprintf(line, sizeof line, "%g%s%g%s%.6f\n", t, sep.c_str(), u, sep.c_str(), y);
        std::string l = line;
        // The swap runs over the finished row, separator included. A caller asking for decimal
        // commas must therefore pass a separator other than ',', or the fields could no longer be
        // told apart.
        if (decimalComma)
            for (char& c : l)
                if (c == '.') c = ',';
        text += l;
    }
    // The text is returned rather than written, so that a caller can damage it before it goes to
    // disk.
    return text;
}

TEST(MeasuredRunner, UsageErrorsExitTwoWithNothingOnStdout) {
    // The file exists and parses, so an exit code of 2 can only come from the combination of
    // arguments, not from a failed read.
    const std::string file = WriteFile(testing::TempDir() + "usage.csv", FopdtFile());
    // Each entry is a full argument list. They cover options that do not go together, options
    // lacking the one they belong to, and a missing or unknown value.
    const std::vector<std::vector<std::string>> cases = {
        {"--data", file, "--identify", "--sensor", "1", "1", "1"},
        {"--data", file, "--identify", "--temperature", "5"},
        {"--data", file, "--identify", "--time", "5"},
        {"--data", file, "--identify", "--field", "1"},
        {"--data", file},
        {"--identify"},
        {"--data", file, "--identify", "--model", "arx"},
        {"--model", "fopdt"},
        {"--data", file, "--identify", "--record"},
        {"--data", file, "--record"},
        {"--data", file, "--identify", "--csv"},
        {"--data", file, "--identify", "--tune"},
        {"--data", file, "--identify", "--kc", "1"},
        {"--data", file, "--identify", "--sample", "1"},
        {"--data", file, "--identify", "--noise", "1"},
        {"--columns", "1,2,3"},
        {"--from", "3"},
        {"--record", "--final"},
        {"--record", "--json"},
        {"--record", "--loop", "--kc", "1"},
        {"--record", "--field", "1"},
        {"--record", "--sensor", "1", "1", "1", "--sensor", "2", "2", "2"},
        {"--step-time", "1"},
        {"--record", "--seed"},
    };
    for (const auto& args : cases) {
        // The arguments are joined into one string so that a failed expectation names the command
        // line that caused it.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const ProcessResult r = RunBinary(args);
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // rfind with position 0 matches only at the start, so this is a prefix test. The wording
        // after the program's name is left free here.
        EXPECT_EQ(r.err.rfind("thermoreg-run: ", 0), 0u) << shown << r.err;
    }
}

TEST(MeasuredRunner, RefusalsExitOneWithTheReasonAndItsLine) {
    std::string bad = FopdtFile();
    bad.replace(bad.find("\n2,"), 3, "\n2,\x1b");
    const std::string badFile = WriteFile(testing::TempDir() + "bad.csv", bad);
    const std::string good = WriteFile(testing::TempDir() + "good.csv", FopdtFile());
    // Each case pairs the arguments with the whole expected stderr, newline included. The 11
    // samples between 10 and 20 show that both ends of the range count.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--data", badFile, "--identify"}, "--data: line 4: '\\x1B10' is not a number\n"},
        {{"--data", testing::TempDir() + "none.csv", "--identify"}, "--data: cannot read the file: No such file or directory\n"},
        {{"--data", good, "--identify", "--columns", "t,power,y"}, "--data: line 1: no column named 'power'\n"},
        {{"--data", good, "--identify", "--columns", "t,u"}, "--columns: 't,u' is not three columns: time,input,output\n"},
        {{"--data", good, "--identify", "--from", "x"}, "--from: 'x' is not a valid floating point value\n"},
        {{"--data", good, "--identify", "--to", "inf"}, "--to: 'inf' is not a finite number\n"},
        {{"--data", good, "--identify", "--from", "300"}, "--from, --to: no sample lies within the part chosen\n"},
        {{"--data", good, "--identify", "--from", "10", "--to", "20"},
         "--from, --to: 11 samples in the part chosen, at least 20 needed\n"},
        {{"--record", "--sample", "0.005"}, "--sample: must be a whole number of 0.01 s in 0.01-10 s\n"},
        {{"--record", "--step-time", "-1"}, "--step-time: must be a whole number of 0.01 s in 0-10000 s\n"},
        {{"--record", "--noise", "-1"}, "--noise: must lie between 0 and 1e12\n"},
        {{"--record", "--quantum", "nan"}, "--quantum: 'nan' is not a finite number\n"},
        {{"--record", "--seed", "-3"}, "--seed: '-3' is not a whole number from 0 to 18446744073709551615\n"},
    };
    for (const auto& c : cases) {
        // The message for a missing file ends in the system's own error text, which follows the
        // locale; LC_ALL=C pins it to the English wording compared below.
        const ProcessResult r = RunBinary(c.args, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        // An exact match, unlike the prefix test for usage errors: a refused value is reported
        // under its option's name, without the program's name in front.
        EXPECT_EQ(r.err, c.err);
    }
}

// The printed figures are the core's, name for name, in text and JSON.
TEST(MeasuredRunner, IdentifyPrintsTheCoresFitInTextAndJson) {
    // Separator ';' lets both the header names and the numbers contain commas, so this one file
    // covers quoted-free names with ", " in them, non-ASCII text and decimal commas.
    const std::string path = WriteFile(testing::TempDir() + "semicolon.csv", FopdtFile(";", true, "время, с;мощность, Вт;температура, °C"));
    const RecordColumns columns{"время, с", "мощность, Вт", "температура, °C"};
    // std::get throws if the reader returned its other alternative, so an unreadable file ends the
    // test here instead of passing an empty record on.
    const MeasuredRecord record = std::get<MeasuredRecord>(ReadRecordFile(path, columns));
    for (const char* model : {"fopdt", "sopdt", "ipdt", "auto"}) {
        // The 5.0 with no upper end is the in-process counterpart of --from 5 in the runs below.
        // Change one and the other must follow, or the two fits use different samples.
        const Identification id = std::string(model) == "auto" ? IdentifyBest(record, {5.0, std::nullopt})
                                                                : Identify(record, *ModelKindNamed(model), {5.0, std::nullopt});
        const ZohModel<double>& m = id.identified.model;
        // A vector of pairs and not a map, because the order of the figures is part of what is
        // compared, in the text lines and in the JSON object alike.
        std::vector<std::pair<std::string, std::string>> expected = {{"model", std::string(ModelKindName(m.kind))},
                                                                     {"gain", LoopNumber(m.gain)}};
        // The names depend on the kind of model: one time_constant for fopdt, two numbered ones
        // for sopdt, none for ipdt. For auto, m.kind is the kind that was chosen, so the same
        // branches serve.
        if (m.kind == ModelKind::Fopdt) expected.push_back({"time_constant", LoopNumber(m.tau1)});
        if (m.kind == ModelKind::Sopdt) {
            expected.push_back({"time_constant_1", LoopNumber(m.tau1)});
            expected.push_back({"time_constant_2", LoopNumber(m.tau2)});
        }
        expected.push_back({"delay", LoopNumber(m.delay)});
        expected.push_back({"u0", LoopNumber(m.u0)});
        expected.push_back({"y0", LoopNumber(m.y0)});
        expected.push_back({"gain_ci", LoopNumber(id.identified.gainCi)});
        // The confidence figures repeat the order of the parameters, with the same condition on
        // the kind. A new parameter needs an entry in both groups.
        if (m.kind == ModelKind::Fopdt) expected.push_back({"time_constant_ci", LoopNumber(id.identified.tau1Ci)});
        if (m.kind == ModelKind::Sopdt) {
            expected.push_back({"time_constant_1_ci", LoopNumber(id.identified.tau1Ci)});
            expected.push_back({"time_constant_2_ci", LoopNumber(id.identified.tau2Ci)});
        }
        expected.push_back({"delay_ci", LoopNumber(id.identified.delayCi)});
        expected.push_back({"u0_ci", LoopNumber(id.identified.u0Ci)});
        expected.push_back({"y0_ci", LoopNumber(id.identified.y0Ci)});
        expected.push_back({"rmse", LoopNumber(id.figures.rmse)});
        expected.push_back({"fit", LoopNumber(id.figures.fit)});
        // Samples at 5, 6, ... 200 s: 200 - 5 + 1 = 196, the first one included.
        expected.push_back({"samples", "196"});
        expected.push_back({"residual_correlation", LoopNumber(id.figures.residualCorrelation)});
        expected.push_back({"residuals_white", id.figures.residualsWhite ? "yes" : "no"});
        expected.push_back({"aic", LoopNumber(id.figures.aic)});
        ASSERT_TRUE(SingleStepResponse(record));  // one step, settled
        expected.push_back({"response", "yes"});
        // The default columns 1,2,3 (a name holding ',' cannot be given in
        // --columns): the same as the names above.
        const ProcessResult text = RunBinary({"--data", path, "--identify", "--model", model, "--from", "5"});
        // The same lower bound written with a decimal comma. The expected JSON is built from the
        // same LoopNumber strings as the text, so the separator option may affect how input is
        // read but not how figures are printed.
        const ProcessResult json =
            RunBinary({"--data", path, "--identify", "--model", model, "--from", "5,0", "--json", "--decimal-separator", ","});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        ASSERT_EQ(json.exitCode, 0) << json.err;
        std::string lines, object = "{";
        // Text and JSON are both derived from the one list, so a figure missing from either
        // output, or out of place, breaks the comparison.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [name, value] = expected[i];
            lines += name + " " + value + "\n";
            // JSON has no n/a, so an absent figure becomes null. The model name is quoted, yes and
            // no become booleans, and the remaining values stay bare numbers.
            std::string v = value == "n/a" ? "null" : value;
            if (name == "model") v = "\"" + value + "\"";
            if (name == "residuals_white" || name == "response") v = value == "yes" ? "true" : "false";
            object += (i ? ",\"" : "\"") + name + "\":" + v;
        }
        EXPECT_EQ(text.out, lines) << model;
        EXPECT_EQ(json.out, object + "}\n") << model;
        EXPECT_EQ(text.err, "");
    }
    // The fit itself: the file's fopdt, and auto's choice named.
    const Identification fopdt = Identify(record, ModelKind::Fopdt);
    // The expected gain is the output change over the input change, 25 / 50. This fit takes the
    // whole record, without the 5 s cut used above.
    EXPECT_NEAR(fopdt.identified.model.gain, 0.5, 0.005);
    EXPECT_NEAR(fopdt.identified.model.tau1, 20, 0.2);
    // The delay is held to 0.05 s although samples are 1 s apart, so the fit has to resolve a
    // fraction of a sampling period.
    EXPECT_NEAR(fopdt.identified.model.delay, 3.3, 0.05);
    EXPECT_NEAR(fopdt.identified.model.y0, 20, 0.01);
}

TEST(MeasuredRunner, ColumnsByNameAndByIndexReadTheSame) {
    // The columns stand in the order y, t, u, below a comment line, so the default order would
    // misread them. The input steps by 10 at t = 10 and the output starts to move after t = 12,
    // which makes the delay 2.
    const std::string path = WriteFile(testing::TempDir() + "named.csv", "# rig 3\ny;t;u\n" + [] {
        std::string s;
        for (int k = 0; k < 60; ++k)
            s += std::to_string(20 + (k > 12 ? 5 * (1 - std::exp(-(k - 12) / 8.0)) : 0)) + ";" + std::to_string(k) + ";" +
                 (k >= 10 ? "10" : "0") + "\n";
        return s;
    }());
    const ProcessResult named = RunBinary({"--data", path, "--identify", "--columns", "t,u,y"});
    // Indices count from 1 and are given as time, input, output: t is column 2, u is column 3 and
    // y is column 1.
    const ProcessResult indexed = RunBinary({"--data", path, "--identify", "--columns", "2,3,1"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, indexed.out);
    // A substring match, so further digits after the 2 are accepted.
    EXPECT_NE(named.out.find("delay 2"), std::string::npos) << named.out;
}

// --record: the logger's lines of the body's own run, byte for byte.
TEST(MeasuredRunner, RecordWritesTheBodysStepTestAsTheLoggerDoes) {
    // The same run is made in process, with the settings that the command line below passes as
    // options; the two lists must be kept in step.
    RunInputs inputs;
    inputs.inputTemperature = 150;
    inputs.sensor = {3, 4, 5};
    inputs.seconds = 60;
    const auto run = RunHeadless(inputs, RecordKeeps{true, false});
    StepTestSettings s;
    // Times are counted in steps of 0.01 s: 50 is a sample each 0.5 s and 725 puts the step at
    // 7.25 s. The fixed seed makes the noise repeat, without which a byte comparison could not
    // hold.
    s.sampleSteps = 50, s.stepSteps = 725, s.noise = 0.2, s.quantum = 0.05, s.seed = 99;
    std::string expected = StepTestCsvHeader();
    for (const StepTestSample& sample : LogStepTest(run->Values(0), 150, s)) expected += StepTestCsvLine(sample);
    // Some numbers use a comma and some a point: with the comma as decimal separator, 7.25 and 0.2
    // must still be read.
    const ProcessResult r = RunBinary({"--record", "--temperature", "150", "--sensor", "3", "4", "5", "--time", "60",
                                       "--sample", "0,5", "--step-time", "7.25", "--noise", "0.2", "--quantum", "0,05",
                                       "--seed", "99", "--decimal-separator", ","});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // The 60 s of response follow the step, giving 67.25 s in all. 67.25 / 0.5 = 134.5, so the
    // samples run from 0 to 134, the last at 67 s, plus the header.
    EXPECT_EQ(SplitLines(r.out).size(), 1u + 135u);  // 0 to 67.25 s by 0.5 s
    // The step at 7.25 s falls between two samples: the row at 7 s still shows input 0 and the row
    // at 7.5 s is the first to show 150.
    EXPECT_NE(r.out.find("\n7,0,"), std::string::npos);
    EXPECT_NE(r.out.find("\n7.5,150,"), std::string::npos);
}

// The program's own check of identification: the body's step test, noisy,
// fitted; the gain against the body's, and a second order fitting closer
// than a first.
TEST(MeasuredRunner, TheBodysRecordIdentifiesNearItsOwnGain) {
    // No temperature, sensor or time is given, so the program's defaults apply, matching the
    // default RunInputs used for the reference below.
    const ProcessResult record = RunBinary({"--record", "--noise", "0.05", "--quantum", "0.01"});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const std::string path = WriteFile(testing::TempDir() + "body.csv", record.out);
    const MeasuredRecord r = std::get<MeasuredRecord>(ReadRecordFile(path));
    const auto body = RunHeadless(RunInputs{}, RecordKeeps{true, false});
    // Gain is the last output over the input step, here the default of 200. The tolerances below
    // are 1 % of it, about 0.006.
    const double bodyGain = body->Values(0).back() / 200;  // 0.5982 at 500 s
    const Identification fopdt = Identify(r, ModelKind::Fopdt), sopdt = Identify(r, ModelKind::Sopdt);
    EXPECT_NEAR(fopdt.identified.model.gain, bodyGain, 0.01 * bodyGain);
    EXPECT_NEAR(sopdt.identified.model.gain, bodyGain, 0.01 * bodyGain);
    // Both fits use the same samples, so their rmse values compare directly.
    EXPECT_LT(sopdt.figures.rmse, fopdt.figures.rmse);
    // Neither is the body: residuals far above the noise, and said so.
    EXPECT_GT(sopdt.figures.rmse, 3 * 0.05);
    // What remains after the fit is the shape the model cannot follow, which is correlated from
    // sample to sample.
    EXPECT_FALSE(sopdt.figures.residualsWhite);
    const ProcessResult printed = RunBinary({"--data", path, "--identify", "--model", "auto"});
    // The model line must come first in the output, hence the match at position 0; the later lines
    // are looked for anywhere.
    EXPECT_EQ(printed.out.rfind("model sopdt\n", 0), 0u) << printed.out;
    EXPECT_NE(printed.out.find("residuals_white no\n"), std::string::npos);
    EXPECT_NE(printed.out.find("\nresponse yes\n"), std::string::npos);
}

TEST(MeasuredRunner, HelpDescribesTheMeasuredPlant) {
    const ProcessResult r = RunBinary({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    // Only the presence of each option in the help text is held, so its wording and layout may
    // change freely.
    for (const char* option : {"--data FILE", "--identify", "--record", "--step-time", "--noise", "--quantum", "--seed"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace

namespace {

// --data --tune and --bode: the rules on the record's fitted fopdt, the
// plant's figures on its own response at its median period, as the core
// gives them.
TEST(MeasuredRunner, TuneAndBodeOnARecordUseItsModelAndItsOwnResponse) {
    const std::string path = BodyRecordFile(testing::TempDir() + "tune.csv");
    const MeasuredRecord record = std::get<MeasuredRecord>(ReadRecordFile(path));
    const ZohModel<double> fit = Identify(record, ModelKind::Fopdt).identified.model;
    // The fields go in as gain, delay, time constant. All are plain doubles, so swapping the last
    // two would compile and quietly give other gains.
    const FopdtModel model{fit.gain, fit.delay, fit.tau1};
    const auto response = SingleStepResponse(record);
    ASSERT_TRUE(response);
    const StepResponsePlant plant(response->step, "запись", model);
    // 20 steps of 0.01 s. The margins on the record's response depend on this period, so it has to
    // equal the one the program takes from the record.
    const SampledPlant sampled(*plant.Response(), 20);  // the median period, 0.2 s
    const ProcessResult r = RunBinary({"--data", path, "--tune"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 6u);
    for (const TuningRule rule : {TuningRule::Simc, TuningRule::Amigo, TuningRule::Lambda}) {
        // The gains come from the fitted model alone. The margins are then computed twice, on that
        // model and on the sampled response, because the printed row shows both.
        const auto gains = Tune(rule, ControllerType::PI, model);
        ASSERT_TRUE(gains);
        const auto m = ComputeMargins(*gains, model);
        const auto p = ComputePlantMargins(sampled, *gains);
        ASSERT_TRUE(m && p);
        std::string line = std::string(RuleName(rule)) + " pi " + LoopNumber(gains->kc) + " " + LoopNumber(gains->ti) +
                           " " + LoopNumber(gains->td);
        // Four figures for the model come first, then the same four for the record's plant.
        // Pointers into the two optionals let one loop body write both groups.
        for (const LoopMargins* x : {&*m, &*p})
            line += " " + LoopNumber(x->gainMargin) + " " + LoopNumber(x->phaseMarginDegrees) + " " +
                    LoopNumber(x->delayMargin) + " " + LoopNumber(x->ms);
        line += " 1";
        // The whole row has to match, but its place among the lines is not held.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
    }
    // migo holds Ms <= 1.4 on the record's own response.
    EXPECT_EQ(lines.back().rfind("migo pi ", 0), 0u);
    // The row ends in " 1", so the search for a space starts three characters from the end, past
    // that last separator. It finds the space before the preceding field, which is Ms on the
    // record's plant.
    const double migoMs = std::stod(lines.back().substr(lines.back().rfind(' ', lines.back().size() - 3) + 1));
    EXPECT_LE(migoMs, 1.4 + 1e-6);
    // --bode: P_m of the same response at the same period, the model's own.
    const ProcessResult bode = RunBinary({"--data", path, "--bode"});
    ASSERT_EQ(bode.exitCode, 0) << bode.err;
    const std::vector<std::string> rows = SplitLines(bode.out);
    ASSERT_EQ(rows[0], "omega,plant_db,plant_deg,model_db,model_deg");
    // The frequency grid ends exactly at the Nyquist frequency of the sampled plant, about 15.7
    // rad/s for a period of 0.2 s.
    EXPECT_EQ(rows.back().rfind(LoopNumber(sampled.Nyquist()) + ",", 0), 0u);
    for (const std::size_t row : {1u, 250u, 400u}) {
        // Rows are spaced 100 to a decade with row 401 at 1 rad/s: row 1 is 1e-4 and row 250 is
        // 10^-1.51, about 0.031. The cast to int matters, since subtracting 401 from an unsigned
        // row would wrap around.
        const double w = std::pow(10.0, (int(row) - 401) / 100.0);
        const std::string expected = LoopNumber(w) + "," + LoopNumber(20 * std::log10(std::abs(sampled.At(w).p))) + ",";
        EXPECT_EQ(rows[row].rfind(expected, 0), 0u) << rows[row] << " against " << expected;
        // The commas on both sides force a match of a complete field, not of digits inside a
        // longer number.
        const std::string modelDb = "," + LoopNumber(20 * std::log10(std::abs(ModelResponse(model, w)))) + ",";
        EXPECT_NE(rows[row].find(modelDb), std::string::npos) << rows[row];
    }
    // Refused as for the body: a bad value exits 1, a usage error 2.
    EXPECT_EQ(RunBinary({"--data", path, "--tune", "--filter", "0"}).exitCode, 1);
    EXPECT_EQ(RunBinary({"--data", path, "--tune", "--rule", "simc"}).exitCode, 2);
    EXPECT_EQ(RunBinary({"--data", path, "--loop", "--rule", "simc", "--final"}).exitCode, 2);
    EXPECT_EQ(RunBinary({"--data", path, "--bode", "--setpoint", "3"}).exitCode, 2);
}

// --data --loop on the body's own clean step test, its record moved to an
// operating point (y + 20, u + 5): the record's response by superposition
// runs the body's grid loop, offset by the operating point, the setpoint and
// limits given in the record's units.
TEST(MeasuredRunner, LoopOnTheBodysRecordIsTheBodysLoopFromTheOperatingPoint) {
    RunInputs inputs;
    inputs.seconds = 300;
    const auto run = RunHeadless(inputs, RecordKeeps{true, false});
    StepTestSettings s;
    // A sample at each 0.01 s step, with the input stepping at 10 s, so the record spans 310 s.
    s.sampleSteps = 1, s.stepSteps = 1000;
    std::string text = "t,u,y\n";
    for (StepTestSample sample : LogStepTest(run->Values(0), 200, s)) {
        // The sample is a copy, so the shift changes the written line only.
        sample.input += 5, sample.output += 20;
        text += StepTestCsvLine(sample);
    }
    const std::string path = WriteFile(testing::TempDir() + "loop.csv", text);
    const ProcessResult body =
        RunBinary({"--loop", "--kc", "4", "--ti", "30", "--setpoint", "100", "--sample", "0.5", "--time", "310", "--csv"});
    // Everything absolute is shifted: setpoint 100 becomes 120 with y, and limits 5 to 1005 are 0
    // to 1000 above the operating input. No --time is given; the row count below shows that the
    // record's 310 s are used.
    const ProcessResult data = RunBinary({"--data", path, "--loop", "--kc", "4", "--ti", "30", "--setpoint", "120",
                                          "--umin", "5", "--umax", "1005", "--sample", "0.5", "--csv"});
    ASSERT_EQ(body.exitCode, 0) << body.err;
    ASSERT_EQ(data.exitCode, 0) << data.err;
    // The notice goes to stderr with exit code 0, which leaves stdout as pure CSV.
    EXPECT_EQ(data.err, "thermoreg-run: the loop ran on the record's own response by superposition\n");
    const std::vector<std::string> a = SplitLines(body.out), b = SplitLines(data.out);
    ASSERT_EQ(a.size(), 31001u);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(b[0], "t,r,y,u,face,y_model");
    // The record's response holds 300 s after its step; the loop's first
    // 300 s need no more.
    double worst = 0;
    // A stride of 7 shares no factor with the 50 rows of a control period, so the checked rows
    // fall on all positions within the period.
    for (std::size_t i = 1; i <= 30000; i += 7) {
        double x[6], z[6];
        ASSERT_EQ(std::sscanf(a[i].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &x[0], &x[1], &x[2], &x[3], &x[4], &x[5]), 6);
        ASSERT_EQ(std::sscanf(b[i].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &z[0], &z[1], &z[2], &z[3], &z[4], &z[5]), 6);
        // Time and setpoint are compared exactly, since both runs print the same grid and 100 + 20
        // is exact. The computed signals get a tolerance.
        ASSERT_EQ(z[0], x[0]) << b[i];
        EXPECT_EQ(z[1], x[1] + 20) << b[i];
        // The differences in u and face are divided by 10, so the one limit of 1e-9 means 1e-8 for
        // them and 1e-9 for the output.
        worst = std::max({worst, std::abs(z[2] - (x[2] + 20)), std::abs(z[3] - (x[3] + 5)) / 10,
                          std::abs(z[4] - (x[4] + 5)) / 10});
    }
    EXPECT_LT(worst, 1e-9) << "row by row against " << a[1000] << " / " << b[1000];
}

// A record of several steps from a known fopdt (K = 0.5, tau = 12, theta =
// 2.5, from u = 10, y = 20): the loop runs on its regularised response, the
// defaults from the record (r its largest output, u within its inputs); a
// record drowned in noise leaves only the model, and says so.
TEST(MeasuredRunner, LoopOnARecordOfSeveralStepsRunsOnItsEstimateOrSaysOnlyTheModelIs) {
    const auto file = [](double noise) {
        std::string text = "t,u,y\n";
        const std::pair<double, double> steps[] = {{15, 60}, {120, 30}, {220, 50}};
        for (int k = 0; k <= 320; ++k) {
            // Levels in steps are absolute inputs, so before carries the previous level to turn
            // each into a change: +50, -30, then +20.
            double u = 10, y = 20, before = 10;
            for (const auto& [at, value] : steps) {
                const double since = k - at - 2.5;
                if (k >= at) u = value;
                // Responses to the changes add up. A step that has not yet arrived contributes 0,
                // so the loop needs no early exit. Settled outputs are 45, 30 and 40.
                y += (value - before) * (since > 0 ? 0.5 * (1 - std::exp(-since / 12)) : 0);
                before = value;
            }
            char line[96];
            // The squared k scrambles the phase of the sine, giving an irregular but repeatable
            // disturbance. A second call with the same amplitude returns the same text.
            std::snprintf(line, sizeof line, "%d,%g,%.6f\n", k, u, y + noise * std::sin(12.9898 * k * k + 78.233));
            text += line;
        }
        return text;
    };
    const std::string path = WriteFile(testing::TempDir() + "steps.csv", file(0.02));
    const ProcessResult analysis = RunBinary({"--data", path, "--loop", "--rule", "simc", "--analyze"});
    ASSERT_EQ(analysis.exitCode, 0) << analysis.err;
    // With several steps the notice says estimated response, where a single settled step gives the
    // record's own response.
    EXPECT_EQ(analysis.err, "thermoreg-run: the loop ran on the record's estimated response by superposition\n");
    const std::vector<std::string> rows = SplitLines(analysis.out);
    ASSERT_GT(rows.size(), 3u);
    EXPECT_EQ(rows[0], "plant fir");
    EXPECT_EQ(rows[1], "u0 10");
    ASSERT_EQ(rows[2].rfind("y0 ", 0), 0u);
    EXPECT_NEAR(std::stod(rows[2].substr(3)), 20, 0.05) << rows[2];
    const ProcessResult csv = RunBinary({"--data", path, "--loop", "--rule", "simc", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> lines = SplitLines(csv.out);
    ASSERT_EQ(lines.size(), 32001u);  // 320 s at 0.01 s
    double highest = 0;
    // The largest output is taken from the printed text, rounded to six decimals as the program
    // reads it, so that the setpoint can be compared exactly below.
    for (const std::string& line : SplitLines(file(0.02)))
        if (line[0] != 't') highest = std::max(highest, std::stod(line.substr(line.rfind(',') + 1)));
    // Start values lie outside the possible range, so the first row replaces both extremes.
    double lowU = 1e9, highU = -1e9, last = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        double t, r, y, u;
        // Only the first four columns are read; whatever follows them is ignored.
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf,%lf,%lf,%lf", &t, &r, &y, &u), 4) << lines[i];
        ASSERT_EQ(r, highest) << lines[i];
        lowU = std::min(lowU, u), highU = std::max(highU, u), last = y;
    }
    // The limits are the record's smallest and largest input and hold without tolerance.
    EXPECT_GE(lowU, 10);
    EXPECT_LE(highU, 60);
    // The largest output is near 45, so 1 % of the rise from 20 allows about 0.25.
    EXPECT_NEAR(last, highest, 0.01 * (highest - 20)) << "the loop reaches the largest output the record reached";
    // A disturbance of 40 exceeds the largest change the steps cause, 25.
    const std::string noisy = WriteFile(testing::TempDir() + "noisy.csv", file(40));
    const ProcessResult model = RunBinary({"--data", noisy, "--loop", "--rule", "simc", "--analyze"});
    ASSERT_EQ(model.exitCode, 0) << model.err;
    EXPECT_EQ(model.out.rfind("plant model\nu0 10\n", 0), 0u) << model.out;
    // The match stops at the colon: a reason has to follow the fixed part, but its wording is
    // open.
    EXPECT_NE(model.err.find("the loop ran on the fitted fopdt: only the model is available: "), std::string::npos)
        << model.err;
}

// --data --export python: the regulator --data --loop runs, its step in
// the record's units, answers the lab's absolute r and y with the lab's
// absolute u (to a rounding: y read back as y0 + the lab's deviation).
TEST(MeasuredRunner, ExportOnARecordAnswersInTheRecordsUnits) {
    std::string text = "t,u,y\n";
    for (int k = 0; k <= 240; ++k) {
        const double u = k < 10 ? 10 : k < 120 ? 50 : 30;
        const auto s = [](double t) { return t > 2 ? 0.5 * (1 - std::exp(-(t - 2) / 10)) : 0; };
        // Two changes of the input, +40 at 10 s and -20 at 120 s, each through the delayed unit
        // response s of gain 0.5. The output settles at 40 and then at 30.
        const double y = 20 + 40 * s(k - 10) - 20 * s(k - 120) + 0.01 * std::sin(12.9898 * k * k);
        char line[96];
        std::snprintf(line, sizeof line, "%d,%g,%.6f\n", k, u, y);
        text += line;
    }
    const std::string path = WriteFile(testing::TempDir() + "export.csv", text);
    const std::vector<std::string> options = {"--data", path, "--loop", "--rule", "simc", "--setpoint", "35"};
    // Each call copies the shared options before adding its own, so the analysis and the CSV
    // describe the same loop.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = options;
        args.insert(args.end(), more.begin(), more.end());
        return RunBinary(args);
    };
    const ProcessResult analysis = with({"--analyze"});
    ASSERT_EQ(analysis.exitCode, 0) << analysis.err;
    const std::vector<std::string> rows = SplitLines(analysis.out);
    ASSERT_EQ(rows[0], "plant fir");
    // The third line reads "y0 " and a number; this is the resting output from which the loop
    // starts.
    const double y0 = std::stod(rows[2].substr(3));
    const ProcessResult csv = with({"--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> lines = SplitLines(csv.out);
    std::vector<RegulatorSample> lab;
    // Each CSV row holds the output at the end of its 0.01 s step, whereas the regulator acts on
    // the output at the start. Before the first row that is y0.
    double yBefore = y0;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        double t, r, y, u;
        ASSERT_EQ(std::sscanf(lines[n].c_str(), "%lf,%lf,%lf,%lf", &t, &r, &y, &u), 4);
        // One row in 100 starts a control period. The sample must be stored before yBefore is
        // updated, or the regulator would be fed an output that its own u had already moved.
        if ((n - 1) % 100 == 0) lab.push_back({r, yBefore, u});  // the record's period, 1 s
        yBefore = y;
    }
    // 240 s at one sample a second; the count is checked before the samples are replayed.
    ASSERT_EQ(lab.size(), 240u);
    ProcessResult exported = RunBinary({"--data", path, "--export", "python", "--rule", "simc", "--setpoint", "35"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // The operating point is written into the script as a comment. Only u0 is matched, as y0 is an
    // estimate.
    EXPECT_NE(exported.out.find("#   operating point u0 = 10, y0 = "), std::string::npos);
    const ExportedRun device = RunExportedPython(exported.out, lab);
    ASSERT_EQ(device.failure, "");
    // Equal lengths are required first, because the loop below indexes both lists by the same k.
    ASSERT_EQ(device.u.size(), lab.size());
    for (std::size_t k = 0; k < lab.size(); ++k)
        ASSERT_NEAR(device.u[k], lab[k].u, 1e-9 * std::max(1.0, std::abs(lab[k].u))) << "sample " << k << " "
                                                                                         << Bits(device.u[k]);
    // Holding 35 from a rest at 20 with gain 0.5 takes about 15 / 0.5 = 30 above the operating
    // input of 10.
    EXPECT_GT(lab.back().u, 10) << "the loop holds the output above the operating point";
}

}  // namespace

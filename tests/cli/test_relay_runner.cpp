// thermoreg-run --relay, held against the core it prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "control/tuning_rules.h"
#include "loop_commands.h"
#include "relay_command.h"
#include "run_binary.h"
#include "runner_options.h"
#include "text/temperature_text.h"

using namespace thermoreg;

namespace {

// Each plant is computed once per sensor position and kept in a static map, so the tests share it.
// The map's shared_ptr keeps the response alive until the process ends, which is what lets callers
// hold the returned reference. The result is dereferenced unchecked, so pass only positions for
// which the computation yields a response.
const PlantResponse& PlantOf(SensorPosition sensor) {
    static std::map<std::tuple<int, int, int>, std::shared_ptr<const PlantResponse>> made;
    auto& response = made[{sensor.x, sensor.r, sensor.f}];
    if (!response) response = ComputePlantResponse(200, sensor).response;
    return *response;
}

// The test the runner should run for these settings: the bias, amplitude
// and asymmetry defaulted as it documents.
struct Expected {
    // Built by CoreTest and read by AnalysisText. The sampled plant is kept beside the analysis
    // because the rule rows need the same plant at the same sample period.
    RelayTestSettings settings;
    RelayRecord record;
    RelayAnalysis analysis;
    std::optional<SampledPlant> plant;
};

// Runs the relay test directly in the core, giving the values the binary's output is compared
// with. Without a low amplitude the relay is symmetric and the analysis is expected to carry no
// model; with one, as in the 30 of the coarse case, a model is expected too.
Expected CoreTest(SensorPosition sensor, int seconds, double setpoint, int sampleSteps, std::optional<double> low,
             double hysteresis) {
    RelayTestSettings s;
    s.sensor = sensor, s.seconds = seconds, s.sampleSteps = sampleSteps;
    const PlantResponse& plant = PlantOf(sensor);
    s.relay.setpoint = setpoint;
    // In steady state the output is the gain times the input, so this input settles at the
    // setpoint.
    s.relay.bias = setpoint / plant.FinalGain();
    // The amplitude depends on the bias, so the bias must be set first. 0 and 1000 are the output
    // limits passed to the default.
    s.relay.high = DefaultRelayAmplitude(s.relay.bias, 0, 1000);
    s.relay.low = low.value_or(s.relay.high);
    s.relay.hysteresis = hysteresis;
    RelayExperiment experiment;
    RelayRecord rec = experiment.Run(s);
    std::optional<SampledPlant> sampled(std::in_place, plant, sampleSteps);
    // The measurement is taken from the record here, before the return statement moves the record
    // into the result.
    RelayAnalysis analysis = AnalyzeRelayTest(rec.Measurement(), s.relay, &*sampled);
    return {s, std::move(rec), std::move(analysis), std::move(sampled)};
}

// Builds the whole --analyze output in its printed order, since the caller compares it byte for
// byte. The plant's ultimate point is dereferenced, so the analysis must have been made with a
// sampled plant, as CoreTest does.
std::string AnalysisText(const Expected& e) {
    const RelayAnalysis& a = e.analysis;
    const RelaySettings& r = e.settings.relay;
    const RelayMeasurement& m = a.measured;
    // Taking an optional lets plain numbers and values that may be missing share one formatter;
    // LoopNumber decides how a missing one is written.
    auto line = [](const char* name, std::optional<double> v) { return std::string(name) + " " + LoopNumber(v) + "\n"; };
    std::string text = line("relay_bias", r.bias) + line("relay_amplitude", r.high) + line("relay_asymmetry", r.low) +
                       line("hysteresis", r.hysteresis) + line("amplitude", m.amplitude) + line("period", m.period) +
                       line("periods", m.periods) + line("settle_time", m.settleTime) +
                       "settled " + (m.settled ? "yes" : "no") + "\n" + line("ultimate_gain", a.ultimateGain) +
                       line("ultimate_period", m.period) +
                       line("point_real", a.nyquistPoint ? std::optional(a.nyquistPoint->real()) : std::nullopt) +
                       line("point_imag", a.nyquistPoint ? std::optional(a.nyquistPoint->imag()) : std::nullopt) +
                       line("plant_ultimate_gain", a.plant->gain) + line("plant_ultimate_period", a.plant->period) +
                       line("ultimate_gain_error", a.gainErrorPercent) + line("ultimate_period_error", a.periodErrorPercent);
    // The model rows exist only for unequal amplitudes. The model is dereferenced here, so a
    // caller must first have checked that an asymmetric test produced one.
    if (r.high != r.low)
        text += line("gain", a.model->gain) + line("delay", a.model->delay) + line("time_constant", a.model->timeConstant);
    return text;
}

}  // namespace

TEST(RelayRunner, AnalysisAsTheCoreMeasuresIt) {
    // The fields after args repeat in numbers what the arguments say, or what the runner assumes
    // when they say nothing. They must be changed together with args.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        SensorPosition sensor;
        int seconds;
        double setpoint;
        int sampleSteps;
        std::optional<double> low;
        double hysteresis;
    };
    // One step is 0.01 s, so --sample 0.05 is 5 steps. The first case passes no settings at all
    // and so pins the runner's defaults: sensor 5 5 5, 500 s, setpoint 100 and a sample of one
    // step.
    const Case cases[] = {
        {"defaults", {"--relay", "--analyze"}, {5, 5, 5}, 500, 100, 1, std::nullopt, 0},
        {"asymmetric_hysteresis_coarse",
         {"--relay", "--analyze", "--sensor", "4", "5", "5", "--sample", "0.05", "--relay-asymmetry", "30",
          "--hysteresis", "0.2", "--setpoint", "80", "--time", "300"},
         {4, 5, 5}, 300, 80, 5, 30, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected e = CoreTest(c.sensor, c.seconds, c.setpoint, c.sampleSteps, c.low, c.hysteresis);
        // A run that never settled would leave little to compare, so the test ends here instead of
        // matching mostly missing values.
        ASSERT_TRUE(e.analysis.measured.settled);
        // Ties the model to the asymmetry in both directions, and guards the dereference in
        // AnalysisText.
        ASSERT_EQ(e.analysis.model.has_value(), c.low.has_value());
        const auto r = RunBinary(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, AnalysisText(e));
    }
    // The defaults as documented: the bias holds the setpoint, the
    // amplitude is half of it, and the relay lands a few per cent from the
    // plant's exact ultimate point.
    const Expected e = CoreTest({5, 5, 5}, 500, 100, 1, std::nullopt, 0);
    // A tolerance is needed because dividing by the gain and multiplying back may round.
    EXPECT_NEAR(e.settings.relay.bias * PlantOf({5, 5, 5}).FinalGain(), 100, 1e-12);
    // Exact equality holds because halving a double of this size does not round.
    EXPECT_EQ(e.settings.relay.high, e.settings.relay.bias / 2);
    // The error is signed, so its absolute value is bounded.
    EXPECT_LT(std::abs(*e.analysis.gainErrorPercent), 5);
    EXPECT_LT(std::abs(*e.analysis.periodErrorPercent), 5);
}

TEST(RelayRunner, JsonAndTuneRows) {
    // The same settings as the coarse asymmetric case above. The asymmetry is needed because the
    // time constant and the amigo rule both come from the model.
    const Expected e = CoreTest({4, 5, 5}, 300, 80, 5, 30, 0.2);
    const std::vector<std::string> common = {"--relay", "--sensor", "4", "5", "5", "--sample", "0.05",
                                             "--relay-asymmetry", "30", "--hysteresis", "0.2", "--setpoint", "80",
                                             "--time", "300"};
    // Copies the common arguments on each call, so options added for one run do not reach the
    // next.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return RunBinary(args);
    };
    // --json: the same values, settled as true or false.
    const auto json = with({"--analyze", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that also pins relay_bias as the first key.
    EXPECT_EQ(json.out.rfind("{\"relay_bias\":" + LoopNumber(e.settings.relay.bias) + ",", 0), 0u) << json.out;
    EXPECT_NE(json.out.find(",\"settled\":true,"), std::string::npos);
    EXPECT_NE(json.out.find(",\"ultimate_gain\":" + LoopJsonNumber(e.analysis.ultimateGain) + ","), std::string::npos);
    // The closing brace and newline pin time_constant as the last key of the object.
    EXPECT_NE(json.out.find(",\"time_constant\":" + LoopJsonNumber(e.analysis.model->timeConstant) + "}\n"),
              std::string::npos);

    // --tune: rows as --tune writes them, the margins of the test's model and
    // of the plant at the test's sample period.
    for (const ControllerType type : {ControllerType::P, ControllerType::PI, ControllerType::PID}) {
        SCOPED_TRACE(ControllerName(type));
        std::string want;
        // Passing the sampled plant is what fills the plant margins asserted below.
        for (const RelayRuleRow& row : RelayRuleRows(e.analysis, type, kDefaultDerivativeFilter, &*e.plant)) {
            ASSERT_TRUE(row.gains) << row.name;
            ASSERT_TRUE(row.plantMargins) << row.name;
            const auto& g = *row.gains;
            const auto& m = *row.modelMargins;
            const auto& p = *row.plantMargins;
            want += row.name + " " + ControllerName(type);
            // Eleven numbers per row: three gains, then gain margin, phase margin, delay margin
            // and ms for the model, and the same four for the plant. The elements of the list must
            // share one type, so plain doubles are wrapped; the phase and delay margins already
            // are optionals and may be missing.
            for (const auto& v : {std::optional(g.kc), std::optional(g.ti), std::optional(g.td),
                                  std::optional(m.gainMargin), m.phaseMarginDegrees, m.delayMargin, std::optional(m.ms),
                                  std::optional(p.gainMargin), p.phaseMarginDegrees, p.delayMargin, std::optional(p.ms)})
                want += " " + LoopNumber(v);
            want += " 1\n";
        }
        const auto tune = with({"--tune", "--controller", ControllerName(type)});
        EXPECT_EQ(tune.exitCode, 0) << tune.err;
        EXPECT_EQ(tune.out, want);
        // Fixes the number of rules, one for P and three for PI and PID, so that matching but
        // short or empty output cannot pass.
        EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), type == ControllerType::P ? 1 : 3);
    }
    // zn's gains are Ziegler and Nichols' from the measured point.
    const auto zn = TuneFromUltimate(UltimateRule::ZieglerNichols, ControllerType::PI, *e.analysis.ultimateGain,
                                     *e.analysis.measured.period);
    // The row order matters below: index 0 is zn, worked from the measured ultimate point, and
    // index 2 is amigo, worked from the fitted model.
    const auto rows = RelayRuleRows(e.analysis, ControllerType::PI, kDefaultDerivativeFilter, &*e.plant);
    // Exact comparison is right here, as both sides must follow the same calculation from the same
    // doubles.
    EXPECT_EQ(rows[0].gains->kc, zn->kc);
    EXPECT_EQ(rows[2].gains->kc, Tune(TuningRule::Amigo, ControllerType::PI, *e.analysis.model)->kc);
    // No --controller is given, so finding a pi row below also checks what the runner tunes by
    // default.
    const auto tuneJson = with({"--tune", "--json"});
    EXPECT_EQ(tuneJson.out.rfind("{\"model\":{\"gain\":" + LoopJsonNumber(e.analysis.model->gain), 0), 0u);
    EXPECT_NE(tuneJson.out.find("{\"rule\":\"amigo\",\"controller\":\"pi\",\"kc\":" + LoopJsonNumber(rows[2].gains->kc)),
              std::string::npos);
}

TEST(RelayRunner, CsvAndLinesOfTheRecord) {
    // Not steady in 20 s: every step of the run.
    RelayTestSettings s;
    s.seconds = 20, s.sampleSteps = 10;
    // Positional, in the order setpoint, bias, high, low, hysteresis; it must agree with the
    // arguments passed to the binary below.
    s.relay = {60, 150, 40, 40, 0};
    RelayExperiment experiment;
    const RelayRecord rec = experiment.Run(s);
    // 20 s at 0.01 s a step.
    ASSERT_EQ(rec.Steps(), 2000);
    std::string csv(kRelayCsvHeader);
    // The sink answers true to every piece, so the entire record is gathered behind the header.
    WriteRelayCsvRows(rec, 0, rec.Steps(), [&](std::string_view piece) {
        csv += piece;
        return true;
    });
    const std::vector<std::string> args = {"--relay", "--time", "20", "--sample", "0.1", "--setpoint", "60",
                                           "--relay-bias", "150", "--relay-amplitude", "40"};
    std::vector<std::string> csvArgs = args;
    csvArgs.push_back("--csv");
    const auto r = RunBinary(csvArgs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, csv);
    // The header with its newline takes 8 characters, so the search from 8 finds the end of the
    // first data row. The output starts at 0, below the setpoint of 60, so the relay is high and u
    // is 150 + 40 = 190.
    EXPECT_EQ(csv.substr(0, csv.find('\n', 8) + 1), "t,r,y,u\n0.01,60,0,190\n");
    std::string lines;
    // Without --csv the output is one temperature per line, with no header. The point used here
    // matches the C locale set for the run.
    for (const double y : rec.Y(rec.Steps())) lines += TemperatureText(y, ".") + "\n";
    const auto plain = RunBinary(args, {"LC_ALL=C"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, lines);
    // The numbers take the separator given, as the loop's do.
    std::vector<std::string> comma = csvArgs;
    // The second --sample follows the 0.1 already in the arguments and has to replace it. The
    // expected text is unchanged: the separator governs how options are read, while the CSV keeps
    // its points.
    comma.insert(comma.end(), {"--decimal-separator", ",", "--sample", "0,1"});
    EXPECT_EQ(RunBinary(comma).out, csv);
}

TEST(RelayRunner, RefusalsNameTheirOption) {
    // Exit 1 is a refused value and exit 2 a usage error. The start is compared as a prefix, so an
    // empty one accepts whatever message is printed.
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string start;  // of stderr
    };
    // With bias 100 the low level is 100 - 101 = -1, below the limit of 0, for both asymmetry 101
    // and amplitude 101. The first names the asymmetry; the second names the amplitude, because
    // the low side was not given and follows it. A sample of 0.015 is refused as one and a half
    // steps. Where --relay-bias follows --hysteresis, it must be seen as an option and not taken
    // as the value.
    const Case cases[] = {
        {{"--relay", "--hysteresis", "-1"}, 1, "--hysteresis: "},
        {{"--relay", "--hysteresis", "nan"}, 1, "--hysteresis: "},
        {{"--relay", "--relay-bias", "abc"}, 1, "--relay-bias: 'abc' is not a valid floating point value"},
        {{"--relay", "--relay-bias", "1e13"}, 1, "--relay-bias: "},
        {{"--relay", "--relay-bias", "100", "--relay-amplitude", "0"}, 1, "--relay-amplitude: "},
        {{"--relay", "--relay-bias", "100", "--relay-amplitude", "950"}, 1, "--relay-amplitude: "},
        {{"--relay", "--relay-bias", "100", "--relay-asymmetry", "101"}, 1, "--relay-asymmetry: "},
        {{"--relay", "--relay-bias", "100", "--relay-amplitude", "101"}, 1, "--relay-amplitude: "},
        {{"--relay", "--relay-bias", "100", "--umin", "5", "--umax", "1"}, 1, "--umin: "},
        {{"--relay", "--relay-bias", "100", "--umax", "inf"}, 1, "--umax: "},
        {{"--relay", "--relay-bias", "1000"}, 1, "--relay-bias: "},  // at the limit: no amplitude
        {{"--relay", "--umax", "100"}, 1, "--setpoint: "},           // the default bias past it
        {{"--relay", "--setpoint", "inf"}, 1, "--setpoint: "},
        {{"--relay", "--relay-bias", "100", "--sample", "0.015"}, 1, "--sample: "},
        {{"--relay", "--tune", "--filter", "0"}, 1, "--filter: "},
        {{"--relay", "--sensor", "11", "5", "5"}, 1, "--relay-bias: "},  // no plant: no default bias
        {{"--relay", "--temperature", "0"}, 1, "--relay-bias: "},
        {{"--relay", "--sensor", "12", "5", "5"}, 1, ""},
        {{"--relay", "--final"}, 2, "thermoreg-run: --relay excludes --final\n"},
        {{"--hysteresis", "1"}, 2, "thermoreg-run: --relay-bias, --relay-amplitude, --relay-asymmetry and --hysteresis go with --relay\n"},
        {{"--relay", "--loop"}, 2, "thermoreg-run: --relay excludes --loop, --bode and --export\n"},
        {{"--relay", "--bode"}, 2, "thermoreg-run: --relay excludes --loop, --bode and --export\n"},
        {{"--relay", "--export", "c"}, 2, "thermoreg-run: --relay excludes --loop, --bode and --export\n"},
        {{"--relay", "--kc", "1"}, 2, "thermoreg-run: --relay takes only"},
        {{"--relay", "--disturbance", "1"}, 2, "thermoreg-run: --relay takes only"},
        {{"--relay", "--controller", "pi"}, 2, "thermoreg-run: --controller and --filter go with --relay --tune\n"},
        {{"--relay", "--tune", "--controller", "pd"}, 2, "thermoreg-run: --controller takes p, pi or pid\n"},
        {{"--relay", "--tune", "--analyze"}, 2, "thermoreg-run: --relay --tune excludes --analyze\n"},
        {{"--relay", "--json"}, 2, "thermoreg-run: --json goes with --analyze or --tune\n"},
        {{"--relay", "--field", "3"}, 2, "thermoreg-run: --field excludes --relay\n"},
        {{"--relay", "--sensor", "5", "5", "5", "--sensor", "2", "5", "5"}, 2, "thermoreg-run: --relay takes one --sensor\n"},
        {{"--relay", "--record"}, 2, "thermoreg-run: --relay and its options exclude --identify and --record\n"},
        {{"--hysteresis", "1", "--data", "x", "--identify"}, 2,
         "thermoreg-run: --relay and its options exclude --identify and --record\n"},
        {{"--relay", "--relay-bias"}, 2, "thermoreg-run: --relay-bias needs a value\n"},
        {{"--relay", "--hysteresis", "--relay-bias", "1"}, 2, "thermoreg-run: --hysteresis needs a value\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        std::vector<std::string> args = c.args;
        // Keeps a line that is wrongly accepted to a short run. It also puts an option behind the
        // trailing --relay-bias, which must still report that its value is missing.
        args.insert(args.end(), {"--time", "3"});
        const auto r = RunBinary(args, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, c.exit) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << shown << r.err;
        // The usage hint must appear for usage errors and must not appear for refused values.
        EXPECT_EQ(r.err.find("usage") != std::string::npos, c.exit == 2) << shown;
    }
}

TEST(RelayRunner, StopsAtTheFirstFailedWrite) {
    for (const LoopOutput output : {LoopOutput::Lines, LoopOutput::Csv}) {
        // On Linux each write to this device fails with ENOSPC, which stands in for a full disk.
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0) << "no /dev/full";
        LineWriter out(full);
        RelayOptions r;
        // The bias has to be given, because this sensor has no plant response from which a default
        // could be derived.
        r.relay = true, r.bias = "150";
        LoopOptions o;
        RunInputs inputs;
        // At 0.01 s a step this is a million steps, so a run that ignored the failed write would
        // be long.
        inputs.seconds = 10000;
        inputs.sensor = {11, 5, 5};  // never steady: the run would take every step
        RunRelayCommand(r, o, inputs, output, ".", out, nullptr);
        // The writer must still report the error of the failed write once the command has
        // returned.
        EXPECT_EQ(out.Error(), ENOSPC);
        close(full);
    }
}

// The parser under many seeded random command lines made of the relay's
// options, the loop's and hostile values: it answers each, never crashes,
// and a line it takes converts or is refused with its option named.
TEST(RelayRunner, ParserTakesHostileCommandLines) {
    const std::vector<std::string> words = {
        "--relay", "--relay-bias", "--relay-amplitude", "--relay-asymmetry", "--hysteresis", "--setpoint", "--sample",
        "--umin", "--umax", "--tune", "--analyze", "--csv", "--json", "--controller", "--filter", "--loop", "--kc",
        "--field", "--sensor", "1", "-1", "0,5", "1e999", "nan", "inf", "", "+-2", "\x1b[2J", "\xff\xfe", "pi", "5",
        "--", "-h", "0x10", "1e-320", "   7", "1.5.5", "\u202e9"};
    // A fixed seed makes a failure repeatable. The engine's sequence is set by the standard, and
    // plain modulo avoids the library distributions, whose results may differ between
    // implementations.
    std::mt19937 random(20270101);
    int taken = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> args;
        const int n = int(random() % 8);
        for (int k = 0; k < n; ++k) args.push_back(words[random() % words.size()]);
        // Half the lines start with --relay, so that enough of them get past the parser to reach
        // the conversions below.
        if (random() % 2) args.insert(args.begin(), "--relay");
        std::string error;
        const auto options = ParseRunnerOptions(args, error);
        // Exactly one of the two must come back: options, or an error text.
        EXPECT_EQ(options.has_value(), error.empty());
        if (!options || !options->relay.relay) continue;
        ++taken;
        // The parser leaves these values as text, so a line it accepts can still hold nan or an
        // escape sequence. Converting them here covers the second stage.
        for (const auto& [text, name] : {std::pair{options->relay.bias, "--relay-bias"},
                                         {options->relay.amplitude, "--relay-amplitude"},
                                         {options->relay.hysteresis, "--hysteresis"},
                                         {options->loop.setpoint, "--setpoint"}}) {
            try {
                // With a comma as separator, 0,5 is a number. Any exception other than EInputError
                // leaves the loop and fails the test.
                LoopOptionNumber(text, name, ",");
            } catch (const EInputError& e) {
                EXPECT_EQ(e.Message().rfind(std::string(name) + ": ", 0), 0u) << e.Message();
            }
        }
    }
    // Guards against a change of the word list after which hardly any line is accepted and the
    // checks above no longer run.
    EXPECT_GT(taken, 1000);
}

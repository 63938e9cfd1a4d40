/*
 * Turns the argument list into one RunnerOptions, or into an error message and no options. A
 * single loop reads the arguments from left to right, handling the runner's own options itself and
 * offering the rest to the measured, loop and relay parsers in turn; these share the index, which
 * each moves over the values it takes. Combinations are judged only after the loop, so the order
 * of the options on the line does not matter to them. Exactly one set of checks then applies:
 * relay on a record, record alone, relay on the grid, or the plain run and regulator. Numbers stay
 * texts throughout, and a separate function finds the first of them that is no integer.
 */
#include "runner_options.h"

#include <algorithm>

#include "option_text.h"
#include "text/text_to_int.h"

namespace thermoreg {

const char* const kRunnerUsage =
    "usage: thermoreg-run [--temperature TEXT] [--sensor X R F] [--time SECONDS]\n"
    "                     [--decimal-separator C] [--csv | --final | --analyze]\n"
    "                     [--field SECONDS]\n"
    "                     [--tune | --loop | --bode ...] [--json]   (regulator design, below)\n"
    "\n"
    "Runs the heat model without the window and prints the sensor's temperature\n"
    "after every step of 0.01 s, one line a step, as the window's list shows it.\n"
    "\n"
    "  --temperature TEXT      input temperature, an integer (default 200)\n"
    "  --sensor X R F          sensor cell, X 1-11, R 1-15, F 1-10 (default 5 5 5);\n"
    "                          up to 8 times, one run reading every cell: each output\n"
    "                          then holds every sensor in the order given (lines of\n"
    "                          tab-separated texts, a CSV column 'T_X_R_F' each, a\n"
    "                          final line each, 'sensor X R F' before each analysis)\n"
    "  --time SECONDS          model time, 1-10000 (default 500)\n"
    "  --decimal-separator C   one visible punctuation mark or symbol, not a sign\n"
    "                          (default: the locale's); the regulator's numbers\n"
    "                          take it or '.'\n"
    "  --csv                   a header 't,T' and one 'time,temperature' line a step,\n"
    "                          shortest round-trip numbers with '.'\n"
    "  --final                 only the final temperature\n"
    "  --analyze               the step response's characteristics, one 'name value'\n"
    "                          a line: final, gain, delay, time_constant, rise_time,\n"
    "                          settling_time, overshoot (%), settled (yes/no);\n"
    "                          times in seconds, numbers with '.', n/a where undefined\n"
    "  --field SECONDS         the whole grid at that model time (0.01 to the run's\n"
    "                          time, whole steps) instead: 1,650 lines 'x r f T',\n"
    "                          1-based, f fastest, then r, then x; with --csv\n"
    "                          a header 'x,r,f,T' and shortest round-trip numbers\n"
    "  --help                  this text\n";

namespace {

// --data FILE with --relay (the test on the record's plant): of the body's
// options only --time (the test's; default the record's length), of the
// record's --columns, --from and --to, the relay's as for the body.
bool CheckRelayOnRecordUsage(const std::vector<std::string>& args, RunnerOptions& options, bool formatGiven,
                             std::string& error) {
    const MeasuredOptions& m = options.measured;
    // Searches the raw arguments because the temperature, sensor and time fields hold default
    // texts when nothing was typed, so their contents cannot tell whether the user gave them.
    const auto given = [&](const char* name) { return std::find(args.begin(), args.end(), name) != args.end(); };
    if (m.identify || m.record) {
        error = "--relay and its options exclude --identify and --record";
        return false;
    }
    if (!m.data) {
        error = "--columns, --from and --to go with --data";
        return false;
    }
    if (given("--sensor") || given("--temperature") || options.field) {
        error = "--data excludes --sensor, --temperature and --field";
        return false;
    }
    if (m.model) {
        error = "--model goes with --identify";
        return false;
    }
    if (m.stepTime || m.noise || m.quantum || m.seed) {
        error = "--step-time, --noise, --quantum and --seed go with --record";
        return false;
    }
    // Lets the relay command tell a typed --time from the default text in the fields; without it
    // the record's length could not serve as the default.
    options.relay.timeGiven = given("--time");
    // Empty when no format was typed, which CheckRelayUsage needs to tell apart from a chosen
    // format: --tune is refused beside any non-empty one.
    const char* format = !formatGiven                            ? ""
                         : options.format == OutputFormat::Csv     ? "--csv"
                         : options.format == OutputFormat::Final   ? "--final"
                         : options.format == OutputFormat::Analyze ? "--analyze"
                                                                   : "";
    // One sensor and no field are passed as constants, since --sensor and --field were refused
    // above.
    return CheckRelayUsage(options.relay, options.loop, format, 1, false, error);
}

}  // namespace

// The first refusal ends the parse. --help only sets a flag, so the arguments after it are still
// read and checked: --help followed by an unknown argument is a usage error.
std::optional<RunnerOptions> ParseRunnerOptions(const std::vector<std::string>& args, std::string& error) {
    RunnerOptions options;
    bool formatGiven = false;
    bool sensorGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value and leaves `i` on it for the loop's increment. A
        // missing value, or another option's name in its place, is an error: in --time --csv the
        // --csv is not swallowed as the time.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size() || IsOptionName(args[i + 1])) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        // The same format twice is accepted, two different ones are not: --csv --csv passes, --csv
        // --final fails. The flag is needed because `format` holds a default from the start.
        auto format = [&](OutputFormat f) {
            if (formatGiven && options.format != f) {
                error = "--csv, --final and --analyze exclude each other";
                return false;
            }
            formatGiven = true;
            options.format = f;
            return true;
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--temperature") {
            ok = value(options.fields.temperature);
        } else if (arg == "--time") {
            ok = value(options.fields.time);
        } else if (arg == "--sensor") {
            // All three values are checked before one is taken. With --sensor at index 0 the last
            // is at index 3, so at least 4 arguments are needed.
            if (i + 3 >= args.size() || IsOptionName(args[i + 1]) || IsOptionName(args[i + 2]) ||
                IsOptionName(args[i + 3])) {
                error = "--sensor needs three values: X R F";
                return std::nullopt;
            }
            // Only the first --sensor clears the list; later ones add to it, in the order typed.
            if (!sensorGiven) options.fields.sensors.clear();  // the default goes
            sensorGiven = true;
            // Tested before adding, so the list never grows past kMaxSensors; the --sensor after
            // the last allowed one is refused.
            if (options.fields.sensors.size() == std::size_t(kMaxSensors)) {
                error = "--sensor may be given at most " + std::to_string(kMaxSensors) + " times";
                return std::nullopt;
            }
            SensorTexts& s = options.fields.sensors.emplace_back();
            s.x = args[++i];
            s.r = args[++i];
            s.f = args[++i];
        } else if (arg == "--decimal-separator") {
            // Kept in a local until DecimalSeparatorProblem has nothing against it; an empty
            // problem text means accepted.
            std::string separator;
            ok = value(separator);
            if (ok) {
                const std::string problem = DecimalSeparatorProblem(separator);
                if (!problem.empty()) {
                    error = "--decimal-separator " + problem;
                    ok = false;
                }
            }
            if (ok) options.separator = separator;
        } else if (arg == "--csv") {
            ok = format(OutputFormat::Csv);
        } else if (arg == "--final") {
            ok = format(OutputFormat::Final);
        } else if (arg == "--analyze") {
            ok = format(OutputFormat::Analyze);
        } else if (arg == "--field") {
            // The optional is filled with an empty text before the value is read. If the value is
            // missing the parse returns no options at all, so that empty text never reaches a
            // caller.
            ok = value(options.field.emplace());
        } else if (const OptionMatch m = ParseMeasuredOption(args, i, options.measured, error);
                   m != OptionMatch::NotMine) {
            // An option the parser knows but refuses stops here too, with the parser's own message
            // in `error`; only NotMine passes the argument on to the next parser, and at last to
            // the unknown-argument message.
            ok = m == OptionMatch::Taken;
        } else if (const OptionMatch m = ParseLoopOption(args, i, options.loop, error); m != OptionMatch::NotMine) {
            ok = m == OptionMatch::Taken;
        } else if (const OptionMatch m = ParseRelayOption(args, i, options.relay, error); m != OptionMatch::NotMine) {
            ok = m == OptionMatch::Taken;
        } else {
            error = "unknown argument: " + EchoValue(arg);
            ok = false;
        }
        if (!ok) return std::nullopt;
    }
    // Must come before the measured check below, which would otherwise also catch a relay test on
    // a record, as Active() holds for both.
    if (options.measured.Active() && options.relay.Any()) {
        if (!CheckRelayOnRecordUsage(args, options, formatGiven, error)) return std::nullopt;
        return options;
    }
    if (options.measured.Active()) {
        if (!CheckMeasuredUsage(args, options, error)) return std::nullopt;
        return options;
    }
    if (options.field && options.format != OutputFormat::Lines && options.format != OutputFormat::Csv) {
        error = "--field goes with --csv only, not with --final or --analyze";
        return std::nullopt;
    }
    const char* formatName = !formatGiven                            ? ""
                             : options.format == OutputFormat::Csv     ? "--csv"
                             : options.format == OutputFormat::Final   ? "--final"
                             : options.format == OutputFormat::Analyze ? "--analyze"
                                                                       : "";
    // Comes before the --field and regulator checks below, so with a relay option present the
    // conflict is reported in the relay's terms, --field included.
    if (options.relay.Any()) {
        if (!CheckRelayUsage(options.relay, options.loop, formatName, int(options.fields.sensors.size()),
                             options.field.has_value(), error))
            return std::nullopt;
        return options;
    }
    if (options.field && (options.loop.command != LoopCommand::None || options.loop.json)) {
        error = "--field excludes --tune, --loop and --json";
        return std::nullopt;
    }
    if (options.field && options.fields.sensors.size() > 1) {
        error = "--field takes one --sensor";
        return std::nullopt;
    }
    if (!CheckLoopUsage(options.loop, formatName, int(options.fields.sensors.size()), error)) return std::nullopt;
    return options;
}

// Tests only whether each text converts, not whether the number is in range, and discards the
// number. The view returned points at a string literal, so it stays valid after `fields` is gone.
std::string_view FirstUnconvertedOption(const FieldTexts& fields) {
    const auto converts = [](const std::string& text) {
        std::int32_t value = 0;
        return TryStrToInt(text, value);
    };
    if (!converts(fields.temperature)) return "--temperature";
    for (const SensorTexts& s : fields.sensors)
        if (!converts(s.x) || !converts(s.r) || !converts(s.f)) return "--sensor";
    if (!converts(fields.time)) return "--time";
    return {};
}

}  // namespace thermoreg

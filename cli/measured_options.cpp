/*
 * Takes the measured plant's options from the command line and decides which may stand together.
 * Parsing stores each value as text; converting and range-checking the numbers is left to the
 * command that uses them. The usage check needs the whole line parsed first, because it looks both
 * at the raw arguments and at what was stored for the runner and the regulator. It also changes
 * the options: for --record, the sample period moves from the regulator's options to the
 * recorder's.
 */
#include "measured_options.h"

#include <algorithm>
#include <utility>

#include "option_text.h"
#include "runner_options.h"

namespace thermoreg {

// The ranges and defaults quoted here are set elsewhere, for --record's values in
// ReadStepTestValues and StepTestSettings, so a change there must be repeated here. The text
// contains '%' and must be printed as an argument or as plain text, never as a format. The leading
// newline sets it off from the usage printed before it.
const char* const kMeasuredUsage =
    "\n"
    "A measured plant (a record of time, input and output):\n"
    "  --data FILE             the record instead of the body: one sample a line,\n"
    "                          fields separated by ',', ';' or a tab, decimal ',' where\n"
    "                          the separator is not ',', an optional header, '#'\n"
    "                          comments; excludes --sensor, --temperature, --time, --field\n"
    "  --columns A,B,C         time, input and output by 1-based number or header name\n"
    "                          (default 1,2,3)\n"
    "  --from S, --to S        fit the samples with S <= t only (the whole input history\n"
    "                          drives the model)\n"
    "  --identify              the fitted model, one 'name value' a line (--json: one\n"
    "                          object): model, gain, time_constant (or time_constant_1,\n"
    "                          time_constant_2), delay, u0, y0, each with NAME_ci (95 %\n"
    "                          half-width), rmse, fit (%), samples, residual_correlation,\n"
    "                          residuals_white (yes/no), aic; 'response yes' where the\n"
    "                          record holds one step from rest to a settled end\n"
    "  --model NAME            fopdt, sopdt, ipdt or auto (the smallest AIC; default fopdt)\n"
    "  --data FILE --tune      the tuning table on the record: the model's margins on\n"
    "                          its fitted fopdt, plant_* on the record's own response\n"
    "                          (of several steps: its FIR estimate; else the model);\n"
    "                          --sample defaults to the record's median period,\n"
    "                          migo's weight runs from the record's largest output\n"
    "                          and input range\n"
    "  --data FILE --bode      the Bode table on the record's plant, as --tune's\n"
    "  --data FILE --loop      the closed loop on the record's plant (its response or\n"
    "                          its estimate by superposition, else the fitted fopdt)\n"
    "                          from its operating point, in its units; --setpoint\n"
    "                          (default the largest output), --umin, --umax (the\n"
    "                          record's input range) absolute\n"
    "  --data FILE --export L  the regulator --data --loop would run, as source code;\n"
    "                          its step takes r and y and gives u in the record's units\n"
    "  --record                the body's step test as a logger writes it: CSV t,u,y,\n"
    "                          u 0 before the step time and --temperature from it on\n"
    "  --sample S              the logger's period, a whole number of 0.01 s in 0.01-10\n"
    "                          (default 1)\n"
    "  --step-time S           the step's time, a whole number of 0.01 s, 0-10000 (default 10)\n"
    "  --noise SIGMA           Gaussian noise on y, standard deviation >= 0 (default 0)\n"
    "  --quantum Q             y rounded to a multiple of Q >= 0 (default 0: none)\n"
    "  --seed N                the noise's seed, 0-18446744073709551615 (default 1)\n";

// On entry i is at the argument to try. When a value is taken, i is left on that value, so the
// caller moves on from there; for a flag or NotMine it is unchanged. `error` is written only with
// OptionMatch::Error.
OptionMatch ParseMeasuredOption(const std::vector<std::string>& args, std::size_t& i, MeasuredOptions& m,
                                std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--identify") {
        m.identify = true;
        return OptionMatch::Taken;
    }
    if (arg == "--record") {
        m.record = true;
        return OptionMatch::Taken;
    }
    // A new option with a value needs just a row here and its member. --sample is absent because
    // it arrives among the regulator's options, from where CheckMeasuredUsage moves it for
    // --record.
    const std::pair<const char*, std::optional<std::string> MeasuredOptions::*> valued[] = {
        {"--data", &MeasuredOptions::data},         {"--columns", &MeasuredOptions::columns},
        {"--from", &MeasuredOptions::from},         {"--to", &MeasuredOptions::to},
        {"--model", &MeasuredOptions::model},       {"--step-time", &MeasuredOptions::stepTime},
        {"--noise", &MeasuredOptions::noise},       {"--quantum", &MeasuredOptions::quantum},
        {"--seed", &MeasuredOptions::seed},
    };
    for (const auto& [name, member] : valued) {
        if (arg != name) continue;
        // An option's name is not accepted as a value, so "--from --to 5" is refused for --from
        // instead of swallowing --to. The argument search in CheckMeasuredUsage relies on this.
        if (i + 1 >= args.size() || IsOptionName(args[i + 1])) {
            error = arg + " needs a value";
            return OptionMatch::Error;
        }
        // A repeated option overwrites the earlier one: "--from 1 --from 2" leaves "2".
        m.*member = args[++i];
        return OptionMatch::Taken;
    }
    return OptionMatch::NotMine;
}

// Call it only when one of the measured options was given: a line with neither --data nor
// --identify is treated as --record further down. The first conflict found is the one reported, so
// the order of the tests decides the message.
bool CheckMeasuredUsage(const std::vector<std::string>& args, RunnerOptions& options, std::string& error) {
    MeasuredOptions& m = options.measured;
    auto fail = [&](std::string message) {
        error = std::move(message);
        return false;
    };
    // A value is never an option's name (IsOptionName), so an option given
    // is one of the arguments.
    const auto given = [&](const char* name) { return std::find(args.begin(), args.end(), name) != args.end(); };
    const bool format = given("--csv") || given("--final") || given("--analyze");
    if (m.identify && m.record) return fail("--identify and --record exclude each other");
    if (m.data) {
        // These describe the body's run, which the record replaces. They are looked up among the
        // arguments, so that giving one with its default value is refused too.
        if (given("--sensor") || given("--temperature") || given("--time") || options.field)
            return fail("--data excludes --sensor, --temperature, --time and --field");
        if (!m.identify && options.loop.command != LoopCommand::Tune && options.loop.command != LoopCommand::Bode &&
            options.loop.command != LoopCommand::Loop && options.loop.command != LoopCommand::Export)
            return fail("--data goes with --identify, --tune, --bode, --loop or --export");
    }
    if (m.identify && !m.data) return fail("--identify needs --data FILE");
    if ((m.columns || m.from || m.to) && !m.data) return fail("--columns, --from and --to go with --data");
    if (m.model && !m.identify) return fail("--model goes with --identify");
    if (m.model && *m.model != "fopdt" && *m.model != "sopdt" && *m.model != "ipdt" && *m.model != "auto")
        return fail("--model takes fopdt, sopdt, ipdt or auto");
    if ((m.stepTime || m.noise || m.quantum || m.seed) && !m.record)
        return fail("--step-time, --noise, --quantum and --seed go with --record");
    // The regulator commands on a record finish in this block. Past it, the line is one of
    // --identify or --record.
    if (m.data && !m.identify) {
        // --tune or --bode on the record's plant: the regulator's options as for the body.
        if (m.model) return fail("--model goes with --identify");
        if (options.loop.command == LoopCommand::Loop || options.loop.command == LoopCommand::Export) {
            // The first one present in this order is named, so with both --csv and --analyze it is
            // --csv; the empty string stands for no format.
            const char* name = given("--csv") ? "--csv" : given("--final") ? "--final" : given("--analyze") ? "--analyze" : "";
            return CheckLoopUsage(options.loop, name, 1, error);
        }
        return CheckLoopUsage(options.loop, format ? "--csv" : "", 1, error);
    }
    const char* command = m.identify ? "--identify" : "--record";
    if (format) return fail(std::string(command) + " excludes --csv, --final and --analyze");
    if (m.record) {
        if (options.field) return fail("--record excludes --field");
        // No --sensor at all also passes.
        if (options.fields.sensors.size() > 1) return fail("--record takes one --sensor");
        if (options.loop.json) return fail("--json goes with --analyze, --tune or --identify");
        // Moved and not copied: left among the regulator's options, --sample would make the last
        // check refuse a valid "--record --sample 1".
        m.sample = std::exchange(options.loop.sample, std::nullopt);
    }
    // Of the regulator's options only --json (with --identify) is left.
    LoopOptions rest = options.loop;
    // Cleared in a copy, because IdentifyCommand still reads json from the real options to choose
    // its output form.
    rest.json = false;
    // Tested ahead of the general check to give a message that names the commands in conflict.
    if (rest.command != LoopCommand::None)
        return fail(std::string(command) + " excludes --tune, --loop, --bode and --export");
    std::string loopError;
    // No regulator command is left at this point, so a refusal means that a stray regulator option
    // was given. Its own text is dropped in favour of one naming the command the user asked for.
    if (!CheckLoopUsage(rest, "", 1, loopError))
        return fail(std::string("the regulator's options do not go with ") + command);
    return true;
}

}  // namespace thermoreg

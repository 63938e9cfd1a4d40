/*
 * Takes the regulator's options from the command line in two stages, without converting a number
 * in either. ParseLoopOption is offered one argument at a time and stores texts in a LoopOptions.
 * CheckLoopUsage then judges the combinations, so it needs the finished struct: an option may come
 * before or after the one it depends on. Which setting belongs to which rule, and which controller
 * types a rule gives, are looked up in kRuleTable, so the refusals follow that table. The usage
 * text is put together once, during static initialisation.
 */
#include "loop_options.h"

#include <string>
#include <utility>

#include "control/tuning_rules.h"
#include "option_text.h"

namespace thermoreg {

namespace {

// Built by a call instead of written as one literal because RuleNameList() supplies the rule
// names. The refusal of an unknown --rule uses the same list, so the two agree when a rule is
// added.
std::string BuildLoopUsage() {
    return std::string(
    "\n"
    "Regulator design (the fitted model comes from the open-loop run above):\n"
    "  --tune                  one line per tuning rule of the controller type:\n"
    "                          rule controller Kc Ti Td gain_margin phase_margin\n"
    "                          delay_margin Ms (the fitted model's, continuous) and\n"
    "                          plant_gain_margin plant_phase_margin plant_delay_margin\n"
    "                          plant_ms (the plant's own loop at --sample)\n"
    "                          (ratio, degrees, seconds; n/a, inf), and b, the\n"
    "                          setpoint weight (1 but for migo)\n"
    "  --loop                  the closed loop on the grid, the sensor one line a step;\n"
    "                          --csv: t,r,y,u,face,y_model; --analyze: gains, margins\n"
    "                          and figures, one 'name value' a line\n"
    "  --bode                  CSV omega,plant_db,plant_deg,model_db,model_deg, with a\n"
    "                          rule or gains also loop_db,loop_deg,sensitivity_db,\n"
    "                          complementary_db (the plant's loop at --sample)\n"
    "  --rule NAME             ") + RuleNameList() + " (for --loop, --bode)\n" +
    "                          migo: the largest ki (P: Kc) with Ms <= M on the\n"
    "                          plant's own loop, Td of PID AMIGO's or --td, and the\n"
    "                          largest b with at most 2 % overshoot\n"
    "  --ms M                  migo's limit of Ms, 1.1-2.5 (default 1.4)\n"
    "  --kc K [--ti S [--td S]]  explicit gains instead: P, PI or PID\n"
    "  --controller TYPE       p, pi or pid (default pi; with --kc it must agree)\n"
    "  --tc S, --lambda S      SIMC's tc (default theta), lambda (default tau)\n"
    "  --filter N              derivative filter, 0.001-1e6 (default 10)\n"
    "  --setpoint R            default 100\n"
    "  --setpoint-weight B     P = Kc (B r - y), 0 <= B <= 1 (default 1)\n"
    "  --umin U, --umax U      regulator output limits (default 0 and 1000)\n"
    "  --sample S              sample period, a whole number of 0.01 s in 0.01-10\n"
    "  --disturbance D         added to the face from --disturbance-time S on\n"
    "                          (default 0, from half the run time)\n"
    "  --json                  with --analyze or --tune: one JSON object, null for n/a\n"
    "  --export LANGUAGE       c or python: the regulator --loop would run (the same\n"
    "                          options) as source code for the device, on stdout\n"
    "Numbers take '.' or the decimal separator; Kc, Ti, Td up to 1e12, the setpoint,\n"
    "limits and load up to 1e12 in magnitude, Ti and sqrt(Ti*Td) above half the\n"
    "sample period (else the integral diverges).\n";
}

// A rule's own parameter as an option; the rule that takes it is the
// table's.
struct ParameterOption {
    RuleParameter parameter;
    const char* option;
    // A pointer to member, so the table holds no options itself: `o.*p.member` reads this setting
    // from whichever LoopOptions is being checked.
    std::optional<std::string> LoopOptions::*member;
};
// The order here is the order of the checks and of the names in joined messages: --tc is reported
// before --lambda when both are misplaced.
constexpr ParameterOption kParameterOptions[] = {
    {RuleParameter::Tc, "--tc", &LoopOptions::tc},
    {RuleParameter::Lambda, "--lambda", &LoopOptions::lambda},
    {RuleParameter::MsLimit, "--ms", &LoopOptions::msLimit},
};

// Gives the first row of the table whose parameter matches, which is how a misplaced setting's
// message finds the rule to name.
const RuleEntry& RuleTaking(RuleParameter parameter) {
    for (const RuleEntry& e : kRuleTable)
        if (e.parameter == parameter) return e;
    return kRuleTable[kMsRuleRow];  // unreachable: each parameter has its rule
}

// "pi", "p or pid": the types a rule gives.
std::string TypesOf(const RuleEntry& e) {
    std::string list;
    // The fixed order gives the text its order whatever the table says: a rule serving P and PID
    // reads "p or pid".
    for (const ControllerType t : {ControllerType::P, ControllerType::PI, ControllerType::PID})
        if (e.Serves(t)) list += (list.empty() ? "" : " or ") + std::string(ControllerName(t));
    return list;
}

// Must stay above kLoopUsage: within one source file such objects are initialised in order of
// definition, and the pointer below is taken from this string. Being const and of static duration,
// the string keeps that pointer valid while the program runs.
const std::string kLoopUsageText = BuildLoopUsage();

}  // namespace

const char* const kLoopUsage = kLoopUsageText.c_str();

// On NotMine neither `i` nor `loop` has changed, so the caller can offer the same argument to
// another parser.
OptionMatch ParseLoopOption(const std::vector<std::string>& args, std::size_t& i, LoopOptions& loop,
                            std::string& error) {
    const std::string& arg = args[i];
    // Records the command, or refuses a second, different one. Repeating the same command is
    // accepted: --tune --tune passes, while --tune --loop finds Tune stored and fails, leaving
    // Tune in place.
    auto command = [&](LoopCommand c) {
        if (loop.command != LoopCommand::None && loop.command != c) {
            // Both sides are tested so that the message about --export appears whichever of the
            // two commands came first.
            error = c == LoopCommand::Export || loop.command == LoopCommand::Export
                        ? "--export excludes --tune, --loop and --bode"
                        : "--tune, --loop and --bode exclude each other";
            return OptionMatch::Error;
        }
        loop.command = c;
        return OptionMatch::Taken;
    };
    if (arg == "--tune") return command(LoopCommand::Tune);
    if (arg == "--loop") return command(LoopCommand::Loop);
    if (arg == "--bode") return command(LoopCommand::Bode);
    if (arg == "--export") {
        // The bounds test comes first, so args[i + 1] is read only where it exists. An option name
        // in the value's place counts as a missing value; otherwise the next option would be
        // swallowed.
        if (i + 1 >= args.size() || IsOptionName(args[i + 1])) {
            error = "--export needs a value";
            return OptionMatch::Error;
        }
        // The increment leaves `i` on the language. It is stored before the command is set, so a
        // command of Export implies that a language is present; its spelling is left to
        // CheckLoopUsage.
        loop.exportLanguage = args[++i];
        return command(LoopCommand::Export);
    }
    // Only noted here, since the output format or command it needs may come later in the
    // arguments.
    if (arg == "--json") {
        loop.json = true;
        return OptionMatch::Taken;
    }
    // An option added to this table also needs a place in CheckLoopUsage, at least in the list
    // refused without a command; otherwise it would be accepted there and have no effect.
    const std::pair<const char*, std::optional<std::string> LoopOptions::*> valued[] = {
        {"--controller", &LoopOptions::controller},
        {"--rule", &LoopOptions::rule},
        {"--kc", &LoopOptions::kc},
        {"--ti", &LoopOptions::ti},
        {"--td", &LoopOptions::td},
        {"--tc", &LoopOptions::tc},
        {"--lambda", &LoopOptions::lambda},
        {"--filter", &LoopOptions::filter},
        {"--setpoint", &LoopOptions::setpoint},
        {"--setpoint-weight", &LoopOptions::setpointWeight},
        {"--ms", &LoopOptions::msLimit},
        {"--umin", &LoopOptions::umin},
        {"--umax", &LoopOptions::umax},
        {"--sample", &LoopOptions::sample},
        {"--disturbance", &LoopOptions::disturbance},
        {"--disturbance-time", &LoopOptions::disturbanceTime},
    };
    for (const auto& [name, member] : valued) {
        if (arg != name) continue;
        if (i + 1 >= args.size() || IsOptionName(args[i + 1])) {
            error = arg + " needs a value";
            return OptionMatch::Error;
        }
        // A repeated option replaces the earlier text: --kc 2 --kc 3 leaves "3".
        loop.*member = args[++i];
        return OptionMatch::Taken;
    }
    return OptionMatch::NotMine;
}

// Stops at the first conflict, so the order of the checks decides which message is shown; on
// success `error` is left alone. --tune leaves after the shared checks, while --loop, --bode and
// --export go on to the choice of one regulator.
bool CheckLoopUsage(const LoopOptions& o, const std::string& format, int sensors, std::string& error) {
    const bool tune = o.command == LoopCommand::Tune, closed = o.command == LoopCommand::Loop;
    auto fail = [&](std::string message) {
        error = std::move(message);
        return false;
    };
    if (o.command == LoopCommand::Export) {
        if (*o.exportLanguage != "c" && *o.exportLanguage != "python") return fail("--export takes c or python");
        if (!format.empty()) return fail("--export excludes " + format);
        if (o.json) return fail("--export excludes --json");
    }
    // --tune refuses every format further down, so its --json stands alone, whereas --loop --json
    // needs --analyze as well. This comes before the return for no command because a plain
    // open-loop --analyze --json is valid too.
    if (o.json && format != "--analyze" && !tune) return fail("--json goes with --analyze or --tune");
    if (o.json && sensors > 1) return fail("--json takes one --sensor");
    if (o.command == LoopCommand::None) {
        if (o.controller || o.rule || o.kc || o.ti || o.td || o.tc || o.lambda || o.filter || o.setpoint || o.umin ||
            o.umax || o.sample || o.disturbance || o.disturbanceTime || o.setpointWeight || o.msLimit)
            return fail("the regulator's options go with --tune, --loop or --bode");
        return true;
    }
    if (sensors > 1) return fail("--tune, --loop and --bode take one --sensor");
    if (o.controller && *o.controller != "p" && *o.controller != "pi" && *o.controller != "pid")
        return fail("--controller takes p, pi or pid");
    if (tune) {
        if (!format.empty()) return fail("--tune excludes " + format);
        if (o.rule || o.kc || o.ti || o.setpoint || o.umin || o.umax || o.disturbance || o.disturbanceTime ||
            o.setpointWeight)
            return fail(
                "--tune takes only --controller, --tc, --lambda, --filter, --sample and --ms of the regulator's options");
        // --td is left out of the list above because migo can hold a given Td. The type defaults
        // to pi, so --tune --td 5 is refused until --controller pid is added.
        if (o.td && o.controller.value_or("pi") != "pid") return fail("--td goes with --tune --controller pid");
    }
    if (o.command == LoopCommand::Bode) {
        if (!format.empty()) return fail("--bode excludes " + format);
        if (o.setpoint || o.umin || o.umax || o.disturbance || o.disturbanceTime || o.setpointWeight)
            return fail("--bode takes the gains, --filter and --sample of the regulator's options");
    }
    // What a setting tunes must be there to tune, under --tune as under
    // --loop: tc and lambda belong to rules that give PI only.
    const std::string type = o.controller.value_or("pi");
    // Other spellings were refused above, so what falls through to PI is "pi" or the default.
    const ControllerType t = type == "p" ? ControllerType::P : type == "pid" ? ControllerType::PID : ControllerType::PI;
    for (const ParameterOption& p : kParameterOptions) {
        const RuleEntry& home = RuleTaking(p.parameter);
        if (o.*p.member && !home.Serves(t))
            return fail(std::string(p.option) + " goes with --rule " + std::string(home.name) + ", which gives " +
                        TypesOf(home) + " only");
    }
    // The rest concerns the choice of one regulator, which --tune does not make.
    if (tune) return true;
    if (closed && format == "--final") return fail("--loop excludes --final");
    // --export takes the regulator as --loop chooses it, with every option of --loop.
    const RuleEntry* entry = o.rule ? RuleEntryNamed(*o.rule) : nullptr;
    // The entry without a formula is the rule that searches for its gains. An unknown name gives a
    // null entry, so `migo` stays false and the name is refused further down.
    const bool migo = entry && !entry->formula;
    // Where each formula rule's own parameter belongs ("--tc goes with
    // --rule simc"), and whether any was given.
    std::string homes;
    bool formulaParameterGiven = false;
    for (const ParameterOption& p : kParameterOptions) {
        const RuleEntry& home = RuleTaking(p.parameter);
        if (!home.formula) continue;
        // The first option writes the full phrase and later ones a shorter one, as in "--tc goes
        // with --rule simc, --lambda with --rule lambda".
        homes += (homes.empty() ? std::string(p.option) + " goes with" : ", " + std::string(p.option) + " with") +
                 " --rule " + std::string(home.name);
        formulaParameterGiven = formulaParameterGiven || o.*p.member;
    }
    if (o.msLimit && !migo) return fail("--ms goes with --tune or --rule " + std::string(kRuleTable[kMsRuleRow].name));
    if (migo) {
        if (o.kc || o.ti) return fail("--rule excludes --kc, --ti and --td");
        if (o.td && o.controller.value_or("pi") != "pid")
            return fail("--td goes with --rule " + *o.rule + " --controller pid");
        if (formulaParameterGiven) return fail(homes);
        return true;
    }
    // Migo has returned by now, so this covers the formula rules, which compute all their gains,
    // and names not yet looked up.
    if (o.rule && (o.kc || o.ti || o.td)) return fail("--rule excludes --kc, --ti and --td");
    if (o.rule) {
        // Must precede the lines below, which dereference `entry`.
        if (!entry) return fail("--rule takes " + RuleNameList());
        if (!entry->Serves(t)) return fail("the rule " + *o.rule + " has no " + type + " controller");
        // Refuses a setting that belongs to another rule: --rule zn --tc 5 is answered with the
        // rule that does take --tc.
        for (const ParameterOption& p : kParameterOptions)
            if (o.*p.member && p.parameter != entry->parameter)
                return fail(std::string(p.option) + " goes with --rule " + std::string(RuleTaking(p.parameter).name));
    }
    // No rule is given from here on. This check and the next leave only Kc, Kc with Ti, or all
    // three, so a derivative without an integral cannot be asked for.
    if (!o.kc && (o.ti || o.td)) return fail("--ti and --td need --kc");
    if (o.td && !o.ti) return fail("--td needs --ti");
    // As with gains: a rule's setting without the rule tunes nothing.
    if (!o.rule && !o.kc && (o.tc || o.lambda)) return fail("--tc and --lambda go with --rule");
    // For --bode this is a complete request, the curves without a loop: ReadLoopValues insists on
    // gains only for --loop and --export.
    if (!o.rule && !o.kc) return true;  // no gains at all: a bad value, refused when the command runs
    if (o.kc && o.controller) {
        // The gains given decide the type. Td is tested first because it implies Ti here: --kc 2
        // --ti 30 is "pi", so --controller pid with it is refused.
        const char* type = o.td ? "pid" : o.ti ? "pi" : "p";
        if (*o.controller != type)
            return fail("--controller " + *o.controller + " disagrees with the gains given (" + type + ")");
    }
    if (o.kc && formulaParameterGiven) {
        std::string options;
        for (const ParameterOption& p : kParameterOptions)
            if (RuleTaking(p.parameter).formula) options += (options.empty() ? "" : " and ") + std::string(p.option);
        return fail(options + " go with --rule");
    }
    return true;
}

}  // namespace thermoreg

/*
 * Picks the relay test's options out of the command line and, once all arguments are read, refuses
 * the combinations the test does not take. The parser is offered one argument at a time and
 * answers taken, error or not its own, moving the caller's index over a value it used. The check
 * then looks at the finished relay options beside the regulator's and stops at the first conflict,
 * leaving its message in `error`. Neither step converts a number, so a malformed bias gets through
 * both.
 */
#include "relay_options.h"

#include <utility>

#include "option_text.h"

namespace thermoreg {

const char* const kRelayUsage =
    "\n"
    "The relay test (a relay around a bias makes the loop oscillate, on the grid or\n"
    "on a record's plant):\n"
    "  --relay                 runs it until the oscillation is steady (the last\n"
    "                          three periods agree within 0.5 % in length and\n"
    "                          amplitude) or --time ends; y one line a step; --csv:\n"
    "                          t,r,y,u; --analyze: the measured figures beside the\n"
    "                          plant's exact ones, one 'name value' a line (--json:\n"
    "                          one object); --tune: the rules zn, tl and amigo from\n"
    "                          the test, as --tune writes rules\n"
    "  --relay-bias U          the relay's centre (default: the input that holds\n"
    "                          --setpoint at steady state, from the plant's gain)\n"
    "  --relay-amplitude D     u = U + D while y is below the setpoint (default: half\n"
    "                          the bias, inside --umin and --umax)\n"
    "  --relay-asymmetry D2    u = U - D2 while y is above it (default D; D2 != D\n"
    "                          also fits a model: gain, delay, time_constant)\n"
    "  --hysteresis E          switches only once |r - y| > E (default 0)\n"
    "  with --setpoint, --sample, --umin, --umax and, for --tune, --controller and\n"
    "  --filter as above.\n"
    "  --data FILE --relay     the test on the record's plant (--loop's), in the\n"
    "                          record's units as --loop; defaults from the record:\n"
    "                          --setpoint the middle of its output range, --umin and\n"
    "                          --umax its input range, D half the way from U to the\n"
    "                          nearer of them, --sample its median period, --time\n"
    "                          (taken here) its length\n";

OptionMatch ParseRelayOption(const std::vector<std::string>& args, std::size_t& i, RelayOptions& relay,
                             std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--relay") {
        relay.relay = true;
        return OptionMatch::Taken;
    }
    // Each option is paired with a pointer to the member that keeps its text, so a further option
    // with a value needs only a row here and a member of that type. A repeated option overwrites
    // the earlier text.
    const std::pair<const char*, std::optional<std::string> RelayOptions::*> valued[] = {
        {"--relay-bias", &RelayOptions::bias},
        {"--relay-amplitude", &RelayOptions::amplitude},
        {"--relay-asymmetry", &RelayOptions::asymmetry},
        {"--hysteresis", &RelayOptions::hysteresis},
    };
    for (const auto& [name, member] : valued) {
        if (arg != name) continue;
        if (i + 1 >= args.size() || IsOptionName(args[i + 1])) {
            error = arg + " needs a value";
            return OptionMatch::Error;
        }
        // Leaves `i` on the value, not past it: the caller's loop does the last step. With
        // --relay-bias at index 2, `i` becomes 3 and the loop goes on at 4.
        relay.*member = args[++i];
        return OptionMatch::Taken;
    }
    return OptionMatch::NotMine;
}

bool CheckRelayUsage(const RelayOptions& r, const LoopOptions& o, const std::string& format, int sensors, bool field,
                     std::string& error) {
    auto fail = [&](std::string message) {
        error = std::move(message);
        return false;
    };
    // Reached when one of the relay's value options was given without --relay itself, since the
    // callers come here on Any().
    if (!r.relay) return fail("--relay-bias, --relay-amplitude, --relay-asymmetry and --hysteresis go with --relay");
    if (field) return fail("--field excludes --relay");
    if (o.command != LoopCommand::None && o.command != LoopCommand::Tune)
        return fail("--relay excludes --loop, --bode and --export");
    if (sensors > 1) return fail("--relay takes one --sensor");
    const bool tune = o.command == LoopCommand::Tune;
    if (format == "--final") return fail("--relay excludes --final");
    // --relay --tune writes the rules in its own form, so a format beside it is refused; --final
    // has already been turned away above, with or without --tune.
    if (tune && !format.empty()) return fail("--relay --tune excludes " + format);
    // By now --tune has no format, so --json passes either with --tune or with --analyze, and is
    // refused with --csv or with no format.
    if (o.json && !tune && format != "--analyze") return fail("--json goes with --analyze or --tune");
    if (o.rule || o.kc || o.ti || o.td || o.tc || o.lambda || o.setpointWeight || o.msLimit || o.disturbance ||
        o.disturbanceTime)
        return fail("--relay takes only --setpoint, --sample, --umin and --umax of the regulator's options "
                    "(with --tune also --controller and --filter)");
    if (!tune && (o.controller || o.filter)) return fail("--controller and --filter go with --relay --tune");
    if (o.controller && *o.controller != "p" && *o.controller != "pi" && *o.controller != "pid")
        return fail("--controller takes p, pi or pid");
    return true;
}

}  // namespace thermoreg

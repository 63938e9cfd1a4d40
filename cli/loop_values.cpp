/*
 * Converts the option texts to numbers and refuses bad ones under the name of the option typed.
 * ReadLoopValues does this once for each command and tests the ranges that can be judged from the
 * values alone. The remaining limits wait for CheckLoopSettingsNamed, which MakeLoop calls when
 * the gains are known and which turns a complaint about a setting back into an option's name.
 */
#include "loop_values.h"

#include <cmath>

#include "control/ms_rule.h"
#include "name_values.h"
#include "option_text.h"
#include "text/decimal_text.h"
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

// A gain computed by a rule is blamed on --rule, since the user typed no such gain.
const char* OptionOf(LoopSetting setting, const LoopOptions& o) {
    switch (setting) {
        case LoopSetting::Kc: return o.rule ? "--rule" : "--kc";
        case LoopSetting::Ti: return o.rule ? "--rule" : "--ti";
        case LoopSetting::Td: return o.rule && !o.td ? "--rule" : "--td";  // migo holds a --td given
        case LoopSetting::Filter: return "--filter";
        case LoopSetting::Setpoint: return "--setpoint";
        case LoopSetting::SetpointWeight: return "--setpoint-weight";
        case LoopSetting::Umin: return "--umin";
        case LoopSetting::Umax: return "--umax";
        case LoopSetting::SamplePeriod: return "--sample";
        case LoopSetting::Disturbance: return "--disturbance";
        case LoopSetting::DisturbanceTime: return "--disturbance-time";
        case LoopSetting::Sensor: return "--sensor";
        case LoopSetting::Time: return "--time";
    }
    // Every listed setting returns above; this gives the function a result for any other value.
    return "";
}

ControllerType TypeNamed(const std::string& name) {
    return name == "p" ? ControllerType::P : name == "pid" ? ControllerType::PID : ControllerType::PI;
}

// migo's Td, checked for the loop at `sampleSteps`.
double MigoTd(const std::string& text, int sampleSteps, const std::string& sep) {
    // The text is always present here, so the call either yields a number or throws.
    const double td = *LoopOptionNumber(text, "--td", sep);
    // Comes before the division by `td` below, which needs a positive value.
    RequireOption(std::isfinite(td) && td > 0, "--td",
                  "Постоянная дифференцирования Td должна быть положительным конечным числом");
    RequireOption(td <= kMaxLoopGain, "--td", "Постоянная дифференцирования Td не может превышать 1e12 с");
    // The loop takes sqrt(Ti*Td) > hs/2 only: a Td so short leaves no Ti
    // the loop accepts.
    const double hs = StepTime(sampleSteps);
    // Solving sqrt(Ti*Td) > hs/2 for Ti gives Ti > hs*hs/(4*Td). With hs = 1 s, Td = 1e-12 asks
    // for Ti above 2.5e11 and passes, while Td = 1e-13 asks for more than 2.5e12 and is refused.
    RequireOption(hs * hs / (4 * td) < kMaxLoopGain, "--td",
                  "Постоянная дифференцирования Td (" + EchoValue(text) +
                      " с) слишком мала для периода дискретизации " + LoopNumber(hs) +
                      " с: условие √(Ti·Td) > hs/2 потребовало бы Ti больше 1e12 с");
    return td;
}

int SampleSteps(const std::optional<std::string>& text, const std::string& sep, int defaultSteps) {
    // The default is returned as the caller gave it, without the range test.
    if (!text) return defaultSteps;
    const auto steps = SampleStepsOf(*LoopOptionNumber(text, "--sample", sep));
    RequireOption(steps.has_value(), "--sample",
                  "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    return *steps;
}

}  // namespace

std::optional<double> LoopOptionNumber(const std::optional<std::string>& text, const char* option,
                                       const std::string& separator) {
    if (!text) return std::nullopt;
    double value = 0;
    switch (ReadDecimalText(*text, separator, value)) {
        case DecimalReading::Number:
            return value;
        case DecimalReading::NotFinite:
            throw EInputError(std::string(option) + ": '" + EchoValue(*text) + "' is not a finite number");
        default:
            // Out of range (1e999, 1e-999) too: the option takes no such value.
            throw EInputError(std::string(option) + ": '" + EchoValue(*text) + "' is not a valid floating point value");
    }
}

// The message is built before the call even when `ok` holds, so its parts must be computable in
// both cases.
void RequireOption(bool ok, const char* option, const std::string& message) {
    if (!ok) throw ERangeError(std::string(option) + ": " + message);
}

// Translates only LoopSettingError; any other exception passes through unchanged.
void CheckLoopSettingsNamed(const LoopOptions& o, const LoopSettings& s) {
    try {
        CheckLoopSettings(s);
    } catch (const LoopSettingError& e) {
        throw ERangeError(std::string(OptionOf(e.Setting(), o)) + ": " + e.Message());
    }
}

bool IsMigo(const LoopOptions& o) { return o.rule && *o.rule == kMsRuleName; }

// Values are read in a fixed order and the first bad one throws, so with several bad options that
// order decides which is named.
LoopValues ReadLoopValues(const LoopOptions& o, const std::string& sep, int defaultSampleSteps) {
    LoopValues v;
    // With explicit gains this may differ from the real type: --kc 2 alone still leaves PI.
    // MakeLoop uses the type only for a rule's gains, so it does not matter there.
    v.type = TypeNamed(o.controller.value_or("pi"));
    v.parameters.tc = LoopOptionNumber(o.tc, "--tc", sep);
    v.parameters.lambda = LoopOptionNumber(o.lambda, "--lambda", sep);
    // An absent tc or lambda stays empty instead of being filled in here, leaving the default to
    // the rule.
    RequireOption(!v.parameters.tc || (*v.parameters.tc > 0 && *v.parameters.tc <= kMaxLoopGain), "--tc",
                  "Постоянная времени tc должна быть положительным числом не больше 1e12 с");
    RequireOption(!v.parameters.lambda || (*v.parameters.lambda > 0 && *v.parameters.lambda <= kMaxLoopGain),
                  "--lambda", "Постоянная времени λ должна быть положительным числом не больше 1e12 с");
    v.filter = LoopOptionNumber(o.filter, "--filter", sep).value_or(kDefaultDerivativeFilter);
    // The loop's own range, under --tune and --bode too.
    RequireOption(v.filter >= kMinDerivativeFilter && v.filter <= kMaxDerivativeFilter, "--filter",
                  "Фильтр производной N должен лежать в пределах от 0.001 до 1e6");
    v.msLimit = kDefaultMsLimit;
    if (o.msLimit) {
        v.msLimit = *LoopOptionNumber(o.msLimit, "--ms", sep);
        RequireOption(MsLimitInRange(v.msLimit), "--ms", "Предел Ms должен лежать в пределах от 1.1 до 2.5");
    }
    // Returns early because CheckLoopUsage has refused under --tune the options read further down,
    // --td excepted. The sample period is read first, as the lower limit on Td depends on it.
    if (o.command == LoopCommand::Tune) {
        v.sampleSteps = SampleSteps(o.sample, sep, defaultSampleSteps);
        if (o.td) v.td = MigoTd(*o.td, v.sampleSteps, sep);
        return v;
    }
    const bool migo = IsMigo(o);
    if (!o.rule) {
        // --bode may go on without gains, leaving `kc` empty.
        if (!o.kc && (o.command == LoopCommand::Loop || o.command == LoopCommand::Export))
            throw ERangeError("--loop: Для замкнутого контура нужны настройки: --rule или --kc");
        v.kc = LoopOptionNumber(o.kc, "--kc", sep);
        v.ti = LoopOptionNumber(o.ti, "--ti", sep);
        v.td = LoopOptionNumber(o.td, "--td", sep);
        // An infinite Ti typed is not P: P has no --ti.
        RequireOption(!v.ti || std::isfinite(*v.ti), "--ti",
                      "Постоянная интегрирования Ti должна быть положительным конечным числом");
    }
    // Only converted here: whether the setpoint, weight, limits and load suit the loop is checked
    // once MakeLoop has put the settings together.
    v.setpoint = LoopOptionNumber(o.setpoint, "--setpoint", sep);
    v.setpointWeight = LoopOptionNumber(o.setpointWeight, "--setpoint-weight", sep);
    v.umin = LoopOptionNumber(o.umin, "--umin", sep);
    v.umax = LoopOptionNumber(o.umax, "--umax", sep);
    v.sampleSteps = SampleSteps(o.sample, sep, defaultSampleSteps);
    v.disturbance = LoopOptionNumber(o.disturbance, "--disturbance", sep);
    v.disturbanceTime = LoopOptionNumber(o.disturbanceTime, "--disturbance-time", sep);
    // Read after the sample period for the same reason as under --tune. Formula rules never bring
    // a --td this far, since CheckLoopUsage refuses the pair.
    if (migo && o.td) v.td = MigoTd(*o.td, v.sampleSteps, sep);
    return v;
}

}  // namespace thermoreg

/*
 * Carries out the tuning table, the frequency response and the closed loop, for the body or a
 * given plant, and chooses a regulator for export. Options become numbers in ConvertTuning and
 * ConvertLoop, an OpenLoop supplies the fitted model and the sampled response, and the result goes
 * to a LineWriter as text, CSV or JSON. ConvertLoop keeps the order that migo needs: limits and
 * sample period first, then gains, then setpoint weight. Long computations can be cut by a signal,
 * so CaughtSignal is tested before their results are used.
 */
#include "loop_commands.h"
#include "loop_on_plant.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "control/closed_loop.h"
#include "run/headless_run.h"
#include "control/loop_csv.h"
#include "control/loop_figures.h"
#include "control/loop_margins.h"
#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "analysis/step_response.h"
#include "text/csv.h"
#include "text/decimal_text.h"
#include "text/temperature_text.h"
#include "control/tuning_rules.h"
#include "plant/body_plant.h"
#include "option_text.h"
#include "stop_signals.h"

namespace thermoreg {

namespace {

// A progress bar over both runs of a command, on a terminal; like the
// runner's own, it waits a second so that short runs draw nothing.
class Progress {
public:
    // `steps` is the total over the runs that share the bar, and positions passed to Reached count
    // from the start of the first one.
    Progress(std::FILE* terminal, int steps) : terminal_(terminal), steps_(steps) {}
    ~Progress() {
        // A last draw shows the final position, which the time limits in Reached may have skipped,
        // and the newline leaves the cursor below the bar. A bar never drawn leaves the terminal
        // untouched.
        if (drawn_ && terminal_) Draw(), std::fputc('\n', terminal_), std::fflush(terminal_);
    }
    void Reached(int position) {
        // Kept before any return, so the destructor's last draw has the latest position.
        position_ = position;
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing appears in the first second, and after that at most ten draws a second.
        if (now - started_ < std::chrono::seconds(1) || now - drawn_at_ < std::chrono::milliseconds(100)) return;
        drawn_at_ = now;
        Draw();
    }

private:
    void Draw() {
        constexpr int kWidth = 40;
        // For 25000 of 100000 steps this gives 10 of the 40 marks and 25 %. The 64-bit product
        // matters: times 100, an int would overflow from about 21.5 million steps. A total of 0
        // counts as finished.
        const int filled = steps_ > 0 ? int(std::int64_t(position_) * kWidth / steps_) : kWidth;
        // The precision takes the first `filled` marks of the string and the width pads the rest
        // with blanks, so the string must hold at least kWidth marks. The carriage return redraws
        // over the previous bar.
        std::fprintf(terminal_, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     kWidth - filled, "", steps_ > 0 ? int(std::int64_t(position_) * 100 / steps_) : 100);
        drawn_ = true;
        // A terminal that fails once is dropped; Reached then returns early and the destructor
        // writes nothing to it.
        if (std::fflush(terminal_) != 0 || std::ferror(terminal_)) terminal_ = nullptr;
    }

    std::FILE* terminal_;
    int steps_, position_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now(), drawn_at_;
};

// The open-loop run's window: only its progress shows.
class SilentView : public QuietRunView {
public:
    explicit SilentView(Progress& progress) : progress_(progress) {}
    void AdvanceProgress(int amount) override {
        // The amount is added before the test. Advanced one step at a time, a run of 50000 steps
        // reports up to 49152, the last multiple of 1024; the rest shows when the next run reports
        // or not at all.
        if ((position_ += amount) % 1024 == 0) progress_.Reached(position_);
    }

private:
    Progress& progress_;
    int position_ = 0;
};

// A decimal number as text/decimal_text.h reads it ("." or the user's
// separator; blanks around it ignored; "inf" and "nan" refused here, before
// any check sees them).
std::optional<double> Number(const std::optional<std::string>& text, const char* option, const std::string& separator) {
    // Nullopt means that the option was not typed and nothing else, since unreadable text throws.
    // Callers may therefore dereference the result once they know the text is there.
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

void Require(bool ok, const char* option, const std::string& message) {
    // Raises ERangeError, for a number that was read but is not allowed; text that is no number
    // raises EInputError in Number instead.
    if (!ok) throw ERangeError(std::string(option) + ": " + message);
}

// The limit M of --ms, its option named in either refusal.
double MsLimitOf(const std::optional<std::string>& text, const std::string& separator) {
    if (!text) return kDefaultMsLimit;
    // The default returned above skips the range test; a typed limit has to pass it.
    const double m = *Number(text, "--ms", separator);
    if (!MsLimitInRange(m)) throw ERangeError("--ms: Предел Ms должен лежать в пределах от 1.1 до 2.5");
    return m;
}

// The sample period's steps m of --sample, 1 without it.
int SampleSteps(const std::optional<std::string>& text, const std::string& separator) {
    if (!text) return 1;
    // Converts seconds to whole steps of 0.01 s: 0.05 becomes 5. No value comes back for a period
    // off that grid or out of range, and the refusal follows from that.
    const auto steps = SampleStepsOf(*Number(text, "--sample", separator));
    Require(steps.has_value(), "--sample",
            "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    return *steps;
}

ControllerType TypeNamed(const std::string& name) {
    // Any name but "p" and "pid" gives PI; nothing is refused here, so unknown names have to be
    // caught earlier.
    return name == "p" ? ControllerType::P : name == "pid" ? ControllerType::PID : ControllerType::PI;
}

// The tuning options as numbers, apart from gains, limits and sample period, which ConvertLoop
// reads itself.
struct Converted {
    ControllerType type = ControllerType::PI;
    TuningParameters parameters;
    double filter = kDefaultDerivativeFilter;
};

// Needs neither model nor plant, so the commands call it first and a wrong tc, lambda or filter is
// refused before any simulation.
Converted ConvertTuning(const LoopOptions& o, const std::string& sep) {
    Converted c;
    c.type = TypeNamed(o.controller.value_or("pi"));
    c.parameters.tc = Number(o.tc, "--tc", sep);
    c.parameters.lambda = Number(o.lambda, "--lambda", sep);
    // An option not given passes, and its parameter stays empty for the rule to handle. Zero is
    // refused, while the upper bound itself is accepted.
    Require(!c.parameters.tc || (*c.parameters.tc > 0 && *c.parameters.tc <= kMaxLoopGain), "--tc",
            "Постоянная времени tc должна быть положительным числом не больше 1e12 с");
    Require(!c.parameters.lambda || (*c.parameters.lambda > 0 && *c.parameters.lambda <= kMaxLoopGain), "--lambda",
            "Постоянная времени λ должна быть положительным числом не больше 1e12 с");
    c.filter = Number(o.filter, "--filter", sep).value_or(kDefaultDerivativeFilter);
    // The loop's own range, under --tune and --bode too.
    Require(c.filter >= kMinDerivativeFilter && c.filter <= kMaxDerivativeFilter, "--filter",
            "Фильтр производной N должен лежать в пределах от 0.001 до 1e6");
    return c;
}

// The body as a plant, the open-loop run's fitted model and, where asked
// for, the plant's own response: the same run continued to the grid's fixed
// point.
struct OpenLoop {
    std::shared_ptr<const Plant> plant;
    std::optional<FopdtModel> model;
    PlantOutcome response;
};

// None when a signal stopped the run or the plant's.
std::optional<OpenLoop> RunOpenLoop(const RunInputs& inputs, Progress& progress, bool withPlant) {
    SilentView view(progress);
    SimulationRun run(view);
    // The field is kept only when the response is wanted, because continuing the run to its fixed
    // point starts from the grid's last state.
    const auto rec = std::make_shared<RunRecord>(inputs, RecordKeeps{.field = withPlant});
    StopOnSignal(&run);
    const bool completed = run.Run(rec);
    // Clears the pointer to a run that lives on this stack frame, whether it completed or not.
    StopOnSignal(static_cast<SimulationRun*>(nullptr));
    if (!completed) return std::nullopt;
    OpenLoop out;
    // Built from the finished record, so it has to follow the completion test; a cut record would
    // give a model of a partial response.
    out.plant = std::make_shared<BodyPlant>(inputs, rec);
    out.model = out.plant->FittedModel();
    if (withPlant) out.response = out.plant->StepResponse(StopFlag());
    // StepResponse can return early when the flag is set. Its outcome is then no verdict on the
    // plant, so the whole open loop is dropped.
    if (CaughtSignal() != 0) return std::nullopt;
    return out;
}

// The weight b of the loop of `s` on `plant`; none when a signal stopped its
// runs.
std::optional<double> WeightOf(const Plant& plant, const LoopSettings& s) {
    // Finding the weight may take several loop runs, all controlled by this one run object, so a
    // single registration lets a signal stop the search.
    ClosedLoopRun run;
    StopOnSignal(&run);
    const auto found = PlantSetpointWeight(plant, s, run);
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    return found ? std::optional(found->weight) : std::nullopt;
}

// One rule's line in the tuning table. Rows are built by position in PutTuneTable, so a field
// moved or inserted here has to be matched there.
struct TuneRow {
    std::string rule;
    std::optional<PidGains> gains;
    std::optional<LoopMargins> margins;
    std::optional<LoopMargins> plantMargins;
    // The fitted rules keep the full weight 1; migo's row starts without one and receives it from
    // runs on the plant.
    std::optional<double> weight = 1;   // b
    std::optional<double> msLimit;      // M, of migo
    std::string reason;                 // why there are no gains
    std::string note;                   // migo's, what holds its gains
};

// A text as a JSON string.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\', out += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(ch)));
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// These three turn missing gains into missing numbers, which print as n/a in text and null in
// JSON.
std::optional<double> Ti(const std::optional<PidGains>& g) { return g ? std::optional(g->ti) : std::nullopt; }
std::optional<double> Td(const std::optional<PidGains>& g) { return g ? std::optional(g->td) : std::nullopt; }
std::optional<double> Kc(const std::optional<PidGains>& g) { return g ? std::optional(g->kc) : std::nullopt; }

// The margins' four values in their printed order.
std::vector<std::pair<const char*, std::optional<double>>> MarginValues(const std::optional<LoopMargins>& m) {
    // With margins present, the gain margin and ms always have a value, while the phase and delay
    // margins may still be missing on their own. Without margins all four are empty, so the
    // columns stay in place.
    return {{"gain_margin", m ? std::optional(m->gainMargin) : std::nullopt},
            {"phase_margin", m ? m->phaseMarginDegrees : std::nullopt},
            {"delay_margin", m ? m->delayMargin : std::nullopt},
            {"ms", m ? std::optional(m->ms) : std::nullopt}};
}

std::vector<std::pair<const char*, std::optional<double>>> PlantMarginValues(const std::optional<LoopMargins>& m) {
    // The same four figures for the sampled plant, under names that do not clash with the model's
    // in one JSON object.
    return {{"plant_gain_margin", m ? std::optional(m->gainMargin) : std::nullopt},
            {"plant_phase_margin", m ? m->phaseMarginDegrees : std::nullopt},
            {"plant_delay_margin", m ? m->delayMargin : std::nullopt},
            {"plant_ms", m ? std::optional(m->ms) : std::nullopt}};
}

// A text row is the rule, the controller, kc, ti, td, four model margins, four plant margins and
// b, separated by blanks; a missing value prints n/a, so the column count is fixed. JSON is one
// object on one line with the fitted model ahead of the rows. M appears in the JSON alone.
void PutTune(LineWriter& out, const std::vector<TuneRow>& rows, ControllerType type,
             const std::optional<FopdtModel>& model, bool json) {
    const std::string controller = ControllerName(type);
    if (!json) {
        for (const auto& row : rows) {
            std::string line = row.rule + " " + controller;
            for (const auto& v : {Kc(row.gains), Ti(row.gains), Td(row.gains)}) line += " " + LoopNumber(v);
            for (const auto& [name, v] : MarginValues(row.margins)) line += " " + LoopNumber(v);
            for (const auto& [name, v] : PlantMarginValues(row.plantMargins)) line += " " + LoopNumber(v);
            out.Put(line + " " + LoopNumber(row.weight) + "\n");
        }
        return;
    }
    std::string text = "{\"model\":";
    if (model)
        text += "{\"gain\":" + LoopJsonNumber(model->gain) + ",\"delay\":" + LoopJsonNumber(model->delay) +
                ",\"time_constant\":" + LoopJsonNumber(model->timeConstant) + "}";
    else
        text += "null";
    text += ",\"controller\":\"" + controller + "\",\"rules\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        text += i ? "," : "";
        text += "{\"rule\":\"" + row.rule + "\",\"controller\":\"" + controller + "\"";
        text += ",\"kc\":" + LoopJsonNumber(Kc(row.gains)) + ",\"ti\":" + LoopJsonNumber(Ti(row.gains)) +
                ",\"td\":" + LoopJsonNumber(Td(row.gains));
        for (const auto& [name, v] : MarginValues(row.margins)) text += std::string(",\"") + name + "\":" + LoopJsonNumber(v);
        for (const auto& [name, v] : PlantMarginValues(row.plantMargins))
            text += std::string(",\"") + name + "\":" + LoopJsonNumber(v);
        text += ",\"b\":" + LoopJsonNumber(row.weight) + ",\"ms_limit\":" + LoopJsonNumber(row.msLimit);
        // Reason and note are sentences that may hold quotes, hence the escaping; they are left
        // out when empty. The rule and controller names above go in as they are.
        if (!row.reason.empty()) text += ",\"reason\":" + JsonString(row.reason);
        if (!row.note.empty()) text += ",\"note\":" + JsonString(row.note);
        text += "}";
    }
    out.Put(text + "]}\n");
}

bool GainsInLoopRange(const PidGains& g) {
    // Written as positive tests, so a NaN in kc, ti or td gives false. kNoIntegral has its own
    // test and is accepted whatever the upper bound on Ti.
    return g.kc > 0 && g.kc <= kMaxLoopGain && (g.ti == kNoIntegral || g.ti <= kMaxLoopGain) && g.td >= 0 &&
           g.td <= kMaxLoopGain;
}

// Blames the option the user actually typed: a Ti out of range is reported under --rule when a
// rule computed it, and under --ti otherwise.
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
    // Reached only by a value outside the cases above; having no default there lets the compiler
    // warn about a new setting.
    return "";
}

// CheckLoopSettings with the option of the setting refused named first.
void CheckNamed(const LoopOptions& o, const LoopSettings& s) {
    // Expects the complete settings. Other exception types pass through unchanged.
    try {
        CheckLoopSettings(s);
    } catch (const LoopSettingError& e) {
        throw ERangeError(std::string(OptionOf(e.Setting(), o)) + ": " + e.Message());
    }
}

bool IsMigo(const LoopOptions& o) { return o.rule && *o.rule == kMsRuleName; }

// migo's Td of --td, checked for the loop at `sampleSteps`; none without it.
std::optional<double> MigoTd(const LoopOptions& o, int sampleSteps, const std::string& sep) {
    // Called before the open-loop run by the tuning table for the body, so that a bad --td is
    // refused without waiting.
    if (!o.td) return std::nullopt;
    const double td = *Number(o.td, "--td", sep);
    Require(std::isfinite(td) && td > 0, "--td", "Постоянная дифференцирования Td должна быть положительным конечным числом");
    Require(td <= kMaxLoopGain, "--td", "Постоянная дифференцирования Td не может превышать 1e12 с");
    // The loop takes sqrt(Ti*Td) > hs/2 only: a Td so short leaves no Ti
    // the loop accepts.
    const double hs = StepTime(sampleSteps);
    // Solving the condition for Ti gives Ti > hs*hs/(4*Td). With hs = 0.01 and Td = 1e-18 that is
    // 2.5e13, beyond the limit of 1e12, so it is refused; Td = 1e-15 needs just 2.5e10 and passes.
    Require(hs * hs / (4 * td) < kMaxLoopGain, "--td",
            "Постоянная дифференцирования Td (" + EchoValue(*o.td) + " с) слишком мала для периода дискретизации " +
                LoopNumber(hs) + " с: условие √(Ti·Td) > hs/2 потребовало бы Ti больше 1e12 с");
    return td;
}

// The rule migo's gains for the loop of `s` (its other settings made) on
// `plant` sampled at its period (null: none, for `noPlantReason`), and,
// with `weigh` and no --setpoint-weight, its setpoint weight from runs of
// that loop on `object`. False when a signal stopped those runs.
bool TuneMigo(const LoopOptions& o, const Converted& tuning, const std::optional<FopdtModel>& model,
              const SampledPlant* plant, std::string_view noPlantReason, const Plant* object, bool weigh,
              const std::string& sep, LoopSettings& s, std::string& note) {
    // Fills s.gains, s.setpointWeight and the note in place, and throws when migo finds no gains.
    // The filter and sample period must be final by now, since the optimum depends on both.
    const std::optional<double> td = MigoTd(o, s.sampleSteps, sep);
    const MsRuleOutcome outcome =
        TuneUnderMs(plant, noPlantReason, model, tuning.type, td, tuning.filter, MsLimitOf(o.msLimit, sep), StopFlag());
    // Has to precede the test of the gains: a search cut by a signal may also have none, and would
    // be reported as a refusal by the rule.
    if (CaughtSignal() != 0) return false;
    if (!outcome.gains) throw ERangeError("--rule: Правило migo не даёт настроек: " + outcome.reason);
    s.gains = *outcome.gains;
    note = outcome.note;
    if (weigh && !o.setpointWeight) {
        // The weight comes from real loop runs, so limits, period and the new gains are checked
        // before those start. `object` must not be null on this path.
        CheckNamed(o, s);
        const auto weight = WeightOf(*object, s);
        if (!weight) return false;
        s.setpointWeight = *weight;
    }
    return true;
}

// The loop's settings and, where `open` has a response, the plant sampled
// at their period: made once, for migo and the margins alike.
struct ConvertedLoop {
    LoopSettings settings;
    std::optional<SampledPlant> plant;
    std::string note;  // migo's, where it says what holds its gains
};

// None when a signal stopped migo's runs.
std::optional<ConvertedLoop> ConvertLoop(const LoopOptions& o, const RunInputs& inputs, const Converted& tuning,
                                         const std::optional<FopdtModel>& model, const std::string& sep,
                                         const OpenLoop* open = nullptr, bool weigh = true,
                                         const GivenPlant* given = nullptr) {
    // Called without `open` it serves as a check of typed gains and settings: no plant is sampled
    // and no rule should be in use. Called with it, it gives the final settings. It throws for
    // refused values and returns nullopt for a signal.
    ConvertedLoop c;
    LoopSettings& s = c.settings;
    s.sensor = inputs.sensor;
    s.seconds = inputs.seconds;
    s.filter = tuning.filter;
    // A given plant's defaults, and its absolute values less its operating point.
    double y0 = 0, u0 = 0;
    if (given) {
        // These defaults are already deviations and are taken as they stand; y0 and u0 are
        // subtracted further down from typed values alone.
        s.setpoint = given->setpoint, s.umin = given->umin, s.umax = given->umax;
        y0 = given->y0, u0 = given->u0;
    }
    if (IsMigo(o)) {
        // Gains last: the optimum needs the sample period, its weight the whole loop.
    } else if (o.rule) {
        // Dereferenced without a test, so the rule's name has to be a known one by this point.
        const TuningRule rule = *RuleByName(*o.rule);
        // Gains can be missing for two reasons, no model at all or a rule that declines this
        // model, and the message below tells them apart.
        const auto gains = model ? Tune(rule, tuning.type, *model, tuning.parameters) : std::nullopt;
        if (!gains)
            throw ERangeError("--rule: Правило " + *o.rule + " не даёт настроек для модели этого датчика" +
                              (model ? " (" + TuneRefusal(rule, tuning.type, *model, tuning.parameters) + ")"
                                    : std::string(" (нет модели: тепло не доходит до датчика)")));
        s.gains = *gains;
    } else {
        if (!o.kc) throw ERangeError("--loop: Для замкнутого контура нужны настройки: --rule или --kc");
        s.gains.kc = *Number(o.kc, "--kc", sep);
        // Without --ti or --td the settings' own defaults stay, so --kc alone is enough to define
        // a regulator.
        if (o.ti) s.gains.ti = *Number(o.ti, "--ti", sep);
        if (o.td) s.gains.td = *Number(o.td, "--td", sep);
        // An infinite Ti typed is not P: P has no --ti.
        Require(!o.ti || std::isfinite(s.gains.ti), "--ti",
                "Постоянная интегрирования Ti должна быть положительным конечным числом");
    }
    // With y0 = 20, a typed 65 becomes a deviation of 45. The limits are treated alike with u0;
    // without a given plant both offsets are 0 and typed values stay unchanged.
    if (o.setpoint) s.setpoint = *Number(o.setpoint, "--setpoint", sep) - y0;
    if (o.setpointWeight) s.setpointWeight = *Number(o.setpointWeight, "--setpoint-weight", sep);
    if (o.umin) s.umin = *Number(o.umin, "--umin", sep) - u0;
    if (o.umax) s.umax = *Number(o.umax, "--umax", sep) - u0;
    // A given plant's own period applies until --sample is typed; the body falls back to 1 step,
    // 0.01 s.
    s.sampleSteps = given && !o.sample ? given->sampleSteps : SampleSteps(o.sample, sep);
    if (o.disturbance) s.disturbance = *Number(o.disturbance, "--disturbance", sep);
    if (o.disturbanceTime) s.disturbanceTime = *Number(o.disturbanceTime, "--disturbance-time", sep);
    // Sampled once the period is known and before migo, which tunes on it. When there is no
    // response c.plant stays empty, and the margins on the plant are left out later.
    if (open && open->response.response) c.plant.emplace(*open->response.response, s.sampleSteps);
    if (IsMigo(o) && !TuneMigo(o, tuning, model, c.plant ? &*c.plant : nullptr, open ? open->response.reason : "",
                               open ? open->plant.get() : nullptr, weigh, sep, s, c.note))
        return std::nullopt;
    // The check covers the finished settings, including what migo has just put in.
    CheckNamed(o, s);
    return c;
}

void PutLoopAnalysis(LineWriter& out, const LoopRecord& rec, const std::optional<LoopMargins>& margins,
                     const std::optional<LoopMargins>& plantMargins, const std::optional<double>& msLimit, bool json,
                     const GivenPlant* given = nullptr) {
    // Needs the record of a loop that has ended, since the figures are taken over its steps. A
    // figure that has no value is still listed, so the set of names depends only on whether a
    // plant was given.
    const PidGains& g = rec.Settings().gains;
    LoopFigures f = ComputeLoopFigures(rec);
    const PredictionFigures predicted = ComputePredictionFigures(rec);
    std::string text = json ? "{" : "";
    if (given) {
        // Back from deviation to absolute: a peak of 12 on u0 = 40 reads 52. An absent peak stays
        // absent.
        if (f.peakU) *f.peakU += given->u0;
        text += json ? "\"plant\":" + JsonString(given->source) + ",\"u0\":" + LoopJsonNumber(given->u0) +
                           ",\"y0\":" + LoopJsonNumber(given->y0) + ","
                     : "plant " + given->source + "\nu0 " + LoopNumber(given->u0) + "\ny0 " + LoopNumber(given->y0) +
                           "\n";
    }
    std::vector<std::pair<const char*, std::optional<double>>> values = {
        {"kc", g.kc}, {"ti", g.ti}, {"td", g.td}, {"b", rec.Settings().setpointWeight}, {"ms_limit", msLimit}};
    for (const auto& v : MarginValues(margins)) values.push_back(v);
    for (const auto& v : PlantMarginValues(plantMargins)) values.push_back(v);
    const std::pair<const char*, std::optional<double>> figures[] = {
        {"iae", f.iae},
        {"ise", f.ise},
        {"itae", f.itae},
        {"overshoot", f.overshootPercent},
        {"rise_time", f.riseTime},
        {"settling_time", f.settlingTime},
        {"peak_u", f.peakU},
        {"time_at_limit", f.timeAtLimit},
        {"steady_error", f.steadyError},
        {"predicted_overshoot", predicted.overshootPercent},
        {"predicted_settling_time", predicted.settlingTime},
        {"predicted_iae", predicted.iae},
        {"prediction_error", predicted.error},
    };
    // Appended last, so text and JSON show the same order: settings, model margins, plant margins,
    // loop figures, predictions.
    values.insert(values.end(), std::begin(figures), std::end(figures));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [name, v] = values[i];
        if (json)
            text += std::string(i ? "," : "") + "\"" + name + "\":" + LoopJsonNumber(v);
        else
            text += std::string(name) + " " + LoopNumber(v) + "\n";
    }
    out.Put(json ? text + "}\n" : text);
}

// A zero response, or a pole on the unit circle, has no finite level: n/a.
std::string Decibels(double magnitude) {
    // A magnitude of 0.5 gives about -6.02 dB. Zero gives minus infinity, which the test below
    // turns into n/a.
    const double db = 20 * std::log10(magnitude);
    return std::isfinite(db) ? LoopNumber(db) : "n/a";
}
double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

// omega = 10^(k/100) for every whole k with 1e-4 <= omega < pi/hs, then
// pi/hs; each phase unwrapped from omega -> 0.
void PutBode(LineWriter& out, const SampledPlant& plant, const std::optional<FopdtModel>& model,
             const LoopSettings* loop) {
    // The frequencies are computed first and then walked in ascending order. `loop` may be null,
    // and the header and rows then have five columns instead of nine.
    std::vector<double> omegas;
    for (int k = -400;; ++k) {
        // Taken from the integer k each time, so rounding does not build up as it would by
        // repeated multiplication; k = -400 gives 1e-4.
        const double w = std::pow(10.0, k / 100.0);
        // With hs = 0.01 the limit is about 314.16 rad/s: k = 249 (309.03) is the last one in and
        // k = 250 (316.23) ends the loop. The equality keeps the Nyquist frequency from appearing
        // twice.
        if (w >= plant.Nyquist()) break;
        omegas.push_back(w);
    }
    omegas.push_back(plant.Nyquist());
    std::string text = "omega,plant_db,plant_deg,model_db,model_deg";
    if (loop) text += ",loop_db,loop_deg,sensitivity_db,complementary_db";
    if (!out.Put(text + "\n")) return;
    std::optional<RegulatorSweep> c;
    if (loop) c.emplace(loop->gains, loop->filter, plant.SamplePeriod());
    for (const double w : omegas) {
        const PlantPoint p = plant.At(w);
        // Uses the point just computed, so the phase belongs to the same evaluation as the
        // magnitude.
        const double plantPhase = plant.UnwrappedPhase(p);
        text = LoopNumber(w) + "," + Decibels(std::abs(p.p)) + "," + LoopNumber(Degrees(plantPhase)) + ",";
        if (model)
            text += Decibels(std::abs(ModelResponse(*model, w))) + "," +
                    LoopNumber(Degrees(ModelPhase(*model, w)));
        else
            text += "n/a,n/a";
        if (loop) {
            // At(w) has to come before Phase() below, which takes no frequency and so refers to
            // the point last visited.
            const Complex l = c->At(w) * p.p;
            // The loop's phase is the sum of two unwrapped phases; the argument of l itself would
            // jump by 360 degrees. The last two columns are 1/(1+L) and L/(1+L): for L = 1 both
            // are 0.5, about -6.02 dB.
            text += "," + Decibels(std::abs(l)) + "," + LoopNumber(Degrees(c->Phase() + plantPhase)) + "," +
                    Decibels(1 / std::abs(1.0 + l)) + "," + Decibels(std::abs(l / (1.0 + l)));
        }
        if (!out.Put(text + "\n")) return;
    }
}

// Writes the loop's lines or CSV rows as the run goes (the progress bar
// follows it too) and stops the run at the first write that fails.
class LoopWriter : public LoopObserver {
public:
    // `offset` is 0 unless an open-loop run has used the first half of the bar. `given` is null
    // for the body, whose values need no shift.
    LoopWriter(Progress& progress, int offset, LoopOutput output, const std::string& separator, LineWriter& out,
               ClosedLoopRun& run, const GivenPlant* given = nullptr)
        : progress_(progress), offset_(offset), output_(output), separator_(separator), out_(out), run_(run),
          given_(given) {}

    void LoopProgress(const LoopRecord& rec) override {
        const int n = rec.Steps();
        progress_.Reached(offset_ + n);
        // For an analysis the steps stay in the record until PutLoopAnalysis reads them. Once the
        // writer has failed, calls that still arrive before the run stops do nothing more.
        if (output_ == LoopOutput::Analyze || out_.Failed()) return;
        bool ok = true;
        if (output_ == LoopOutput::Csv && given_) {
            ok = PutAbsoluteRows(rec, n);
        } else if (output_ == LoopOutput::Csv) {
            ok = WriteLoopCsvRows(rec, written_, n, [&](std::string_view piece) { return out_.Put(piece); });
        } else {
            // Takes the samples up to n, of which the loop below writes those from written_ on,
            // one line a step.
            const auto y = rec.Y(n);
            const double y0 = given_ ? given_->y0 : 0;
            char line[kTemperatureTextMax + 1];
            for (int i = written_; ok && i < n; ++i) {
                const std::size_t length = FormatTemperature(y0 + y[std::size_t(i)], separator_, line);
                line[length] = '\n';
                ok = out_.Put({line, length + 1});
            }
        }
        written_ = n;
        // A failed write makes the rest of the simulation pointless. No signal is involved, so the
        // command afterwards finds CaughtSignal() at 0.
        if (!ok) run_.RequestStop();
    }

private:
    // The rows of loop_csv.h, y and u from the given plant's operating point.
    bool PutAbsoluteRows(const LoopRecord& rec, int n) {
        const auto t = rec.Times(n), y = rec.Y(n), u = rec.U(n), face = rec.Face(n), ym = rec.YModel(n);
        // Prefers the typed absolute setpoint; adding y0 back to the stored deviation might not
        // give the same last digit.
        const double y0 = given_->y0, u0 = given_->u0, r = given_->absoluteSetpoint.value_or(y0 + rec.Setpoint());
        std::string text;
        char row[CsvRowMax(5)];
        for (std::size_t i = std::size_t(written_); i < t.size(); ++i) {
            const double values[5] = {r, y0 + y[i], u0 + u[i], u0 + face[i], ym.empty() ? 0 : y0 + ym[i]};
            std::size_t length = FormatCsvRow(t[i], std::span<const double>(values, ym.empty() ? 4 : 5), row);
            // The formatted row ends in a newline, replaced here by a comma and a new newline, so
            // five columns are announced and five are present. The fifth value's room in the
            // buffer is free for it.
            if (ym.empty()) row[length - 1] = ',', row[length++] = '\n';  // the empty y_model field
            text.append(row, length);
            if (text.size() >= (1 << 16)) {
                if (!out_.Put(text)) return false;
                text.clear();
            }
        }
        return text.empty() || out_.Put(text);
    }

    Progress& progress_;
    int offset_;
    LoopOutput output_;
    const std::string& separator_;
    LineWriter& out_;
    ClosedLoopRun& run_;
    const GivenPlant* given_;
    // The first step not yet written; a call that brings no new steps writes nothing.
    int written_ = 0;
};

}  // namespace

std::optional<double> LoopOptionNumber(const std::optional<std::string>& text, const char* option,
                                       const std::string& separator) {
    // Gives code outside this namespace the same reading and the same refusals as the options
    // here.
    return Number(text, option, separator);
}

std::string LoopNumber(const std::optional<double>& value) {
    if (!value) return "n/a";
    if (std::isinf(*value)) return *value > 0 ? "inf" : "-inf";
    if (*value == 0) return "0";  // -0 too
    char text[32];
    // Without a precision, to_chars gives the shortest text that reads back to the same double,
    // always with a point as separator: 0.1 stays "0.1". The longest such text is well under 32
    // characters.
    return {text, std::to_chars(text, text + sizeof text, *value).ptr};
}

std::string LoopJsonNumber(const std::optional<double>& value) {
    // JSON has no literals for NaN or infinity: the former becomes null like a missing value, the
    // latter a quoted string, so a reader has to expect a number, a string or null.
    if (!value || std::isnan(*value)) return "null";
    if (std::isinf(*value)) return *value > 0 ? "\"inf\"" : "\"-inf\"";
    return LoopNumber(value);
}

void PutCharacteristicsJson(const RunRecord& rec, LineWriter& out) {
    // Two levels may be missing: without an analysis every field is null, and without a shape just
    // the final value and perhaps the gain are given. The set of keys stays the same.
    const auto c = AnalyzeStepResponse(rec.Times(), rec.Values(), rec.Inputs().inputTemperature);
    const StepShape* shape = c && c->shape ? &*c->shape : nullptr;
    auto of = [&](double StepShape::*member) { return shape ? std::optional(shape->*member) : std::nullopt; };
    std::string text = "{\"final\":" + LoopJsonNumber(c ? std::optional(c->finalValue) : std::nullopt);
    text += ",\"gain\":" + LoopJsonNumber(c ? c->gain : std::nullopt);
    text += ",\"delay\":" + LoopJsonNumber(shape ? std::optional(shape->model.delay) : std::nullopt);
    text += ",\"time_constant\":" + LoopJsonNumber(shape ? std::optional(shape->model.timeConstant) : std::nullopt);
    text += ",\"rise_time\":" + LoopJsonNumber(of(&StepShape::riseTime));
    text += ",\"settling_time\":" + LoopJsonNumber(of(&StepShape::settlingTime));
    text += ",\"overshoot\":" + LoopJsonNumber(of(&StepShape::overshootPercent));
    // Null means that there was no shape to judge, which differs from false, a response that was
    // judged and had not settled.
    text += std::string(",\"settled\":") + (shape ? (shape->settled ? "true" : "false") : "null") + "}\n";
    out.Put(text);
}

// --tune's table of `open` at m steps a sample, migo's PID with `td` where
// given; migo's weight from runs of `defaults` with its gains. Its notes for
// stderr (in JSON the rows carry them); none when a signal cut it short.
LoopCommandEnd PutTuneTable(const LoopOptions& o, const OpenLoop& open, int m, std::optional<double> td,
                            const LoopSettings& defaults, const Converted& tuning, double msLimit, LineWriter& out) {
    // The rules on the fitted model come first in the order of kTuningRules, then migo, which
    // needs the plant's response. Nothing is put to `out` until all rows are done, so a signal
    // leaves no partial table.
    const auto& model = open.model;
    const std::optional<SampledPlant> plant =
        open.response.response ? std::optional<SampledPlant>(std::in_place, *open.response.response, m)
                                : std::nullopt;
    std::vector<TuneRow> rows;
    for (TuningRule rule : kTuningRules) {
        // A rule without a variant for this controller type gets no row, whereas one that has it
        // but fails on this model gets a row with its reason.
        if (!RuleHasType(rule, tuning.type)) continue;
        TuneRow row{std::string(RuleName(rule)),
                    model ? Tune(rule, tuning.type, *model, tuning.parameters) : std::nullopt, {}, {}, 1, std::nullopt, {}, {}};
        if (!row.gains)
            row.reason = model ? TuneRefusal(rule, tuning.type, *model, tuning.parameters)
                               : "нет модели" + (open.response.reason.empty() ? "" : ": " + open.response.reason);
        // Dereferencing the model is sound here, since the gains exist only when there was one.
        if (row.gains) row.margins = ComputeMargins(*row.gains, *model, tuning.filter);
        // Gains past the loop's bounds (a tiny tc or lambda with theta = 0)
        // would overflow the plant's figures: n/a, as the model's are.
        if (row.gains && plant && GainsInLoopRange(*row.gains))
            row.plantMargins = ComputePlantMargins(*plant, *row.gains, tuning.filter);
        rows.push_back(row);
    }
    // migo, its weight b for the default loop at --sample.
    const MsRuleOutcome migo = TuneUnderMs(plant ? &*plant : nullptr, open.response.reason, model, tuning.type, td,
                                           tuning.filter, msLimit, StopFlag());
    // Tested before the row is built, as an interrupted search must not be shown as migo's
    // refusal.
    if (CaughtSignal() != 0) return {};
    TuneRow row{std::string(kMsRuleName), migo.gains, {}, {}, std::nullopt, msLimit, migo.reason, migo.note};
    if (migo.gains) {
        if (model) row.margins = ComputeMargins(*migo.gains, *model, tuning.filter);
        // Relies on migo giving gains only when it was handed a plant, so the optional is engaged
        // here.
        row.plantMargins = ComputePlantMargins(*plant, *migo.gains, tuning.filter);
        LoopSettings s = defaults;
        s.gains = *migo.gains;
        s.filter = tuning.filter;
        s.sampleSteps = m;
        // Stores the weight in the row and gives up when a signal cut the runs that measure it.
        if (!(row.weight = WeightOf(*open.plant, s))) return {};
    }
    rows.push_back(row);
    if (CaughtSignal() != 0) return {};
    PutTune(out, rows, tuning.type, model, o.json);
    LoopCommandEnd end;
    if (!o.json)
        for (const TuneRow& r : rows) {
            // A row with gains may carry a note, and one without carries its reason, marked "n/a"
            // so that the two read differently.
            const std::string& text = r.gains ? r.note : r.reason;
            if (!text.empty())
                end.notes.push_back(r.rule + " " + ControllerName(tuning.type) + (r.gains ? ": " : ": n/a: ") + text);
        }
    return end;
}

// Stops where RunLoopCommand would start the loop. The response is always computed, as the result
// carries plant margins even for a rule that does not use the plant.
std::optional<ChosenRegulator> ChooseLoopRegulator(const LoopOptions& o, const RunInputs& inputs,
                                                   const std::string& separator, std::FILE* progressTerminal) {
    // As RunLoopCommand's loop, in its order.
    const Converted tuning = ConvertTuning(o, separator);
    const double msLimit = MsLimitOf(o.msLimit, separator);
    if (!o.rule) ConvertLoop(o, inputs, tuning, std::nullopt, separator);
    Progress progress(progressTerminal, inputs.Steps());
    const auto open = RunOpenLoop(inputs, progress, true);
    if (!open) return std::nullopt;
    const auto converted = ConvertLoop(o, inputs, tuning, open->model, separator, &*open);
    if (!converted || CaughtSignal() != 0) return std::nullopt;
    // The description comes from the body plant built after the run, and the margins and limit
    // start empty and are filled below where they apply.
    ChosenRegulator chosen{open->plant->Description(), converted->settings, open->model, std::nullopt, std::nullopt};
    if (converted->plant)
        chosen.plantMargins = ComputePlantMargins(*converted->plant, chosen.settings.gains, chosen.settings.filter);
    if (IsMigo(o)) chosen.msLimit = msLimit;
    return chosen;
}

// Each of the three commands checks what it can before its open-loop run, so a typing error costs
// no waiting. An empty result with 0 steps means a signal or a header that could not be written.
LoopCommandEnd RunLoopCommand(const LoopOptions& o, const RunInputs& inputs, LoopOutput output,
                              const std::string& separator, LineWriter& out, std::FILE* progressTerminal) {
    const Converted tuning = ConvertTuning(o, separator);
    const double msLimit = MsLimitOf(o.msLimit, separator);
    if (o.command == LoopCommand::Tune) {
        const int m = SampleSteps(o.sample, separator);
        const std::optional<double> td = MigoTd(o, m, separator);
        Progress progress(progressTerminal, inputs.Steps());
        const auto open = RunOpenLoop(inputs, progress, true);
        if (!open) return {};
        // Migo's weight is measured on the default loop, with only the sensor and duration taken
        // from the run; setpoint and limits typed for a loop are not used in the table.
        LoopSettings defaults;
        defaults.sensor = inputs.sensor;
        defaults.seconds = inputs.seconds;
        return PutTuneTable(o, *open, m, td, defaults, tuning, msLimit, out);
    }
    if (o.command == LoopCommand::Bode) {
        // Gains are optional here: with neither a rule nor --kc the output is the plant and the
        // model alone.
        const bool gains = o.rule || o.kc;
        if (!o.rule && o.kc) ConvertLoop(o, inputs, tuning, std::nullopt, separator);
        const int m = SampleSteps(o.sample, separator);
        Progress progress(progressTerminal, inputs.Steps());
        const auto open = RunOpenLoop(inputs, progress, true);
        if (!open) return {};
        // An input temperature of 0 gives no step to respond to, so the message names
        // --temperature; in other cases the sensor's place is named.
        if (!open->response.response)
            throw ERangeError(std::string(inputs.inputTemperature == 0 ? "--temperature" : "--sensor") +
                              ": Нет отклика объекта: " + open->response.reason);
        std::optional<ConvertedLoop> loop;
        // The final false skips the search for a setpoint weight: it does not enter L, S or T, and
        // finding it would cost several loop runs.
        if (gains && !(loop = ConvertLoop(o, inputs, tuning, open->model, separator, &*open, false))) return {};
        // With gains, the plant the loop sampled at --sample.
        std::optional<SampledPlant> own;
        // The response was tested above, so ConvertLoop has sampled it and loop->plant is engaged.
        // `loop` and `own` are declared out here because the reference points into one of them.
        const SampledPlant& plant = loop ? *loop->plant : own.emplace(*open->response.response, m);
        PutBode(out, plant, open->model, loop ? &loop->settings : nullptr);
        return {};
    }
    // The gains that need no model are checked before the open-loop run,
    // which only a rule, the predicted loop's column and the margins need.
    if (!o.rule) ConvertLoop(o, inputs, tuning, std::nullopt, separator);
    // Typed gains with plain sensor lines need no model, so the open-loop run is skipped and the
    // bar covers one run instead of two.
    const bool modelUsed = o.rule || output != LoopOutput::Lines;
    // A CSV run under a rule other than migo needs the fitted model but not the plant's response,
    // which is then not computed.
    const bool plantUsed = output == LoopOutput::Analyze || IsMigo(o);
    // Every value checked, the header goes out before the open-loop run: an
    // output that takes nothing is found before seconds go into the fit. A
    // rule's gains are known only after it.
    const bool headerFirst = output == LoopOutput::Csv && !o.rule;
    // Flushing forces a real write; Put alone might just fill the buffer and report success.
    if (headerFirst && (!out.Put(kLoopCsvHeader) || !out.Flush())) return {};
    Progress progress(progressTerminal, (modelUsed ? 2 : 1) * inputs.Steps());
    // Without the open-loop run, the body's loop needs no more than its inputs.
    std::optional<OpenLoop> open = OpenLoop{std::make_shared<BodyPlant>(inputs), {}, {}};
    // On success the placeholder is replaced by the plant with its model. On a signal `open`
    // becomes empty and the command ends.
    if (modelUsed && !(open = RunOpenLoop(inputs, progress, plantUsed))) return {};
    const auto& model = open->model;
    const auto converted = ConvertLoop(o, inputs, tuning, model, separator, &*open);
    if (!converted) return {};
    const LoopSettings& settings = converted->settings;
    if (output == LoopOutput::Csv && !headerFirst) out.Put(kLoopCsvHeader);
    ClosedLoopRun run;
    // The offset continues the bar after the open-loop run, or starts it at 0 when that was
    // skipped.
    LoopWriter writer(progress, modelUsed ? inputs.Steps() : 0, output, separator, out, run);
    const LoopRecord rec(settings, model);
    StopOnSignal(&run);
    const bool completed = open->plant->RunLoop(run, rec, &writer);
    // Unregisters the run before this function can return and destroy it.
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    LoopCommandEnd end{rec.Steps(), {}, {}};
    if (!converted->note.empty()) end.notes.push_back(std::string(kMsRuleName) + ": " + converted->note);
    // The notes are already in `end` at this point, so an interrupted run still reports what held
    // migo's gains. No figures follow for a partial loop.
    if (!completed && CaughtSignal() != 0) return end;
    if (output == LoopOutput::Analyze && !out.Failed()) {
        const auto margins = model ? ComputeMargins(settings.gains, *model, settings.filter) : std::nullopt;
        const auto plantMargins = converted->plant
                                      ? ComputePlantMargins(*converted->plant, settings.gains, settings.filter)
                                      : std::nullopt;
        PutLoopAnalysis(out, rec, margins, plantMargins, IsMigo(o) ? std::optional(msLimit) : std::nullopt, o.json);
    }
    if (const auto n = rec.NotFiniteStep())
        end.notFinite = "the loop's values stopped being finite at step " + std::to_string(*n) + " (t = " +
                        LoopNumber(StepTime(*n)) + " s); the output ends before it";
    return end;
}

// The table for a plant that brings its own model and response. Migo's weight is measured with the
// plant's default setpoint, limits and duration in place of the body's.
LoopCommandEnd RunTuneOnPlant(const LoopOptions& o, const GivenPlant& given, const std::string& separator,
                              LineWriter& out) {
    const Converted tuning = ConvertTuning(o, separator);
    const double msLimit = MsLimitOf(o.msLimit, separator);
    const int m = o.sample ? SampleSteps(o.sample, separator) : given.sampleSteps;
    OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    if (CaughtSignal() != 0) return {};
    LoopSettings defaults;
    defaults.setpoint = given.setpoint, defaults.umin = given.umin, defaults.umax = given.umax;
    defaults.seconds = given.seconds;
    // Unlike for the body, --td is checked after the response here, with the period the table
    // really uses.
    return PutTuneTable(o, open, m, MigoTd(o, m, separator), defaults, tuning, msLimit, out);
}

void RunBodeOnPlant(const LoopOptions& given, const GivenPlant& plantGiven, const std::string& separator,
                    LineWriter& out) {
    LoopOptions o = given;
    // Writes the plant's period into a copy of the options as if typed: 5 steps become "0.05".
    // ConvertLoop is called without the given plant below and would otherwise fall back to 0.01 s.
    if (!o.sample) o.sample = LoopNumber(StepTime(plantGiven.sampleSteps));
    const Converted tuning = ConvertTuning(o, separator);
    const int m = SampleSteps(o.sample, separator);
    const OpenLoop open{plantGiven.plant, plantGiven.plant->FittedModel(), plantGiven.plant->StepResponse(StopFlag())};
    // Comes before the test of the response, so that an interruption is not reported as a plant
    // without one.
    if (CaughtSignal() != 0) return;
    if (!open.response.response) throw ERangeError("Нет отклика объекта: " + open.response.reason);
    // Any plant but the body carries the default sensor (plant.h).
    RunInputs inputs;
    inputs.seconds = plantGiven.seconds;
    std::optional<ConvertedLoop> loop;
    if ((o.rule || o.kc) && !(loop = ConvertLoop(o, inputs, tuning, open.model, separator, &open, false))) return;
    std::optional<SampledPlant> own;
    const SampledPlant& plant = loop ? *loop->plant : own.emplace(*open.response.response, m);
    PutBode(out, plant, open.model, loop ? &loop->settings : nullptr);
}

}  // namespace thermoreg

namespace thermoreg {

// Works in deviations from the operating point: ConvertLoop subtracts it from the typed values,
// and the writer and the analysis add it back for output.
LoopCommandEnd RunLoopOnPlant(const LoopOptions& o, const GivenPlant& given, LoopOutput output,
                              const std::string& separator, LineWriter& out) {
    const Converted tuning = ConvertTuning(o, separator);
    const double msLimit = MsLimitOf(o.msLimit, separator);
    // Any plant but the body carries the default sensor (plant.h).
    RunInputs inputs;
    inputs.seconds = given.seconds;
    const OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    if (CaughtSignal() != 0) return {};
    // Passing `given` brings in its default setpoint, limits and period; `true` lets migo measure
    // its setpoint weight on this plant.
    const auto converted = ConvertLoop(o, inputs, tuning, open.model, separator, &open, true, &given);
    if (!converted) return {};
    const LoopSettings& settings = converted->settings;
    GivenPlant shown = given;
    // The settings hold the deviation; the typed number is kept beside it for the CSV's setpoint
    // column.
    if (o.setpoint) shown.absoluteSetpoint = *Number(o.setpoint, "--setpoint", separator);
    if (output == LoopOutput::Csv) out.Put(kLoopCsvHeader);
    // With a null terminal nothing is ever drawn, so the total of 0 does not matter.
    Progress progress(nullptr, 0);
    ClosedLoopRun run;
    LoopWriter writer(progress, 0, output, separator, out, run, &shown);
    const LoopRecord rec(settings, open.model);
    StopOnSignal(&run);
    const bool completed = open.plant->RunLoop(run, rec, &writer);
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    LoopCommandEnd end{rec.Steps(), {}, {}};
    if (!converted->note.empty()) end.notes.push_back(std::string(kMsRuleName) + ": " + converted->note);
    if (!completed && CaughtSignal() != 0) return end;
    // After a failed write the figures could not be put out, so the margins are not computed
    // either.
    if (output == LoopOutput::Analyze && !out.Failed()) {
        const auto margins = open.model ? ComputeMargins(settings.gains, *open.model, settings.filter) : std::nullopt;
        const auto plantMargins = converted->plant
                                      ? ComputePlantMargins(*converted->plant, settings.gains, settings.filter)
                                      : std::nullopt;
        PutLoopAnalysis(out, rec, margins, plantMargins, IsMigo(o) ? std::optional(msLimit) : std::nullopt, o.json,
                        &given);
    }
    if (const auto n = rec.NotFiniteStep())
        end.notFinite = "the loop's values stopped being finite at step " + std::to_string(*n) + " (t = " +
                        LoopNumber(StepTime(*n)) + " s); the output ends before it";
    return end;
}

// Gives the regulator RunLoopOnPlant would use, without running its loop. Its settings stay in
// deviations, so a caller that wants absolute values must supply the operating point itself.
std::optional<ChosenRegulator> ChooseRegulatorOnPlant(const LoopOptions& o, const GivenPlant& given,
                                                      const std::string& separator) {
    const Converted tuning = ConvertTuning(o, separator);
    const double msLimit = MsLimitOf(o.msLimit, separator);
    RunInputs inputs;
    inputs.seconds = given.seconds;
    const OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    if (CaughtSignal() != 0) return std::nullopt;
    const auto converted = ConvertLoop(o, inputs, tuning, open.model, separator, &open, true, &given);
    // The signal is tested again even when settings came back, so one that arrived late in the
    // tuning still ends the command without a result.
    if (!converted || CaughtSignal() != 0) return std::nullopt;
    ChosenRegulator chosen{given.plant->Description(), converted->settings, open.model, std::nullopt, std::nullopt};
    if (converted->plant)
        chosen.plantMargins = ComputePlantMargins(*converted->plant, chosen.settings.gains, chosen.settings.filter);
    if (IsMigo(o)) chosen.msLimit = msLimit;
    return chosen;
}

}  // namespace thermoreg

#include "loop_commands.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <vector>

#include "control/closed_loop.h"
#include "run/headless_run.h"
#include "control/loop_csv.h"
#include "control/loop_figures.h"
#include "control/loop_margins.h"
#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "analysis/step_response.h"
#include "text/temperature_text.h"
#include "control/tuning_rules.h"

namespace thermoreg {

namespace {

// A progress bar over both runs of a command, on a terminal; like the
// runner's own, it waits a second so that short runs draw nothing.
class Progress {
public:
    Progress(std::FILE* terminal, int steps) : terminal_(terminal), steps_(steps) {}
    ~Progress() {
        if (drawn_ && terminal_) Draw(), std::fputc('\n', terminal_), std::fflush(terminal_);
    }
    void Reached(int position) {
        position_ = position;
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ < std::chrono::seconds(1) || now - drawn_at_ < std::chrono::milliseconds(100)) return;
        drawn_at_ = now;
        Draw();
    }

private:
    void Draw() {
        constexpr int kWidth = 40;
        const int filled = steps_ > 0 ? int(std::int64_t(position_) * kWidth / steps_) : kWidth;
        std::fprintf(terminal_, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     kWidth - filled, "", steps_ > 0 ? int(std::int64_t(position_) * 100 / steps_) : 100);
        drawn_ = true;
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
        if ((position_ += amount) % 1024 == 0) progress_.Reached(position_);
    }

private:
    Progress& progress_;
    int position_ = 0;
};

class LoopProgressBar : public LoopObserver {
public:
    LoopProgressBar(Progress& progress, int offset) : progress_(progress), offset_(offset) {}
    void LoopProgress(const LoopRecord& record) override { progress_.Reached(offset_ + record.Steps()); }

private:
    Progress& progress_;
    int offset_;
};

// A decimal number with ".", as from_chars reads it, with an optional "+";
// "inf" and "nan" read as such, for the checks to refuse where they must.
std::optional<double> Number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool signTwice = digits.size() < text->size() && !digits.empty() && digits.front() == '-';
    // Out of range (1e999, 1e-999) is refused too: from_chars leaves no value.
    if (digits.empty() || signTwice || ec != std::errc() || end != digits.data() + digits.size())
        throw EInputError("'" + *text + "' is not a valid floating point value");
    return value;
}

void Require(bool ok, const char* message) {
    if (!ok) throw ERangeError(message);
}

// The setpoint weight, its option named in either refusal.
std::optional<double> SetpointWeight(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    double b = 0;
    try {
        b = *Number(text);
    } catch (const EInputError& e) {
        throw EInputError(std::string("--setpoint-weight: ") + e.what());
    }
    if (!(b >= 0 && b <= 1)) throw ERangeError("--setpoint-weight: Вес уставки b должен лежать в пределах от 0 до 1");
    return b;
}

// The limit M of --ms, its option named in either refusal.
double MsLimitOf(const std::optional<std::string>& text) {
    if (!text) return kDefaultMsLimit;
    double m = 0;
    try {
        m = *Number(text);
    } catch (const EInputError& e) {
        throw EInputError(std::string("--ms: ") + e.what());
    }
    if (!MsLimitInRange(m)) throw ERangeError("--ms: Предел Ms должен лежать в пределах от 1.1 до 2.5");
    return m;
}

// The sample period's steps m of --sample, 1 without it.
int SampleSteps(const std::optional<std::string>& text) {
    if (!text) return 1;
    const auto steps = SampleStepsOf(*Number(text));
    Require(steps.has_value(), "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    return *steps;
}

ControllerType TypeNamed(const std::string& name) {
    return name == "p" ? ControllerType::P : name == "pid" ? ControllerType::PID : ControllerType::PI;
}

struct Converted {
    ControllerType type = ControllerType::PI;
    TuningParameters parameters;
    double filter = kDefaultDerivativeFilter;
};

Converted ConvertTuning(const LoopOptions& o) {
    Converted c;
    c.type = TypeNamed(o.controller.value_or("pi"));
    c.parameters.tc = Number(o.tc);
    c.parameters.lambda = Number(o.lambda);
    Require(!c.parameters.tc || (std::isfinite(*c.parameters.tc) && *c.parameters.tc > 0),
            "Постоянная времени tc должна быть положительным конечным числом");
    Require(!c.parameters.lambda || (std::isfinite(*c.parameters.lambda) && *c.parameters.lambda > 0),
            "Постоянная времени λ должна быть положительным конечным числом");
    c.filter = Number(o.filter).value_or(kDefaultDerivativeFilter);
    Require(std::isfinite(c.filter) && c.filter > 0, "Фильтр производной N должен быть положительным числом");
    return c;
}

// The open-loop run's fitted model and, where asked for, the plant's own
// response: the same run continued to the grid's fixed point.
struct OpenLoop {
    std::optional<FopdtModel> model;
    PlantOutcome plant;
};

OpenLoop RunOpenLoop(const RunInputs& inputs, Progress& progress, bool withPlant) {
    SilentView view(progress);
    const auto rec = RunHeadless(inputs, RecordKeeps{.field = withPlant}, view);
    OpenLoop out{FitFopdt(rec->Times(), rec->Values(), inputs.inputTemperature), {}};
    if (withPlant) out.plant = ComputePlantResponse(inputs.inputTemperature, inputs.sensor, rec.get());
    return out;
}

struct TuneRow {
    std::string rule;
    std::optional<PidGains> gains;
    std::optional<LoopMargins> margins;
    std::optional<LoopMargins> plantMargins;
    std::optional<double> weight = 1;   // b
    std::optional<double> msLimit;      // M, of migo
};

std::optional<double> Ti(const std::optional<PidGains>& g) { return g ? std::optional(g->ti) : std::nullopt; }
std::optional<double> Td(const std::optional<PidGains>& g) { return g ? std::optional(g->td) : std::nullopt; }
std::optional<double> Kc(const std::optional<PidGains>& g) { return g ? std::optional(g->kc) : std::nullopt; }

// The margins' four values in their printed order.
std::vector<std::pair<const char*, std::optional<double>>> MarginValues(const std::optional<LoopMargins>& m) {
    return {{"gain_margin", m ? std::optional(m->gainMargin) : std::nullopt},
            {"phase_margin", m ? m->phaseMarginDegrees : std::nullopt},
            {"delay_margin", m ? m->delayMargin : std::nullopt},
            {"ms", m ? std::optional(m->ms) : std::nullopt}};
}

std::vector<std::pair<const char*, std::optional<double>>> PlantMarginValues(const std::optional<LoopMargins>& m) {
    return {{"plant_gain_margin", m ? std::optional(m->gainMargin) : std::nullopt},
            {"plant_phase_margin", m ? m->phaseMarginDegrees : std::nullopt},
            {"plant_delay_margin", m ? m->delayMargin : std::nullopt},
            {"plant_ms", m ? std::optional(m->ms) : std::nullopt}};
}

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
        text += ",\"b\":" + LoopJsonNumber(row.weight) + ",\"ms_limit\":" + LoopJsonNumber(row.msLimit) + "}";
    }
    out.Put(text + "]}\n");
}

bool IsMigo(const LoopOptions& o) { return o.rule && *o.rule == kMsRuleName; }

// The rule migo's gains for the loop of `s` (its other settings made), and,
// with `weigh` and no --setpoint-weight, its setpoint weight from runs of
// that loop.
void TuneMigo(const LoopOptions& o, const Converted& tuning, const std::optional<FopdtModel>& model,
              const PlantOutcome& plant, bool weigh, LoopSettings& s) {
    const std::optional<SampledPlant> sampled =
        plant.response ? std::optional<SampledPlant>(std::in_place, *plant.response, s.sampleSteps) : std::nullopt;
    std::optional<double> td;
    if (o.td) {
        td = *Number(o.td);
        Require(std::isfinite(*td) && *td > 0, "Постоянная дифференцирования Td должна быть положительным конечным числом");
    }
    const MsRuleOutcome outcome = TuneUnderMs(sampled ? &*sampled : nullptr, plant.reason, model, tuning.type, td,
                                              tuning.filter, MsLimitOf(o.msLimit));
    if (!outcome.gains) throw ERangeError("Правило migo не даёт настроек: " + outcome.reason);
    s.gains = *outcome.gains;
    if (weigh && !o.setpointWeight) {
        CheckLoopSettings(s);
        ClosedLoopRun run;
        s.setpointWeight = LoopSetpointWeight(s, run)->weight;
    }
}

LoopSettings ConvertLoop(const LoopOptions& o, const RunInputs& inputs, const Converted& tuning,
                         const std::optional<FopdtModel>& model, const PlantOutcome* plant = nullptr,
                         bool weigh = true) {
    LoopSettings s;
    s.sensor = inputs.sensor;
    s.seconds = inputs.seconds;
    s.filter = tuning.filter;
    if (IsMigo(o)) {
        // Gains last: the optimum needs the sample period, its weight the whole loop.
    } else if (o.rule) {
        const TuningRule rule = *RuleByName(*o.rule);
        const auto gains = model ? Tune(rule, tuning.type, *model, tuning.parameters) : std::nullopt;
        if (!gains)
            throw ERangeError("Правило " + *o.rule + " не даёт настроек для модели этого датчика" +
                              (model ? " (" + TuneRefusal(rule, tuning.type, *model, tuning.parameters) + ")"
                                    : std::string(" (нет модели: тепло не доходит до датчика)")));
        s.gains = *gains;
    } else {
        Require(o.kc.has_value(), "Для замкнутого контура нужны настройки: --rule или --kc");
        s.gains.kc = *Number(o.kc);
        if (o.ti) {
            s.gains.ti = *Number(o.ti);
            Require(std::isfinite(s.gains.ti) && s.gains.ti > 0,
                    "Постоянная интегрирования Ti должна быть положительным конечным числом");
        }
        if (o.td) s.gains.td = *Number(o.td);
    }
    if (o.setpoint) s.setpoint = *Number(o.setpoint);
    if (o.setpointWeight) s.setpointWeight = *SetpointWeight(o.setpointWeight);
    if (o.umin) s.umin = *Number(o.umin);
    if (o.umax) s.umax = *Number(o.umax);
    s.sampleSteps = SampleSteps(o.sample);
    if (o.disturbance) s.disturbance = *Number(o.disturbance);
    if (o.disturbanceTime) s.disturbanceTime = *Number(o.disturbanceTime);
    if (IsMigo(o)) TuneMigo(o, tuning, model, plant ? *plant : PlantOutcome{}, weigh, s);
    CheckLoopSettings(s);
    return s;
}

void PutLoopAnalysis(LineWriter& out, const LoopRecord& rec, const std::optional<LoopMargins>& margins,
                     const std::optional<LoopMargins>& plantMargins, const std::optional<double>& msLimit, bool json) {
    const PidGains& g = rec.Settings().gains;
    const LoopFigures f = ComputeLoopFigures(rec);
    const PredictionFigures predicted = ComputePredictionFigures(rec);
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
    values.insert(values.end(), std::begin(figures), std::end(figures));
    std::string text = json ? "{" : "";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [name, v] = values[i];
        if (json)
            text += std::string(i ? "," : "") + "\"" + name + "\":" + LoopJsonNumber(v);
        else
            text += std::string(name) + " " + LoopNumber(v) + "\n";
    }
    out.Put(json ? text + "}\n" : text);
}

double Decibels(double magnitude) { return 20 * std::log10(magnitude); }
double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

// omega = 10^(k/100) for every whole k with 1e-4 <= omega < pi/hs, then
// pi/hs; each phase unwrapped from omega -> 0.
void PutBode(LineWriter& out, const SampledPlant& plant, const std::optional<FopdtModel>& model,
             const std::optional<LoopSettings>& loop) {
    std::vector<double> omegas;
    for (int k = -400;; ++k) {
        const double w = std::pow(10.0, k / 100.0);
        if (w >= plant.Nyquist()) break;
        omegas.push_back(w);
    }
    omegas.push_back(plant.Nyquist());
    std::string text = "omega,plant_db,plant_deg,model_db,model_deg";
    if (loop) text += ",loop_db,loop_deg,sensitivity_db,complementary_db";
    if (!out.Put(text + "\n")) return;
    double cPhase = 0, cArg = 0;
    for (std::size_t i = 0; i < omegas.size(); ++i) {
        const double w = omegas[i];
        const PlantPoint p = plant.At(w);
        const double plantPhase = plant.UnwrappedPhase(p);
        text = LoopNumber(w) + "," + LoopNumber(Decibels(std::abs(p.p))) + "," + LoopNumber(Degrees(plantPhase)) + ",";
        if (model)
            text += LoopNumber(Decibels(std::abs(ModelResponse(*model, w)))) + "," +
                    LoopNumber(Degrees(ModelPhase(*model, w)));
        else
            text += "n/a,n/a";
        if (loop) {
            const Complex c = RegulatorResponse(loop->gains, loop->filter, plant.SamplePeriod(), w);
            const double arg = std::arg(c);
            cPhase = i == 0 ? arg : cPhase + std::remainder(arg - cArg, 2 * std::numbers::pi);
            cArg = arg;
            const Complex l = c * p.p;
            text += "," + LoopNumber(Decibels(std::abs(l))) + "," + LoopNumber(Degrees(cPhase + plantPhase)) + "," +
                    LoopNumber(Decibels(1 / std::abs(1.0 + l))) + "," + LoopNumber(Decibels(std::abs(l / (1.0 + l))));
        }
        if (!out.Put(text + "\n")) return;
    }
}

void PutLines(LineWriter& out, const LoopRecord& rec, const std::string& separator) {
    const auto y = rec.Y(rec.Steps());
    char line[kTemperatureTextMax + 1];
    for (double v : y) {
        const std::size_t length = FormatTemperature(v, separator, line);
        line[length] = '\n';
        if (!out.Put({line, length + 1})) return;
    }
}

}  // namespace

std::string LoopNumber(const std::optional<double>& value) {
    if (!value) return "n/a";
    if (std::isinf(*value)) return *value > 0 ? "inf" : "-inf";
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, *value).ptr};
}

std::string LoopJsonNumber(const std::optional<double>& value) {
    if (!value || std::isnan(*value)) return "null";
    if (std::isinf(*value)) return *value > 0 ? "\"inf\"" : "\"-inf\"";
    return LoopNumber(value);
}

void PutCharacteristicsJson(const RunRecord& rec, LineWriter& out) {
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
    text += std::string(",\"settled\":") + (shape ? (shape->settled ? "true" : "false") : "null") + "}\n";
    out.Put(text);
}

void RunLoopCommand(const LoopOptions& o, const RunInputs& inputs, LoopOutput output, const std::string& separator,
                    LineWriter& out, std::FILE* progressTerminal) {
    const Converted tuning = ConvertTuning(o);
    const double msLimit = MsLimitOf(o.msLimit);
    if (o.command == LoopCommand::Tune) {
        const int m = SampleSteps(o.sample);
        Progress progress(progressTerminal, inputs.Steps());
        const OpenLoop open = RunOpenLoop(inputs, progress, true);
        const auto& model = open.model;
        const std::optional<SampledPlant> plant =
            open.plant.response ? std::optional<SampledPlant>(std::in_place, *open.plant.response, m) : std::nullopt;
        std::vector<TuneRow> rows;
        for (TuningRule rule : kTuningRules) {
            if (!RuleHasType(rule, tuning.type)) continue;
            TuneRow row{std::string(RuleName(rule)),
                        model ? Tune(rule, tuning.type, *model, tuning.parameters) : std::nullopt, {}, {}, 1, std::nullopt};
            if (row.gains) row.margins = ComputeMargins(*row.gains, *model, tuning.filter);
            if (row.gains && plant) row.plantMargins = ComputePlantMargins(*plant, *row.gains, tuning.filter);
            rows.push_back(row);
        }
        // migo, its weight b for the default loop at --sample.
        const MsRuleOutcome migo = TuneUnderMs(plant ? &*plant : nullptr, open.plant.reason, model, tuning.type,
                                               std::nullopt, tuning.filter, msLimit);
        TuneRow row{std::string(kMsRuleName), migo.gains, {}, {}, std::nullopt, msLimit};
        if (migo.gains) {
            if (model) row.margins = ComputeMargins(*migo.gains, *model, tuning.filter);
            row.plantMargins = ComputePlantMargins(*plant, *migo.gains, tuning.filter);
            LoopSettings s;
            s.gains = *migo.gains;
            s.filter = tuning.filter;
            s.sampleSteps = m;
            s.sensor = inputs.sensor;
            s.seconds = inputs.seconds;
            ClosedLoopRun run;
            row.weight = LoopSetpointWeight(s, run)->weight;
        }
        rows.push_back(row);
        PutTune(out, rows, tuning.type, model, o.json);
        return;
    }
    if (o.command == LoopCommand::Bode) {
        const bool gains = o.rule || o.kc;
        if (!o.rule && o.kc) ConvertLoop(o, inputs, tuning, std::nullopt);
        const int m = SampleSteps(o.sample);
        Progress progress(progressTerminal, inputs.Steps());
        const OpenLoop open = RunOpenLoop(inputs, progress, true);
        if (!open.plant.response) throw ERangeError("Нет отклика объекта: " + open.plant.reason);
        std::optional<LoopSettings> settings;
        if (gains) settings = ConvertLoop(o, inputs, tuning, open.model, &open.plant, false);
        PutBode(out, SampledPlant(*open.plant.response, m), open.model, settings);
        return;
    }
    // The gains that need no model are checked before the open-loop run,
    // which only a rule, the predicted loop's column and the margins need.
    if (!o.rule) ConvertLoop(o, inputs, tuning, std::nullopt);
    const bool modelUsed = o.rule || output != LoopOutput::Lines;
    const bool plantUsed = output == LoopOutput::Analyze || IsMigo(o);
    Progress progress(progressTerminal, (modelUsed ? 2 : 1) * inputs.Steps());
    const OpenLoop open = modelUsed ? RunOpenLoop(inputs, progress, plantUsed) : OpenLoop{};
    const auto& model = open.model;
    const LoopSettings settings = ConvertLoop(o, inputs, tuning, model, &open.plant);
    ClosedLoopRun run;
    LoopProgressBar bar(progress, modelUsed ? inputs.Steps() : 0);
    const LoopRecord rec = run.Run(settings, model, &bar);
    if (output == LoopOutput::Analyze) {
        const auto margins = model ? ComputeMargins(settings.gains, *model, settings.filter) : std::nullopt;
        const auto plantMargins =
            open.plant.response
                ? ComputePlantMargins(SampledPlant(*open.plant.response, settings.sampleSteps), settings.gains,
                                      settings.filter)
                : std::nullopt;
        PutLoopAnalysis(out, rec, margins, plantMargins, IsMigo(o) ? std::optional(msLimit) : std::nullopt, o.json);
    } else if (output == LoopOutput::Csv) {
        WriteLoopCsv(rec, [&](std::string_view piece) { return out.Put(piece); });
    } else {
        PutLines(out, rec, separator);
    }
}

}  // namespace thermoreg

/*
 * Runs a relay test on a plant and writes its course, its analysis or the controller settings
 * derived from it. Both entry points describe their plant as a RelayTarget and hand it to
 * RunRelay, which converts the options, fills in defaults, checks the settings, runs the
 * experiment and passes the measurement on to be printed. RelayWriter follows the experiment,
 * writing the new steps and asking it to stop on a signal or a failed write. For a record's plant
 * the calculation is in deviations from the operating point, which is subtracted from the options
 * and added back on output.
 */
#include "relay_command.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "console_view.h"
#include "control/closed_loop.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "plant/body_plant.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "stop_signals.h"
#include "text/csv.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

void Require(bool ok, const char* option, const std::string& message) {
    if (!ok) throw ERangeError(std::string(option) + ": " + message);
}

const char* OptionOf(RelaySetting setting, const RelayOptions& r) {
    switch (setting) {
        case RelaySetting::Setpoint: return "--setpoint";
        case RelaySetting::Bias: return "--relay-bias";
        case RelaySetting::Amplitude: return "--relay-amplitude";
        // Without its own option the asymmetry is a copy of the amplitude, so the amplitude's
        // option is the one to name.
        case RelaySetting::Asymmetry: return r.asymmetry ? "--relay-asymmetry" : "--relay-amplitude";
        case RelaySetting::Hysteresis: return "--hysteresis";
        case RelaySetting::Limits: return "--umin";
        case RelaySetting::SamplePeriod: return "--sample";
        case RelaySetting::Disturbance: return "--disturbance";
        case RelaySetting::DisturbanceTime: return "--disturbance-time";
        case RelaySetting::Sensor: return "--sensor";
        case RelaySetting::Time: return "--time";
    }
    return "";
}

// The core's refusal with its option named first.
[[noreturn]] void Rethrow(const RelaySettingError& e, const RelayOptions& r, const LoopOptions& o) {
    // A limits error does not say which limit is at fault. It is put down to --umax where that
    // alone was given, otherwise to --umin.
    const char* option = e.Setting() == RelaySetting::Limits && o.umax && !o.umin ? "--umax" : OptionOf(e.Setting(), r);
    throw ERangeError(std::string(option) + ": " + e.Message());
}

// A record's plant's operating point: its y0 and u0, and the setpoint as
// given (absolute).
struct OperatingPoint {
    double u0 = 0, y0 = 0, setpoint = 0;
    std::string source;  // given.source
};

// Writes the lines or CSV rows as the test goes, moves the progress bar,
// and stops the test at a failed write or a signal.
class RelayWriter : public RelayObserver {
public:
    // `point`: y, r and u written from it (a record's plant), r as given.
    RelayWriter(LoopOutput output, const std::string& separator, LineWriter& out, ConsoleView& progress,
                RelayExperiment& experiment, const std::optional<OperatingPoint>& point = std::nullopt)
        : output_(output), separator_(separator), out_(out), progress_(progress), experiment_(experiment),
          point_(point) {}

    void RelayProgress(const RelayRecord& rec) override {
        // The record grows between calls, and each call handles just the steps from written_ up to
        // n.
        const int n = rec.Steps();
        for (int i = written_; i < n; ++i) progress_.AdvanceProgress(1);
        if (CaughtSignal() != 0) experiment_.RequestStop();
        // Starts from the writer's state, so after an earlier failure nothing more is formatted
        // and the test is asked to stop below.
        bool ok = !out_.Failed();
        if (ok && output_ == LoopOutput::Csv && point_) {
            // The record holds deviations here, so the rows are made from the operating point
            // instead of straight from the record.
            ok = PutAbsoluteRows(rec, n);
        } else if (ok && output_ == LoopOutput::Csv) {
            ok = WriteRelayCsvRows(rec, written_, n, [&](std::string_view piece) { return out_.Put(piece); });
        } else if (ok && output_ == LoopOutput::Lines) {
            const auto y = rec.Y(n);
            const double y0 = point_ ? point_->y0 : 0;
            char line[kTemperatureTextMax + 1];
            for (int i = written_; ok && i < n; ++i) {
                const std::size_t length =
                    FormatTemperature(point_ ? y0 + y[std::size_t(i)] : y[std::size_t(i)], separator_, line);
                // The line end takes the place of the one extra byte in the buffer.
                line[length] = '\n';
                ok = out_.Put({line, length + 1});
            }
        }
        written_ = n;
        if (!ok) experiment_.RequestStop();
    }

private:
    // Writes the new rows as r, y and u after the time, gathered into blocks of about 64 KiB to
    // keep the number of writes low. Returns false at the first failed write.
    bool PutAbsoluteRows(const RelayRecord& rec, int n) {
        const auto t = rec.Times(n), y = rec.Y(n), u = rec.U(n);
        const double y0 = point_->y0, u0 = point_->u0, r = point_->setpoint;
        std::string text;
        char row[CsvRowMax(3)];
        for (std::size_t i = std::size_t(written_); i < t.size(); ++i) {
            // r is already absolute, while y and u are shifted: with y0 = 20 a recorded y of 1.5
            // is written as 21.5.
            const double values[3] = {r, y0 + y[i], u0 + u[i]};
            text.append(row, FormatCsvRow(t[i], values, row));
            if (text.size() >= (1 << 16)) {
                if (!out_.Put(text)) return false;
                text.clear();
            }
        }
        // Puts the last, partly filled block; no new rows counts as success.
        return text.empty() || out_.Put(text);
    }

    LoopOutput output_;
    // Held by reference, as are out_, progress_ and experiment_, so all four must outlive the
    // writer. point_ is a copy.
    const std::string& separator_;
    LineWriter& out_;
    ConsoleView& progress_;
    RelayExperiment& experiment_;
    std::optional<OperatingPoint> point_;
    int written_ = 0;
};

using Values = std::vector<std::pair<const char*, std::optional<double>>>;

// Writes the list as "name value" lines or as one JSON object, in list order, with the plant first
// if there is one. The entry named "settled" only marks a place: its value comes from the
// parameter, which must then hold one.
void PutValues(LineWriter& out, const Values& values, const std::optional<bool>& settled, bool json,
               const std::string& plant = {}) {
    std::string text = json ? "{" : "";
    bool first = true;
    auto put = [&](const char* name, const std::string& plain, const std::string& inJson) {
        if (json)
            text += std::string(first ? "" : ",") + "\"" + name + "\":" + inJson;
        else
            text += std::string(name) + " " + plain + "\n";
        first = false;
    };
    if (!plant.empty()) put("plant", plant, "\"" + plant + "\"");
    for (const auto& [name, v] : values) {
        if (std::string_view(name) == "settled")
            put(name, *settled ? "yes" : "no", *settled ? "true" : "false");
        else
            put(name, LoopNumber(v), LoopJsonNumber(v));
    }
    out.Put(json ? text + "}\n" : text);
}

void PutAnalysis(LineWriter& out, const RelaySettings& relay, const RelayAnalysis& a, bool json,
                 const std::optional<OperatingPoint>& at) {
    const RelayMeasurement& m = a.measured;
    const auto point = a.nyquistPoint;
    // Of the relay's figures only the bias is a level and gets u0 added; amplitudes and hysteresis
    // are differences and stay as they are.
    Values values = {
        {"relay_bias", at ? at->u0 + relay.bias : relay.bias},
        {"relay_amplitude", relay.high},
        {"relay_asymmetry", relay.low},
        {"hysteresis", relay.hysteresis},
        {"amplitude", m.amplitude},
        {"period", m.period},
        {"periods", double(m.periods)},
        {"settle_time", m.settleTime},
        {"settled", std::nullopt},
        {"ultimate_gain", a.ultimateGain},
        {"ultimate_period", m.period},
        {"point_real", point ? std::optional(point->real()) : std::nullopt},
        {"point_imag", point ? std::optional(point->imag()) : std::nullopt},
        {"plant_ultimate_gain", a.plant ? std::optional(a.plant->gain) : std::nullopt},
        {"plant_ultimate_period", a.plant ? std::optional(a.plant->period) : std::nullopt},
        {"ultimate_gain_error", a.gainErrorPercent},
        {"ultimate_period_error", a.periodErrorPercent},
    };
    // The model's three values appear only for an asymmetrical relay. There a model that could not
    // be found shows as n/a or null, while a symmetrical relay leaves the names out.
    if (relay.high != relay.low) {
        values.push_back({"gain", a.model ? std::optional(a.model->gain) : std::nullopt});
        values.push_back({"delay", a.model ? std::optional(a.model->delay) : std::nullopt});
        values.push_back({"time_constant", a.model ? std::optional(a.model->timeConstant) : std::nullopt});
    }
    if (at) {
        // As --loop on a record leads: what the plant is, and its operating point.
        values.insert(values.begin(), {{"u0", at->u0}, {"y0", at->y0}});
    }
    PutValues(out, values, m.settled, json, at ? at->source : std::string());
}

// One list serves both the text rows and the JSON, so its order is also the column order. A rule
// without gains or margins keeps its columns, as n/a or null, and b is 1 in every row. Phase and
// delay margins may be missing even where the other margins exist.
Values RowValues(const RelayRuleRow& row) {
    const auto& g = row.gains;
    const auto& m = row.modelMargins;
    const auto& p = row.plantMargins;
    return {{"kc", g ? std::optional(g->kc) : std::nullopt},
            {"ti", g ? std::optional(g->ti) : std::nullopt},
            {"td", g ? std::optional(g->td) : std::nullopt},
            {"gain_margin", m ? std::optional(m->gainMargin) : std::nullopt},
            {"phase_margin", m ? m->phaseMarginDegrees : std::nullopt},
            {"delay_margin", m ? m->delayMargin : std::nullopt},
            {"ms", m ? std::optional(m->ms) : std::nullopt},
            {"plant_gain_margin", p ? std::optional(p->gainMargin) : std::nullopt},
            {"plant_phase_margin", p ? p->phaseMarginDegrees : std::nullopt},
            {"plant_delay_margin", p ? p->delayMargin : std::nullopt},
            {"plant_ms", p ? std::optional(p->ms) : std::nullopt},
            {"b", 1.0}};
}

// As --tune writes its rows: "rule controller Kc Ti Td" and the margins of
// the test's model and of the plant, then b; or one JSON object.
void PutRules(LineWriter& out, const std::vector<RelayRuleRow>& rows, ControllerType type,
              const std::optional<FopdtModel>& model, bool json) {
    const std::string controller = ControllerName(type);
    if (!json) {
        for (const auto& row : rows) {
            std::string line = row.name + " " + controller;
            // Twelve numbers follow the rule and controller, without names; the model itself is
            // put in the JSON form only.
            for (const auto& [name, v] : RowValues(row)) line += " " + LoopNumber(v);
            out.Put(line + "\n");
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
        text += std::string(i ? "," : "") + "{\"rule\":\"" + rows[i].name + "\",\"controller\":\"" + controller + "\"";
        for (const auto& [name, v] : RowValues(rows[i])) text += std::string(",\"") + name + "\":" + LoopJsonNumber(v);
        text += ",\"ms_limit\":null}";
    }
    out.Put(text + "]}\n");
}

}  // namespace

namespace {

// The plant the test runs on and the defaults it implies.
struct RelayTarget {
    RelayTarget(const Plant& p, SensorPosition at, std::int32_t length) : plant(p), sensor(at), seconds(length) {}
    const Plant& plant;
    SensorPosition sensor;
    std::int32_t seconds = 500;
    // Used where the option is not given, and never shifted by RunRelay: with an operating point
    // set, these must already be deviations.
    double setpoint = 100, umin = 0, umax = 1000;
    int sampleSteps = 1;
    // The default amplitude: half the way from the bias to the nearer limit
    // (a record's plant, known only over the inputs it saw), not
    // DefaultRelayAmplitude's half the bias.
    bool halfToLimit = false;
    // Where set, the plant's values are deviations from it: --setpoint,
    // --relay-bias, --umin and --umax are taken as absolute, y, r and u
    // written absolute (the setpoint field is filled in here).
    std::optional<OperatingPoint> point;
};

}  // namespace

// Converts the options without knowing the plant, so the numbers are still as typed, not yet
// shifted to an operating point. A value whose default depends on the plant stays empty for
// RunRelay to fill in; hysteresis, controller and filter get their defaults here.
RelayValues ReadRelayValues(const RelayOptions& r, const LoopOptions& o, const std::string& sep) {
    RelayValues v;
    v.setpoint = LoopOptionNumber(o.setpoint, "--setpoint", sep);
    v.umin = LoopOptionNumber(o.umin, "--umin", sep);
    v.umax = LoopOptionNumber(o.umax, "--umax", sep);
    if (const auto hs = LoopOptionNumber(o.sample, "--sample", sep)) {
        v.sampleSteps = SampleStepsOf(*hs);
        Require(v.sampleSteps.has_value(), "--sample",
                "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    }
    v.bias = LoopOptionNumber(r.bias, "--relay-bias", sep);
    v.amplitude = LoopOptionNumber(r.amplitude, "--relay-amplitude", sep);
    v.asymmetry = LoopOptionNumber(r.asymmetry, "--relay-asymmetry", sep);
    v.hysteresis = LoopOptionNumber(r.hysteresis, "--hysteresis", sep).value_or(0);
    const std::string type = o.controller.value_or("pi");
    // Any word other than "p" and "pid" gives PI.
    v.controller = type == "p" ? ControllerType::P : type == "pid" ? ControllerType::PID : ControllerType::PI;
    v.filter = LoopOptionNumber(o.filter, "--filter", sep).value_or(kDefaultDerivativeFilter);
    // Written as a test for being inside the range, so that a NaN fails it too.
    Require(v.filter >= kMinDerivativeFilter && v.filter <= kMaxDerivativeFilter, "--filter",
            "Фильтр производной N должен лежать в пределах от 0.001 до 1e6");
    return v;
}

namespace {

void RunRelay(const RelayOptions& r, const LoopOptions& o, const RelayTarget& target, LoopOutput output,
              const std::string& sep, LineWriter& out, std::FILE* progressTerminal) {
    const bool tune = o.command == LoopCommand::Tune;
    RelayTestSettings s;
    s.sensor = target.sensor;
    s.seconds = target.seconds;
    s.sampleSteps = target.sampleSteps;
    // An alias into s: what is set through it below is what the checks and the record see.
    RelaySettings& relay = s.relay;
    // Without an operating point both origins are 0 and the shifts below change nothing.
    const double u0 = target.point ? target.point->u0 : 0, y0 = target.point ? target.point->y0 : 0;
    auto from = [](std::optional<double> v, double origin) { return v ? std::optional(*v - origin) : std::nullopt; };
    const RelayValues v = ReadRelayValues(r, o, sep);
    const auto setpoint = v.setpoint;
    // A given setpoint of 60 with y0 = 20 becomes 40; the target's default is taken as it is.
    relay.setpoint = from(setpoint, y0).value_or(target.setpoint);
    s.umin = from(v.umin, u0).value_or(target.umin);
    s.umax = from(v.umax, u0).value_or(target.umax);
    std::optional<OperatingPoint> point = target.point;
    // The setpoint given is kept as typed, since subtracting y0 and adding it back could change
    // its last digits.
    if (point) point->setpoint = setpoint.value_or(y0 + relay.setpoint);
    if (v.sampleSteps) s.sampleSteps = *v.sampleSteps;
    const auto bias = from(v.bias, u0);
    const auto& amplitude = v.amplitude;
    const auto& asymmetry = v.asymmetry;
    relay.hysteresis = v.hysteresis;
    const ControllerType controller = v.controller;
    const double filter = v.filter;

    // The plant's own response: for the default bias and the exact figures.
    const bool figures = tune || output == LoopOutput::Analyze;
    PlantOutcome plant;
    // The step response is skipped when the bias is given and only the test's course is wanted, as
    // nothing would then use it.
    if (!bias || figures) {
        plant = target.plant.StepResponse(StopFlag());
        // A signal may have cut the response short, so it must not be used; nothing has been
        // written yet.
        if (CaughtSignal() != 0) return;
    }
    if (bias) {
        relay.bias = *bias;
    } else {
        if (!plant.response) throw ERangeError("--relay-bias: Нет смещения по умолчанию: " + plant.reason);
        // The constant input that holds the setpoint in steady state: a setpoint of 100 with a
        // final gain of 0.2 gives a bias of 500.
        relay.bias = relay.setpoint / plant.response->FinalGain();
    }
    // The values given, refused before a default is made from them.
    try {
        // Checks a copy with a tiny positive amplitude in place of the one not chosen yet; added
        // to a bias of 500 it leaves exactly 500. Complaints about the amplitudes are passed over
        // here, since the second check sees the real ones. Without this step a bad limit or bias
        // could surface as a failed default amplitude, under the wrong option.
        RelayTestSettings given = s;
        given.relay.high = given.relay.low = 0x1p-1000;
        CheckRelaySettings(given);
    } catch (const RelaySettingError& e) {
        if (e.Setting() != RelaySetting::Amplitude && e.Setting() != RelaySetting::Asymmetry) Rethrow(e, r, o);
    }
    if (amplitude) {
        relay.high = *amplitude;
    } else {
        // With limits 0 and 1000 and a bias of 300 the nearer limit is 300 away, so the half-way
        // rule gives 150.
        relay.high = target.halfToLimit ? std::min(s.umax - relay.bias, relay.bias - s.umin) / 2
                                        : DefaultRelayAmplitude(relay.bias, s.umin, s.umax);
        // A bias on a limit gives 0 by the half-way rule and one beyond it a negative value; the
        // negated test also catches NaN. The message names --setpoint when the bias was derived
        // from it.
        if (!(relay.high > 0))
            throw ERangeError(std::string(bias ? "--relay-bias" : "--setpoint") +
                              ": Смещение реле лежит на пределе выхода регулятора или за ним: амплитуды по умолчанию нет");
    }
    // The relay is symmetrical unless told otherwise.
    relay.low = asymmetry.value_or(relay.high);
    try {
        // The full check, now with the final amplitudes, which the first one could not judge.
        CheckRelaySettings(s);
    } catch (const RelaySettingError& e) {
        Rethrow(e, r, o);
    }
    std::optional<SampledPlant> sampled;
    // The plant as seen at the controller's sample period, for the exact figures. Without a step
    // response it stays empty and the analysis gets a null pointer.
    if (figures && plant.response) sampled.emplace(*plant.response, s.sampleSteps);

    // The header goes out before the experiment starts writing rows; if it cannot be written, the
    // test is not run.
    if (output == LoopOutput::Csv && !tune && !out.Put(kRelayCsvHeader)) return;
    // Serves only for its progress bar here; the data lines go through the RelayWriter.
    ConsoleView progress(FieldTexts{}, OutputFormat::Analyze, out, progressTerminal, sep);
    progress.SetProgressMax(s.Steps());
    RelayExperiment experiment;
    // Tuning passes Analyze so that the writer puts no lines or rows ahead of the rules.
    RelayWriter writer(tune ? LoopOutput::Analyze : output, sep, out, progress, experiment, point);
    const RelayRecord rec(s);
    experiment.Run(rec, target.plant, &writer);
    // Ends the bar before any result is printed, so that the two do not share a terminal line.
    progress.Finish();
    // An interrupted test is not analysed, as its measurement would cover only part of the run.
    if (CaughtSignal() != 0 || out.Failed()) return;
    const SampledPlant* p = sampled ? &*sampled : nullptr;
    const RelayAnalysis analysis = AnalyzeRelayTest(rec.Measurement(), relay, p);
    // The rules need no operating point: gains, times and margins do not change when the origin is
    // moved.
    if (tune)
        PutRules(out, RelayRuleRows(analysis, controller, filter, p), controller, analysis.model, o.json);
    else if (output == LoopOutput::Analyze)
        PutAnalysis(out, relay, analysis, o.json, point);
}

}  // namespace

// Sets no operating point, so options and output are used unshifted, with the target's defaults of
// 100 for the setpoint and 0 to 1000 for the limits. The target only refers to the body, which
// must live until RunRelay returns.
void RunRelayCommand(const RelayOptions& r, const LoopOptions& o, const RunInputs& inputs, LoopOutput output,
                     const std::string& sep, LineWriter& out, std::FILE* progressTerminal) {
    // The body as the lab's plant: its step response, and the test run through its loop.
    const BodyPlant body(inputs);
    RunRelay(r, o, RelayTarget(body, inputs.sensor, inputs.seconds), output, sep, out, progressTerminal);
}

// Runs the same test on a plant given with an operating point. The setpoint passed in and the
// plant's limits are deviations from that point, unlike the options, which are absolute. A missing
// duration falls back to the plant's own.
void RunRelayOnPlant(const RelayOptions& r, const LoopOptions& o, const GivenPlant& given, double setpoint,
                     std::optional<std::int32_t> seconds, LoopOutput output, const std::string& sep, LineWriter& out,
                     std::FILE* progressTerminal) {
    RelayTarget target(*given.plant, SensorPosition{}, seconds.value_or(given.seconds));
    target.setpoint = setpoint;
    target.umin = given.umin, target.umax = given.umax;
    target.sampleSteps = given.sampleSteps;
    target.halfToLimit = true;
    // The 0 is a placeholder for the absolute setpoint, which RunRelay fills in on its own copy.
    target.point = OperatingPoint{given.u0, given.y0, 0, given.source};
    RunRelay(r, o, target, output, sep, out, progressTerminal);
}

}  // namespace thermoreg

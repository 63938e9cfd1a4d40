/*
 * Builds the table of tuning rules for one controller type: gains, stability margins on the fitted
 * model and on the plant itself, and a setpoint weight. Two entries lead to the same table, one
 * after an open-loop run on the grid, the other from a plant already given; each supplies an
 * OpenLoop and the default loop settings. The rules of kTuningRules come first, then the one that
 * works under an Ms limit, whose weight takes extra loop runs. Rows are collected before anything
 * is written, so a signal during the work leaves no partial table.
 */
#include "tune_command.h"

#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "loop_on_plant.h"
#include "loop_setup.h"
#include "stop_signals.h"

namespace thermoreg {

namespace {

// A row without gains carries `reason`. The weight starts at 1, which the kTuningRules rows keep;
// migo's starts empty and is filled only when it has gains.
struct TuneRow {
    std::string rule;
    std::optional<PidGains> gains;
    std::optional<LoopMargins> margins;
    std::optional<LoopMargins> plantMargins;
    std::optional<double> weight = 1;  // b
    std::optional<double> msLimit;     // M, of migo
    std::string reason;                // why there are no gains
    std::string note;                  // migo's, what holds its gains
};

// The table of `open` at the sample period of `v`; migo's weight from runs
// of `defaults` with its gains.
LoopCommandEnd PutTuneTable(const LoopOptions& o, const LoopValues& v, const OpenLoop& open,
                            const LoopSettings& defaults, LineWriter& out) {
    const int m = v.sampleSteps;
    const auto& model = open.model;
    // Empty when the open loop gave no response; the rules can then still have gains and model
    // margins, but no plant margins.
    const std::optional<SampledPlant> plant =
        open.response.response ? std::optional<SampledPlant>(std::in_place, *open.response.response, m)
                               : std::nullopt;
    std::vector<TuneRow> rows;
    for (TuningRule rule : kTuningRules) {
        if (!RuleHasType(rule, v.type)) continue;
        TuneRow row{std::string(RuleName(rule)), model ? Tune(rule, v.type, *model, v.parameters) : std::nullopt,
                    {}, {}, 1, std::nullopt, {}, {}};
        // Without a model every rule is refused with the same text, extended by the open loop's
        // reason when there is one; with a model the rule gives its own reason.
        if (!row.gains)
            row.reason = model ? TuneRefusal(rule, v.type, *model, v.parameters)
                               : "нет модели" + (open.response.reason.empty() ? "" : ": " + open.response.reason);
        // Dereferencing the model needs no test here: gains exist only where there was a model to
        // tune on.
        if (row.gains) row.margins = ComputeMargins(*row.gains, *model, v.filter);
        // Gains past the loop's bounds (a tiny tc or lambda with theta = 0)
        // would overflow the plant's figures: n/a, as the model's are.
        if (row.gains && plant && GainsInLoopRange(*row.gains))
            row.plantMargins = ComputePlantMargins(*plant, *row.gains, v.filter);
        rows.push_back(row);
    }
    // migo, its weight b for the default loop at --sample.
    const MsRuleOutcome migo = TuneUnderMs(plant ? &*plant : nullptr, open.response.reason, model, v.type, v.td,
                                           v.filter, v.msLimit, StopFlag());
    // The flag may have cut the search short, so its outcome is dropped, not shown as a result.
    if (CaughtSignal() != 0) return {};
    TuneRow row{std::string(kMsRuleName), migo.gains, {}, {}, std::nullopt, v.msLimit, migo.reason, migo.note};
    if (migo.gains) {
        // Unlike the rows above, migo can have gains without a fitted model, so the model is
        // tested here.
        if (model) row.margins = ComputeMargins(*migo.gains, *model, v.filter);
        // Relies on TuneUnderMs giving gains only when it was handed a plant.
        row.plantMargins = ComputePlantMargins(*plant, *migo.gains, v.filter);
        LoopSettings s = defaults;
        s.gains = *migo.gains;
        s.filter = v.filter;
        s.sampleSteps = m;
        // Tests whether a weight came back, not its size: a weight of 0 is kept. Without one the
        // whole table is abandoned.
        if (!(row.weight = WeightOf(*open.plant, s))) return {};
    }
    rows.push_back(row);
    if (CaughtSignal() != 0) return {};
    std::vector<NameValues> values;
    for (const TuneRow& r : rows) {
        NameValues& row = values.emplace_back(RuleRowValues(r.rule, v.type, r.gains, r.margins, r.plantMargins,
                                                            r.weight));
        row.Number("ms_limit", r.msLimit).InJsonOnly();
        if (!r.reason.empty()) row.Word("reason", r.reason).InJsonOnly();
        if (!r.note.empty()) row.Word("note", r.note).InJsonOnly();
    }
    PutRuleTable(out, values, v.type, model, o.json);
    LoopCommandEnd end;
    // Only for the text table, as the JSON rows already hold these texts. A row with gains gives
    // its note, one without gives "n/a" and the reason.
    if (!o.json)
        for (const TuneRow& r : rows) {
            const std::string& text = r.gains ? r.note : r.reason;
            if (!text.empty())
                end.notes.push_back(r.rule + " " + ControllerName(v.type) + (r.gains ? ": " : ": n/a: ") + text);
        }
    return end;
}

}  // namespace

// Makes the same calls with or without gains, passing empty optionals for what is missing, so rows
// keep the same fields in the same order. The prefix "plant_" keeps the plant's margins apart from
// the model's.
NameValues RuleRowValues(std::string_view rule, ControllerType type, const std::optional<PidGains>& g,
                         const std::optional<LoopMargins>& modelMargins,
                         const std::optional<LoopMargins>& plantMargins, const std::optional<double>& weight) {
    NameValues values;
    values.Word("rule", rule).Word("controller", ControllerName(type));
    values.Number("kc", g ? std::optional(g->kc) : std::nullopt)
        .Number("ti", g ? std::optional(g->ti) : std::nullopt)
        .Number("td", g ? std::optional(g->td) : std::nullopt);
    AddMargins(values, modelMargins, "");
    AddMargins(values, plantMargins, "plant_");
    return values.Number("b", weight);
}

// As text, each row is a line and neither `type` nor `model` is used; as JSON the whole table is
// one object, its model left empty when none was fitted.
void PutRuleTable(LineWriter& out, const std::vector<NameValues>& rows, ControllerType type,
                  const std::optional<FopdtModel>& model, bool json) {
    if (!json) {
        for (const NameValues& row : rows) out.Put(row.Row());
        return;
    }
    std::optional<NameValues> fitted;
    if (model)
        fitted.emplace().Number("gain", model->gain).Number("delay", model->delay).Number("time_constant",
                                                                                         model->timeConstant);
    NameValues table;
    table.Object("model", fitted).Word("controller", ControllerName(type)).Array("rules", rows);
    out.Put(table.Json() + "\n");
}

LoopCommandEnd RunTuneCommand(const LoopOptions& o, const LoopValues& v, const RunInputs& inputs, LineWriter& out,
                              std::FILE* progressTerminal) {
    ProgressBar progress(progressTerminal);
    progress.Start(inputs.Steps());
    const auto open = RunOpenLoop(inputs, progress, true);
    if (!open) return {};
    // Only the sensor and the time come from the inputs; setpoint and limits stay as LoopSettings
    // sets them.
    LoopSettings defaults;
    defaults.sensor = inputs.sensor;
    defaults.seconds = inputs.seconds;
    return PutTuneTable(o, v, *open, defaults, out);
}

LoopCommandEnd RunTuneOnPlant(const LoopOptions& o, const GivenPlant& given, const std::string& separator,
                              LineWriter& out) {
    const LoopValues v = ReadLoopValues(o, separator, given.sampleSteps);
    const OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    // Checked before the table is built, since a stopped step response may be incomplete.
    if (CaughtSignal() != 0) return {};
    LoopSettings defaults;
    // migo's weight is found around the record's own setpoint and within its limits, not at the
    // grid's defaults.
    defaults.setpoint = given.setpoint, defaults.umin = given.umin, defaults.umax = given.umax;
    defaults.seconds = given.seconds;
    return PutTuneTable(o, v, open, defaults, out);
}

}  // namespace thermoreg

#include "closed_loop_command.h"

#include "control/loop_csv.h"
#include "control/loop_figures.h"
#include "control/plant_margins.h"
#include "loop_setup.h"
#include "plant/body_plant.h"
#include "stop_signals.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

void PutLoopAnalysis(LineWriter& out, const LoopRecord& rec, const std::optional<LoopMargins>& margins,
                     const std::optional<LoopMargins>& plantMargins, const std::optional<double>& msLimit, bool json) {
    const PidGains& g = rec.Settings().gains;
    const LoopFigures f = ComputeLoopFigures(rec);
    const PredictionFigures predicted = ComputePredictionFigures(rec);
    NameValues values;
    values.Number("kc", g.kc).Number("ti", g.ti).Number("td", g.td);
    values.Number("b", rec.Settings().setpointWeight).Number("ms_limit", msLimit);
    AddMargins(values, margins, "");
    AddMargins(values, plantMargins, "plant_");
    values.Number("iae", f.iae)
        .Number("ise", f.ise)
        .Number("itae", f.itae)
        .Number("overshoot", f.overshootPercent)
        .Number("rise_time", f.riseTime)
        .Number("settling_time", f.settlingTime)
        .Number("peak_u", f.peakU)
        .Number("time_at_limit", f.timeAtLimit)
        .Number("steady_error", f.steadyError)
        .Number("predicted_overshoot", predicted.overshootPercent)
        .Number("predicted_settling_time", predicted.settlingTime)
        .Number("predicted_iae", predicted.iae)
        .Number("prediction_error", predicted.error);
    out.Put(values.Text(json));
}

// Writes the loop's lines or CSV rows as the run goes (the progress bar
// follows it too) and stops the run at the first write that fails.
class LoopWriter : public LoopObserver {
public:
    LoopWriter(ProgressBar& progress, int offset, LoopOutput output, const std::string& separator, LineWriter& out,
               ClosedLoopRun& run)
        : progress_(progress), offset_(offset), output_(output), separator_(separator), out_(out), run_(run) {}

    void LoopProgress(const LoopRecord& rec) override {
        const int n = rec.Steps();
        progress_.Reach(offset_ + n);
        if (output_ == LoopOutput::Analyze || out_.Failed()) return;
        bool ok = true;
        if (output_ == LoopOutput::Csv) {
            ok = WriteLoopCsvRows(rec, written_, n, [&](std::string_view piece) { return out_.Put(piece); });
        } else {
            const auto y = rec.Y(n);
            char line[kTemperatureTextMax + 1];
            for (int i = written_; ok && i < n; ++i) {
                const std::size_t length = FormatTemperature(y[std::size_t(i)], separator_, line);
                line[length] = '\n';
                ok = out_.Put({line, length + 1});
            }
        }
        written_ = n;
        if (!ok) run_.RequestStop();
    }

private:
    ProgressBar& progress_;
    int offset_;
    LoopOutput output_;
    const std::string& separator_;
    LineWriter& out_;
    ClosedLoopRun& run_;
    int written_ = 0;
};

}  // namespace

LoopCommandEnd RunClosedLoopCommand(const LoopOptions& o, const LoopValues& v, const RunInputs& inputs,
                                    LoopOutput output, const std::string& separator, LineWriter& out,
                                    std::FILE* progressTerminal) {
    // The gains that need no model are checked before the open-loop run,
    // which only a rule, the predicted loop's column and the margins need.
    if (!o.rule) MakeLoop(o, v, inputs, std::nullopt);
    const bool modelUsed = o.rule || output != LoopOutput::Lines;
    const bool plantUsed = output == LoopOutput::Analyze || IsMigo(o);
    // Every value checked, the header goes out before the open-loop run: an
    // output that takes nothing is found before seconds go into the fit. A
    // rule's gains are known only after it.
    const bool headerFirst = output == LoopOutput::Csv && !o.rule;
    if (headerFirst && (!out.Put(kLoopCsvHeader) || !out.Flush())) return {};
    ProgressBar progress(progressTerminal);
    progress.Start((modelUsed ? 2 : 1) * inputs.Steps());
    // Without the open-loop run, the body's loop needs no more than its inputs.
    std::optional<OpenLoop> open = OpenLoop{std::make_shared<BodyPlant>(inputs), {}, {}};
    if (modelUsed && !(open = RunOpenLoop(inputs, progress, plantUsed))) return {};
    const auto& model = open->model;
    const auto converted = MakeLoop(o, v, inputs, model, &*open);
    if (!converted) return {};
    const LoopSettings& settings = converted->settings;
    if (output == LoopOutput::Csv && !headerFirst) out.Put(kLoopCsvHeader);
    ClosedLoopRun run;
    LoopWriter writer(progress, modelUsed ? inputs.Steps() : 0, output, separator, out, run);
    const LoopRecord rec(settings, model);
    StopOnSignal(&run);
    const bool completed = open->plant->RunLoop(run, rec, &writer);
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    LoopCommandEnd end{rec.Steps(), {}, {}};
    if (!converted->note.empty()) end.notes.push_back(std::string(kMsRuleName) + ": " + converted->note);
    if (!completed && CaughtSignal() != 0) return end;
    if (output == LoopOutput::Analyze && !out.Failed()) {
        const auto margins = model ? ComputeMargins(settings.gains, *model, settings.filter) : std::nullopt;
        const auto plantMargins = converted->plant
                                      ? ComputePlantMargins(*converted->plant, settings.gains, settings.filter)
                                      : std::nullopt;
        PutLoopAnalysis(out, rec, margins, plantMargins, IsMigo(o) ? std::optional(v.msLimit) : std::nullopt, o.json);
    }
    if (const auto n = rec.NotFiniteStep())
        end.notFinite = "the loop's values stopped being finite at step " + std::to_string(*n) + " (t = " +
                        LoopNumber(StepTime(*n)) + " s); the output ends before it";
    return end;
}

std::optional<ChosenRegulator> ChooseLoopRegulator(const LoopOptions& o, const RunInputs& inputs,
                                                   const std::string& separator, std::FILE* progressTerminal) {
    // As --loop's, in its order.
    const LoopValues v = ReadLoopValues(o, separator);
    if (!o.rule) MakeLoop(o, v, inputs, std::nullopt);
    ProgressBar progress(progressTerminal);
    progress.Start(inputs.Steps());
    const auto open = RunOpenLoop(inputs, progress, true);
    if (!open) return std::nullopt;
    const auto converted = MakeLoop(o, v, inputs, open->model, &*open);
    if (!converted || CaughtSignal() != 0) return std::nullopt;
    ChosenRegulator chosen{open->plant->Description(), converted->settings, open->model, std::nullopt, std::nullopt};
    if (converted->plant)
        chosen.plantMargins = ComputePlantMargins(*converted->plant, chosen.settings.gains, chosen.settings.filter);
    if (IsMigo(o)) chosen.msLimit = v.msLimit;
    return chosen;
}

}  // namespace thermoreg

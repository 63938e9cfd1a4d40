/*
 * Tunes or checks a regulator and runs it in closed loop on the body or a given plant, writing
 * sensor lines, CSV rows or a report of figures; the two choosing functions stop after tuning and
 * return the regulator with its margins. A model and a step response feed MakeLoop, whose settings
 * size the LoopRecord that RunLoop fills while LoopWriter copies its new steps to the LineWriter.
 * StopOnSignal is set just before a closed-loop run and cleared right after it. CaughtSignal then
 * tells a run cut by a signal from one stopped by a failed write.
 */
#include "closed_loop_command.h"

#include <span>

#include "control/loop_csv.h"
#include "control/loop_figures.h"
#include "control/plant_margins.h"
#include "loop_on_plant.h"
#include "loop_setup.h"
#include "plant/body_plant.h"
#include "stop_signals.h"
#include "text/csv.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

// With `given`, its source and operating point first, peak_u absolute.
void PutLoopAnalysis(LineWriter& out, const LoopRecord& rec, const std::optional<LoopMargins>& margins,
                     const std::optional<LoopMargins>& plantMargins, const std::optional<double>& msLimit, bool json,
                     const GivenPlant* given = nullptr) {
    const PidGains& g = rec.Settings().gains;
    LoopFigures f = ComputeLoopFigures(rec);
    const PredictionFigures predicted = ComputePredictionFigures(rec);
    NameValues values;
    if (given) {
        // The record's u is a deviation from u0: a peak of 12 with u0 = 40 is reported as 52. A
        // peak that was not computed stays absent instead of turning into u0.
        if (f.peakU) *f.peakU += given->u0;
        values.Word("plant", given->source).Number("u0", given->u0).Number("y0", given->y0);
    }
    values.Number("kc", g.kc).Number("ti", g.ti).Number("td", g.td);
    // The limit is present under migo alone; for other rules and typed gains the callers pass
    // nullopt.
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
    // The writer keeps references, the separator's included, so everything passed here must
    // outlive it. The offset is what the open-loop run has already put on the bar: with 50000
    // steps a run, loop step 100 shows as position 50100 of 100000.
    LoopWriter(ProgressBar& progress, int offset, LoopOutput output, const std::string& separator, LineWriter& out,
               ClosedLoopRun& run, const GivenPlant* given = nullptr)
        : progress_(progress), offset_(offset), output_(output), separator_(separator), out_(out), run_(run),
          given_(given) {}

    // Called with the same growing record during the run; each call writes the steps from written_
    // up to the current count, so a step goes out once however often the calls come.
    void LoopProgress(const LoopRecord& rec) override {
        const int n = rec.Steps();
        progress_.Reach(offset_ + n);
        // The analysis reads the record after the run and needs no output here. After a failed
        // write nothing more is formatted, though the bar above still moves.
        if (output_ == LoopOutput::Analyze || out_.Failed()) return;
        bool ok = true;
        if (output_ == LoopOutput::Csv && given_) {
            ok = PutAbsoluteRows(rec, n);
        } else if (output_ == LoopOutput::Csv) {
            ok = WriteLoopCsvRows(rec, written_, n, [&](std::string_view piece) { return out_.Put(piece); });
        } else {
            const auto y = rec.Y(n);
            const double y0 = given_ ? given_->y0 : 0;
            char line[kTemperatureTextMax + 1];
            for (int i = written_; ok && i < n; ++i) {
                const std::size_t length = FormatTemperature(y0 + y[std::size_t(i)], separator_, line);
                line[length] = '\n';
                ok = out_.Put({line, length + 1});
            }
        }
        // Advancing past steps that a failed write lost does no harm: the next call returns at the
        // Failed() test before it reads written_.
        written_ = n;
        // The run then ends unfinished with no signal caught, which is how the command tells a
        // failed output from an interruption.
        if (!ok) run_.RequestStop();
    }

private:
    // The rows of loop_csv.h, y and u from the given plant's operating point.
    bool PutAbsoluteRows(const LoopRecord& rec, int n) {
        const auto t = rec.Times(n), y = rec.Y(n), u = rec.U(n), face = rec.Face(n), ym = rec.YModel(n);
        // A setpoint typed by the user is printed as typed. Rebuilding it from the deviation, as
        // y0 plus the typed value less y0, could change its last digit through rounding.
        const double y0 = given_->y0, u0 = given_->u0, r = given_->absoluteSetpoint.value_or(y0 + rec.Setpoint());
        std::string text;
        char row[CsvRowMax(5)];
        for (std::size_t i = std::size_t(written_); i < t.size(); ++i) {
            // Without a model the fifth value is a placeholder that the span of four below leaves
            // out, so the 0 is never printed.
            const double values[5] = {r, y0 + y[i], u0 + u[i], u0 + face[i], ym.empty() ? 0 : y0 + ym[i]};
            std::size_t length = FormatCsvRow(t[i], std::span<const double>(values, ym.empty() ? 4 : 5), row);
            // Turns a row ending "4\n" into "4,\n", which keeps the column count of the header.
            // The extra character fits because the buffer is sized for five values and four are
            // used.
            if (ym.empty()) row[length - 1] = ',', row[length++] = '\n';  // the empty y_model field
            text.append(row, length);
            // Rows are handed on in pieces of about 64 KiB. The cut falls after a complete row, as
            // LineWriter::Put takes whole lines only.
            if (text.size() >= (1 << 16)) {
                if (!out_.Put(text)) return false;
                text.clear();
            }
        }
        return text.empty() || out_.Put(text);
    }

    ProgressBar& progress_;
    int offset_;
    LoopOutput output_;
    const std::string& separator_;
    LineWriter& out_;
    ClosedLoopRun& run_;
    const GivenPlant* given_;
    int written_ = 0;
};

}  // namespace

// With typed gains MakeLoop runs twice: first without a model for its checks alone, its result
// dropped, then with the open loop for the settings used. With a rule the first call is left out,
// since the gains depend on the model.
LoopCommandEnd RunClosedLoopCommand(const LoopOptions& o, const LoopValues& v, const RunInputs& inputs,
                                    LoopOutput output, const std::string& separator, LineWriter& out,
                                    std::FILE* progressTerminal) {
    // The gains that need no model are checked before the open-loop run,
    // which only a rule, the predicted loop's column and the margins need.
    if (!o.rule) MakeLoop(o, v, inputs, std::nullopt);
    const bool modelUsed = o.rule || output != LoopOutput::Lines;
    // The plant's own response costs further computing after the open-loop run, so it is asked for
    // only where plant margins are reported or migo tunes on it.
    const bool plantUsed = output == LoopOutput::Analyze || IsMigo(o);
    // Every value checked, the header goes out before the open-loop run: an
    // output that takes nothing is found before seconds go into the fit. A
    // rule's gains are known only after it.
    const bool headerFirst = output == LoopOutput::Csv && !o.rule;
    // Put may leave the header in the buffer; the flush is what makes a full disk or closed pipe
    // show up now.
    if (headerFirst && (!out.Put(kLoopCsvHeader) || !out.Flush())) return {};
    ProgressBar progress(progressTerminal);
    progress.Start((modelUsed ? 2 : 1) * inputs.Steps());
    // Without the open-loop run, the body's loop needs no more than its inputs.
    std::optional<OpenLoop> open = OpenLoop{std::make_shared<BodyPlant>(inputs), {}, {}};
    // The assignment replaces the placeholder made above. It yields nullopt when a signal stopped
    // the run, and then nothing may be read from `open`.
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
    // Must come before `run` goes out of scope, or a later signal would reach a destroyed object.
    // The cast says which kind of run is being cleared.
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    LoopCommandEnd end{rec.Steps(), {}, {}};
    if (!converted->note.empty()) end.notes.push_back(std::string(kMsRuleName) + ": " + converted->note);
    // An interrupted run returns its step count and notes without figures, which would describe a
    // partial response. A run that stopped without a signal goes on to the tests below.
    if (!completed && CaughtSignal() != 0) return end;
    if (output == LoopOutput::Analyze && !out.Failed()) {
        const auto margins = model ? ComputeMargins(settings.gains, *model, settings.filter) : std::nullopt;
        const auto plantMargins = converted->plant
                                      ? ComputePlantMargins(*converted->plant, settings.gains, settings.filter)
                                      : std::nullopt;
        PutLoopAnalysis(out, rec, margins, plantMargins, IsMigo(o) ? std::optional(v.msLimit) : std::nullopt, o.json);
    }
    // Steps are multiples of 0.01 s, so the message gives the place both as an index and as model
    // time.
    if (const auto n = rec.NotFiniteStep())
        end.notFinite = "the loop's values stopped being finite at step " + std::to_string(*n) + " (t = " +
                        LoopNumber(StepTime(*n)) + " s); the output ends before it";
    return end;
}

// The first MakeLoop call only checks typed gains before the costly run. The open-loop run here
// always takes the plant's response, because the plant margins belong to the result whatever the
// rule.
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

// There is no separate open-loop run: the plant supplies its fitted model and step response
// directly. The loop is computed in deviations from the plant's operating point, which the writer
// and the report add back.
LoopCommandEnd RunLoopOnPlant(const LoopOptions& o, const GivenPlant& given, LoopOutput output,
                              const std::string& separator, LineWriter& out) {
    const LoopValues v = ReadLoopValues(o, separator, given.sampleSteps);
    // Any plant but the body carries the default sensor (plant.h).
    RunInputs inputs;
    inputs.seconds = given.seconds;
    const OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    // StepResponse watches the stop flag, so after a signal its outcome may be incomplete and must
    // not reach the tuning.
    if (CaughtSignal() != 0) return {};
    const auto converted = MakeLoop(o, v, inputs, open.model, &open, true, &given);
    if (!converted) return {};
    const LoopSettings& settings = converted->settings;
    GivenPlant shown = given;
    // Set on a copy for the CSV's setpoint column; the report further down is given the caller's
    // unchanged plant.
    if (v.setpoint) shown.absoluteSetpoint = *v.setpoint;
    if (output == LoopOutput::Csv) out.Put(kLoopCsvHeader);
    ProgressBar progress(nullptr);
    ClosedLoopRun run;
    LoopWriter writer(progress, 0, output, separator, out, run, &shown);
    const LoopRecord rec(settings, open.model);
    StopOnSignal(&run);
    const bool completed = open.plant->RunLoop(run, rec, &writer);
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    LoopCommandEnd end{rec.Steps(), {}, {}};
    if (!converted->note.empty()) end.notes.push_back(std::string(kMsRuleName) + ": " + converted->note);
    if (!completed && CaughtSignal() != 0) return end;
    if (output == LoopOutput::Analyze && !out.Failed()) {
        const auto margins = open.model ? ComputeMargins(settings.gains, *open.model, settings.filter) : std::nullopt;
        const auto plantMargins = converted->plant
                                      ? ComputePlantMargins(*converted->plant, settings.gains, settings.filter)
                                      : std::nullopt;
        PutLoopAnalysis(out, rec, margins, plantMargins, IsMigo(o) ? std::optional(v.msLimit) : std::nullopt, o.json,
                        &given);
    }
    if (const auto n = rec.NotFiniteStep())
        end.notFinite = "the loop's values stopped being finite at step " + std::to_string(*n) + " (t = " +
                        LoopNumber(StepTime(*n)) + " s); the output ends before it";
    return end;
}

// Takes the same path to the settings as RunLoopOnPlant but runs no loop of its own afterwards.
// Nullopt means a signal arrived or MakeLoop gave no settings.
std::optional<ChosenRegulator> ChooseRegulatorOnPlant(const LoopOptions& o, const GivenPlant& given,
                                                      const std::string& separator) {
    const LoopValues v = ReadLoopValues(o, separator, given.sampleSteps);
    RunInputs inputs;
    inputs.seconds = given.seconds;
    const OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    if (CaughtSignal() != 0) return std::nullopt;
    const auto converted = MakeLoop(o, v, inputs, open.model, &open, true, &given);
    if (!converted || CaughtSignal() != 0) return std::nullopt;
    ChosenRegulator chosen{given.plant->Description(), converted->settings, open.model, std::nullopt, std::nullopt};
    if (converted->plant)
        chosen.plantMargins = ComputePlantMargins(*converted->plant, chosen.settings.gains, chosen.settings.filter);
    if (IsMigo(o)) chosen.msLimit = v.msLimit;
    return chosen;
}

}  // namespace thermoreg

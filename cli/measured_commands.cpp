/*
 * Runs the commands that work on a recorded plant, and the one that produces such a record from
 * the body. The two entry points at the end pick the command and turn a MeasuredRefusal into its
 * text on stderr and exit status 1; other exceptions pass through to the caller. For tuning, Bode,
 * loop, export and relay, MakeRecordPlant reads the fit window and the file, fits a fopdt, chooses
 * the response to run on and derives defaults from the record, so all five work on the same plant.
 * Identification needs just the fit. Built without THERMOREG_HAVE_IDENTIFICATION, only --record
 * does its work and the rest is refused.
 */
#include "measured_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "control/closed_loop.h"
#include "control/tuning_rules.h"
#include "export/regulator_export.h"
#include "export_command.h"
#include "loop_commands.h"
#include "loop_on_plant.h"
#include "name_values.h"
#include "option_text.h"
#include "record/record_reader.h"
#include "relay_command.h"
#include "record/step_test_log.h"
#include "run/headless_run.h"
#include "run/simulation_run.h"
#include "stop_signals.h"
#include "text/decimal_text.h"
#ifdef THERMOREG_HAVE_IDENTIFICATION
#include "identification/identification.h"
#include "measured/fir_response.h"
#include "measured/record_response.h"
#include "plant/step_response_plant.h"
#endif

namespace thermoreg {

namespace {

using Refusal = MeasuredRefusal;

// A decimal number as text/decimal_text.h reads it, as the loop's options
// are read: finite, as every value here must be.
double Decimal(const std::string& text, const char* option, const std::string& separator) {
    try {
        // The dereference holds because the text is present here: LoopOptionNumber gives none only
        // for an option that was not given.
        return *LoopOptionNumber(text, option, separator);
    } catch (const EInputError& e) {
        // Rethrown as a Refusal so that it ends in the entry points' handler, with the message
        // unchanged, since it already names the option.
        throw Refusal(e.Message());
    }
}

// Steps of 0.01 s in a whole number of them within [min, max] steps.
int WholeSteps(const std::string& text, const char* option, const std::string& separator, int min, int max,
               const char* range) {
    const double seconds = Decimal(text, option, separator);
    // Rounding comes first because decimal fractions are rarely exact in binary: 0.07 * 100 gives
    // 7.000000000000001, which rounds to 7 and passes the tolerance below. 0.005 gives 0.5, which
    // rounds to 1, differs by 0.5 and is refused. The tolerance grows with the number of steps and
    // is never below 1e-9.
    const double steps = std::round(seconds * 100);
    if (!(steps >= min && steps <= max) || std::abs(seconds * 100 - steps) > 1e-9 * std::max(1.0, steps))
        throw Refusal(std::string(option) + ": must be a whole number of 0.01 s in " + range);
    // The cast cannot overflow, as the range check has already bounded steps by two int limits.
    return int(steps);
}

// from_chars takes no sign or leading space for an unsigned type and ignores the locale, so "-1"
// and "+1" are refused. Comparing end with the end of the text refuses "12x", where the parse
// stops at the x, and ec catches a number too large for 64 bits.
std::uint64_t Seed(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw Refusal("--seed: '" + EchoValue(text) + "' is not a whole number from 0 to 18446744073709551615");
    return value;
}

}  // namespace

// An option not given keeps the default of StepTestSettings. With several bad values, the first in
// the order of these tests is the one reported.
StepTestSettings ReadStepTestValues(const MeasuredOptions& m, const std::string& separator) {
    StepTestSettings s;
    if (m.sample) s.sampleSteps = WholeSteps(*m.sample, "--sample", separator, 1, 1000, "0.01-10 s");
    if (m.stepTime) s.stepSteps = WholeSteps(*m.stepTime, "--step-time", separator, 0, 1000000, "0-10000 s");
    if (m.noise) {
        s.noise = Decimal(*m.noise, "--noise", separator);
        // Both limits are allowed, so an explicit 0 is accepted. The negated form would also
        // refuse a NaN, for which each comparison is false.
        if (!(s.noise >= 0 && s.noise <= 1e12)) throw Refusal("--noise: must lie between 0 and 1e12");
    }
    if (m.quantum) {
        s.quantum = Decimal(*m.quantum, "--quantum", separator);
        if (!(s.quantum >= 0 && s.quantum <= 1e12)) throw Refusal("--quantum: must lie between 0 and 1e12");
    }
    if (m.seed) s.seed = Seed(*m.seed);
    return s;
}

namespace {

int Record(const MeasuredOptions& m, const RunInputs& inputs, const std::string& separator, LineWriter& out) {
    // Converted before the simulation, so a bad option is refused without waiting for a run. The
    // separator serves for reading these options only; the log's lines are formed without it.
    const StepTestSettings s = ReadStepTestValues(m, separator);
    // The body's run, stopped by a signal as the open-loop run is.
    QuietRunView view;
    SimulationRun run(view, ".");
    const auto record = std::make_shared<RunRecord>(inputs, RecordKeeps{true, false});
    // The signal handling holds a pointer to the local run, so it must be cleared again before
    // this function returns. The cast below gives the null the same pointer type as here.
    StopOnSignal(&run);
    const bool completed = run.Run(record);
    StopOnSignal(static_cast<SimulationRun*>(nullptr));
    if (!completed) return 0;  // the signal's: the caller dies of it
    const std::vector<StepTestSample> log = LogStepTest(record->Values(0), inputs.inputTemperature, s);
    // A failed write still returns 0, here and in the loop below: the caller flushes the writer
    // afterwards and reports the failure itself.
    if (!out.Put(StepTestCsvHeader())) return 0;
    for (const StepTestSample& sample : log) {
        // The signal is looked at before each line, so a long log stops between lines and not
        // inside one.
        if (CaughtSignal() != 0 || !out.Put(StepTestCsvLine(sample))) break;
    }
    return 0;
}

#ifdef THERMOREG_HAVE_IDENTIFICATION
}  // namespace

// Splits at each comma and keeps empty pieces, so that "a,b," yields three names with the last
// empty and is refused, as "a,b" and "a,b,c,d" are for their count. Without the option the
// defaults of RecordColumns stand. A header name containing a comma cannot be given.
RecordColumns ReadRecordColumns(const std::optional<std::string>& text) {
    RecordColumns columns;
    if (!text) return columns;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text->find(',', start);
        names.push_back(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (names.size() != 3 || names[0].empty() || names[1].empty() || names[2].empty())
        throw Refusal("--columns: '" + EchoValue(*text) + "' is not three columns: time,input,output");
    columns.time = names[0], columns.input = names[1], columns.output = names[2];
    return columns;
}

// An end of the window that was not given keeps FitWindow's default.
FitWindow ReadFitWindow(const MeasuredOptions& m, const std::string& separator) {
    FitWindow window;
    if (m.from) window.from = Decimal(*m.from, "--from", separator);
    if (m.to) window.to = Decimal(*m.to, "--to", separator);
    return window;
}

namespace {

MeasuredRecord ReadData(const MeasuredOptions& m) {
    // Parsed before the file is opened, so a malformed --columns is reported ahead of anything
    // wrong with the file.
    const RecordColumns columns = ReadRecordColumns(m.columns);
    RecordResult read = ReadRecordFile(*m.data, columns);
    if (const auto* e = std::get_if<RecordError>(&read))
        throw Refusal("--data: " + RecordErrorMessage(*e, RecordLanguage::English, EchoValue(e->field)));
    // With RecordError ruled out above, the variant holds the record, which is moved out to avoid
    // copying its samples.
    return std::move(std::get<MeasuredRecord>(read));
}

// `kind` must be "auto" or a name ModelKindNamed knows, since its result is dereferenced
// unchecked. CheckMeasuredUsage limits --model to such names, and the other caller passes the
// literal "fopdt".
Identification IdentifyAs(const MeasuredOptions& m, const MeasuredRecord& record, const FitWindow& window,
                          const std::string& kind) {
    try {
        return kind == "auto" ? IdentifyBest(record, window) : Identify(record, *ModelKindNamed(kind), window);
    } catch (const IdentificationError& e) {
        // A failed fit is put down to the window when either end was given, and otherwise to the
        // data.
        throw Refusal(std::string(m.from || m.to ? "--from, --to: " : "--data: ") + e.Message(RecordLanguage::English));
    }
}

// The record's plant: its own response where it holds one step from rest to
// a settled end, else its regularised FIR estimate where that is credible,
// else its fitted fopdt (`note` says why); with the defaults the record
// implies, in the plant's units (less its operating point).
struct RecordPlant {
    GivenPlant given;
    std::string note;  // for stderr, where only the model is available
    double highest = 0;  // the largest output the record reached
    double lowest = 0, inputLow = 0, inputHigh = 0;  // its smallest output, its input range
};

// The fit is made whichever response is used in the end: it supplies the model handed to each
// plant, and the operating point until a response brings its own. Errors of the window come before
// those of the file.
RecordPlant MakeRecordPlant(const MeasuredOptions& m, const std::string& separator) {
    const FitWindow window = ReadFitWindow(m, separator);
    const MeasuredRecord record = ReadData(m);
    const ZohModel<double> fit = IdentifyAs(m, record, window, "fopdt").identified.model;
    const FopdtModel model{fit.gain, fit.delay, fit.tau1};
    RecordPlant made;
    GivenPlant& given = made.given;
    // Provisional values: a single-step response replaces both, the FIR estimate replaces y0
    // alone, and the model keeps both.
    given.u0 = fit.u0, given.y0 = fit.y0;
    const std::string name = "запись: " + *m.data;
    try {
        if (const auto response = SingleStepResponse(record)) {
            given.plant = std::make_shared<StepResponsePlant>(response->step, name, model);
            given.source = "response";
            given.u0 = response->u0, given.y0 = response->y0;
        } else if (const FirResponse fir = RecordFirResponse(record); fir.verdict == FirVerdict::Credible) {
            given.plant = std::make_shared<StepResponsePlant>(FirStepAtLabSteps(fir), name + " (оценка КИХ)", model);
            given.source = "fir";
            given.y0 = fir.y0;
        } else {
            given.plant = std::make_shared<StepResponsePlant>(FopdtPlant(model));
            given.source = "model";
            // Set in this branch alone, so the commands take an empty note to mean that the plant
            // runs on a response from the record.
            made.note = "only the model is available: " + FirVerdictMessage(fir.verdict, fir.Lags(), false);
        }
    } catch (const EInputError& e) {
        throw Refusal("--data: " + std::string(e.Message()));
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < record.Size(); ++i) periods.push_back(record.time[i] - record.time[i - 1]);
    // The median keeps a few gaps in the record from setting the period: 1, 1, 1 and 30 s give 1
    // s. nth_element puts just the middle element in place, which is enough, and for an even count
    // it is the upper of the two middle ones.
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    // From seconds to steps of 0.01 s, held within the 0.01-10 s of a sample period: 0.5 s becomes
    // 50, 0.004 s rounds to 0 and is raised to 1, and 20 s is cut from 2000 to 1000.
    given.sampleSteps = int(std::clamp(std::round(periods[periods.size() / 2] * 100), 1.0, 1000.0));
    const auto [low, high] = std::minmax_element(record.input.begin(), record.input.end());
    // --tune's weight runs from the fitted model's rest; --loop's from the plant's (LoopOnRecord).
    made.highest = *std::max_element(record.output.begin(), record.output.end());
    made.lowest = *std::min_element(record.output.begin(), record.output.end());
    made.inputLow = *low, made.inputHigh = *high;
    // A deviation, not an absolute value: a largest output of 80 over a rest of 20 gives 60.
    // LoopOnRecord and ExportOnRecord overwrite it using given.y0, which can differ from the
    // fit's.
    given.setpoint = made.highest - fit.y0;
    given.umin = *low - fit.u0, given.umax = *high - fit.u0;
    // The record's length and not its last time stamp, so a record starting at 500 s is not taken
    // for a longer one. It is rounded up to whole seconds: 12.3 s gives 13, and the result stays
    // within 1 to 10000.
    given.seconds = std::int32_t(std::clamp(std::ceil(record.time.back() - record.time.front()), 1.0, 10000.0));
    return made;
}

// --tune or --bode on the record's plant: the formula rules on its fitted
// fopdt, the plant's figures on its own response (or its estimate), else on
// that model.
int TuneCommand(const MeasuredOptions& m, const LoopOptions& loop, const std::string& separator, LineWriter& out) {
    const RecordPlant made = MakeRecordPlant(m, separator);
    std::vector<std::string> notes;
    if (loop.command == LoopCommand::Bode)
        RunBodeOnPlant(loop, made.given, separator, out);
    else
        notes = RunTuneOnPlant(loop, made.given, separator, out).notes;
    // After the output, as the loop's notes: a refusal says only its reason.
    if (CaughtSignal() != 0) return 0;
    // Put in front, so the reason for falling back on the model is read before the notes that rest
    // on it.
    if (!made.note.empty()) notes.insert(notes.begin(), made.note);
    for (const std::string& note : notes) std::fprintf(stderr, "thermoreg-run: %s\n", note.c_str());
    return 0;
}

// --loop on the record's plant, from its operating point in its units.
int LoopOnRecord(const MeasuredOptions& m, const LoopOptions& loop, LoopOutput output, const std::string& separator,
                 LineWriter& out) {
    RecordPlant made = MakeRecordPlant(m, separator);
    GivenPlant& g = made.given;
    // The same target in two forms, as a deviation for the loop and as an absolute value: with a
    // largest output of 80 and y0 of 20 they are 60 and 80.
    g.setpoint = made.highest - g.y0;
    g.absoluteSetpoint = made.highest;
    const LoopCommandEnd end = RunLoopOnPlant(loop, g, output, separator, out);
    if (!out.Flush() && CaughtSignal() == 0) return 0;  // the caller reports the failed write
    // What the loop ran on, once it has run (a refusal says only its reason).
    if (CaughtSignal() != 0) return 0;
    // Without a note the plant is a response, and source tells the estimate from the record's own.
    // With one, the plant is the fopdt and the note gives the reason.
    const std::string ran = made.note.empty() ? std::string("the loop ran on the record's ") +
                                                    (g.source == "fir" ? "estimated" : "own") +
                                                    " response by superposition"
                                              : "the loop ran on the fitted fopdt: " + made.note;
    std::fprintf(stderr, "thermoreg-run: %s\n", ran.c_str());
    for (const std::string& note : end.notes) std::fprintf(stderr, "thermoreg-run: %s\n", note.c_str());
    // The output has been written by now; the status of 1 tells a script that the figures ran out
    // of finite range.
    if (!end.notFinite.empty() && CaughtSignal() == 0) {
        std::fprintf(stderr, "thermoreg-run: %s\n", end.notFinite.c_str());
        return 1;
    }
    return 0;
}

// --export on the record's plant: the regulator --loop would run, its step
// taking and giving the record's absolute units.
int ExportOnRecord(const MeasuredOptions& m, const LoopOptions& loop, const std::string& separator, LineWriter& out) {
    RecordPlant made = MakeRecordPlant(m, separator);
    GivenPlant& g = made.given;
    // Must match the setpoint LoopOnRecord sets, or the exported regulator would be chosen for
    // another target than the loop's.
    g.setpoint = made.highest - g.y0;
    const ExportLanguage language = *ExportLanguageNamed(*loop.exportLanguage);  // checked with the usage
    const auto chosen = ChooseRegulatorOnPlant(loop, g, separator);
    if (!chosen) return 0;
    // The regulator is chosen in deviations, so the operating point goes along for the generated
    // step to convert r, y and u.
    out.Put(ExportChosen(*chosen, loop, language, RegulatorOrigin::OperatingPoint{g.u0, g.y0}));
    if (!made.note.empty()) std::fprintf(stderr, "thermoreg-run: %s\n", made.note.c_str());
    return 0;
}

int IdentifyCommand(const MeasuredOptions& m, const LoopOptions& loop, const std::string& separator, LineWriter& out) {
    const FitWindow window = ReadFitWindow(m, separator);
    const MeasuredRecord record = ReadData(m);
    // The one place where --model has an effect; the other commands fit a fopdt.
    const Identification id = IdentifyAs(m, record, window, m.model.value_or("fopdt"));
    const ZohModel<double>& model = id.identified.model;
    const IdentifiedModel& ci = id.identified;
    const FitFigures& f = id.figures;
    NameValues v;
    // The order of these calls is the order of the output. Which time constants appear depends on
    // the kind: one for fopdt, two for sopdt and none for the remaining kind. The _ci block
    // repeats the same conditions, so each constant keeps its half-width.
    v.Word("model", ModelKindName(model.kind)).Number("gain", model.gain);
    if (model.kind == ModelKind::Fopdt) v.Number("time_constant", model.tau1);
    if (model.kind == ModelKind::Sopdt) v.Number("time_constant_1", model.tau1).Number("time_constant_2", model.tau2);
    v.Number("delay", model.delay).Number("u0", model.u0).Number("y0", model.y0).Number("gain_ci", ci.gainCi);
    if (model.kind == ModelKind::Fopdt) v.Number("time_constant_ci", ci.tau1Ci);
    if (model.kind == ModelKind::Sopdt) v.Number("time_constant_1_ci", ci.tau1Ci).Number("time_constant_2_ci", ci.tau2Ci);
    v.Number("delay_ci", ci.delayCi).Number("u0_ci", ci.u0Ci).Number("y0_ci", ci.y0Ci);
    v.Number("rmse", f.rmse).Number("fit", f.fit).Number("samples", double(f.samples));
    v.Number("residual_correlation", f.residualCorrelation).Flag("residuals_white", f.residualsWhite);
    v.Number("aic", f.aic);
    // The record's own response, where it has one (record_response.h).
    if (SingleStepResponse(record).has_value()) v.Flag("response", true);
    const std::string text = v.Text(loop.json);
    out.Put(text);
    return 0;
}
#endif

}  // namespace

int RunMeasuredCommand(const MeasuredOptions& measured, const LoopOptions& loop, LoopOutput output,
                       const RunInputs& inputs, const std::string& separator, LineWriter& out) {
    try {
        // The record goes first because it alone needs no identification, and so works in either
        // build.
        if (measured.record) return Record(measured, inputs, separator, out);
#ifdef THERMOREG_HAVE_IDENTIFICATION
        if (loop.command == LoopCommand::Tune || loop.command == LoopCommand::Bode)
            return TuneCommand(measured, loop, separator, out);
        if (loop.command == LoopCommand::Loop) return LoopOnRecord(measured, loop, output, separator, out);
        if (loop.command == LoopCommand::Export) return ExportOnRecord(measured, loop, separator, out);
        // Reached when no regulator command was chosen; CheckMeasuredUsage refuses --identify
        // together with one.
        return IdentifyCommand(measured, loop, separator, out);
#else
        (void)loop, (void)output;
        throw Refusal("--identify: this build has no identification (Ceres Solver was not found)");
#endif
    } catch (const Refusal& refusal) {
        // Just the Refusal is caught here. An EInputError from a command on the plant goes on to
        // main, which prints it and also exits with 1.
        const std::string text = std::string(refusal.what()) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
}

int RunRelayOnRecord(const MeasuredOptions& measured, const RelayOptions& relay, const LoopOptions& loop,
                     std::optional<std::int32_t> seconds, LoopOutput output, const std::string& separator,
                     LineWriter& out, std::FILE* progressTerminal) {
    try {
#ifdef THERMOREG_HAVE_IDENTIFICATION
        RecordPlant made = MakeRecordPlant(measured, separator);
        // In the plant's deviations from its own operating point, as --loop.
        GivenPlant& g = made.given;
        // Taken again from the raw range because MakeRecordPlant subtracted the fit's u0, while
        // g.u0 may come from the response. Inputs of 0 to 100 around a u0 of 20 give limits of -20
        // and 80.
        g.umin = made.inputLow - g.u0, g.umax = made.inputHigh - g.u0;
        // The default setpoint, as a deviation: outputs from 20 to 80 with y0 of 20 give 50 - 20 =
        // 30.
        const double middle = (made.lowest + made.highest) / 2 - g.y0;
        RunRelayOnPlant(relay, loop, g, middle, seconds, output, separator, out, progressTerminal);
        // Left out after a signal or a failed write, when the test did not deliver its whole
        // output.
        if (!made.note.empty() && CaughtSignal() == 0 && !out.Failed())
            std::fprintf(stderr, "thermoreg-run: the test ran on the fitted fopdt: %s\n", made.note.c_str());
        return 0;
#else
        (void)measured, (void)relay, (void)loop, (void)seconds, (void)output, (void)out, (void)progressTerminal;
        throw Refusal("--data: this build has no identification (Ceres Solver was not found)");
#endif
    } catch (const Refusal& refusal) {
        const std::string text = std::string(refusal.what()) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
}

}  // namespace thermoreg

// thermoreg-run: the heat model without the window.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "console_view.h"
#include "export_command.h"
#include "field_output.h"
#include "line_writer.h"
#include "loop_commands.h"
#include "measured_commands.h"
#include "open_loop_command.h"
#include "option_text.h"
#include "relay_command.h"
#include "runner_options.h"
#include "run/simulation_run.h"
#include "stop_signals.h"

namespace {

// The error code is passed in, not read from errno, because errno may have changed by the time the
// message is printed. Handing back 1 lets a caller report and leave in one return statement.
int WriteFailed(const char* what, int error) {
    std::fprintf(stderr, "thermoreg-run: writing %s: %s\n", what, std::strerror(error));
    return 1;
}

}  // namespace

// Exits with 2 when the command line is refused, with 1 when a value is refused, a write fails or
// a loop's result is not finite, and otherwise with the command's own status. On the paths that
// reach the end, a caught signal takes precedence over that status.
int main(int argc, char** argv) {
    using namespace thermoreg;
    std::string error;
    const auto options = ParseRunnerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "thermoreg-run: %s\n%s%s%s%s", error.c_str(), kRunnerUsage, kLoopUsage, kMeasuredUsage,
                     kRelayUsage);
        return 2;
    }
    // Before any output: whatever mode, a signal leaves whole lines.
    CatchStopSignals();
    LineWriter out(STDOUT_FILENO);
    if (options->help) {
        if (!out.Put(kRunnerUsage) || !out.Put(kLoopUsage) || !out.Put(kMeasuredUsage) || !out.Put(kRelayUsage) || !out.Flush())
            return WriteFailed("the help", out.Error());
        DieOfCaughtSignal();
        return 0;
    }

    const std::string separator = options->separator.value_or(UserDecimalSeparator());
    // Depends on both streams. When no bar is wanted, the view and the commands below get a null
    // stream in place of stderr.
    const bool progressBar = ProgressBarWanted(STDOUT_FILENO, STDERR_FILENO);
    ConsoleView view(options->fields, options->format, out, progressBar ? stderr : nullptr, separator);
    SimulationRun run(view, separator);
    // Registered after run is constructed, since the callback keeps a reference to it.
    out.OnFailure([&run] { run.RequestStop(); });  // nothing more can reach the output
    // The regulator's commands' output, of the format's options.
    const LoopOutput output = options->format == OutputFormat::Csv       ? LoopOutput::Csv
                              : options->format == OutputFormat::Analyze ? LoopOutput::Analyze
                                                                         : LoopOutput::Lines;
    int status = 0;
    try {
        // Read ahead of the choice of command, so a refused input stops whichever command was
        // asked for, through the catch below.
        const RunInputs inputs = ReadRunInputs(view);
        if (options->measured.Active()) {
            if (options->relay.relay)
                status = RunRelayOnRecord(options->measured, options->relay, options->loop,
                                          options->relay.timeGiven ? std::optional(inputs.seconds) : std::nullopt,
                                          output, separator, out, progressBar ? stderr : nullptr);
            else
                status = RunMeasuredCommand(options->measured, options->loop, output, inputs, separator, out);
            // A flush that fails after a signal is not reported as an output error: control goes
            // on to the end, where the process dies of the signal. The relay and loop branches
            // test the same pair of conditions.
            if (!out.Flush() && CaughtSignal() == 0) return WriteFailed("the output", out.Error());
        } else if (options->field) {
            status = PutField(inputs, FieldStep(*options->field, inputs.Steps()),
                              options->format == OutputFormat::Csv, separator, out);
        } else if (options->loop.command == LoopCommand::Export) {
            RunExportCommand(options->loop, inputs, separator, out, progressBar ? stderr : nullptr);
        } else if (options->relay.relay) {
            RunRelayCommand(options->relay, options->loop, inputs, output, separator, out,
                            progressBar ? stderr : nullptr);
            if (!out.Flush() && CaughtSignal() == 0) return WriteFailed("the output", out.Error());
        } else if (options->loop.command != LoopCommand::None) {
            const LoopCommandEnd end =
                RunLoopCommand(options->loop, inputs, output, separator, out, progressBar ? stderr : nullptr);
            // Flushed before the notes are printed, so that where both streams share a terminal
            // the notes come after the output they speak of.
            if (!out.Flush() && CaughtSignal() == 0) return WriteFailed("the output", out.Error());
            for (const std::string& note : end.notes) std::fprintf(stderr, "thermoreg-run: %s\n", note.c_str());
            if (!end.notFinite.empty() && CaughtSignal() == 0) {
                std::fprintf(stderr, "thermoreg-run: %s\n", end.notFinite.c_str());
                status = 1;
            }
        } else {
            if (!RunOpenLoopCommand(inputs, options->format, options->loop.json, view, run, out) &&
                CaughtSignal() == 0)
                return WriteFailed("the output", out.Error());
        }
    } catch (const EInputError& e) {
        // The conversion's message is the same for every field: name its option.
        const std::string_view option =
            dynamic_cast<const EConvertError*>(&e) ? FirstUnconvertedOption(options->fields) : std::string_view();
        // An option is put in front for conversion errors alone. For another EInputError the view
        // is empty and the message stands by itself.
        const std::string text =
            (option.empty() ? "" : std::string(option) + ": ") + ErrorBoxText(SafeMessage(e.Message())) + "\n";
        // Written by its length and not as a format string, because the message may quote what the
        // user typed, a '%' included.
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    // Stopped by the signal: die of it, as without the handler.
    out.Flush();
    // Comes back when no signal was caught, and the status then counts. The flush has to come
    // first, or lines still buffered would be lost with the process.
    DieOfCaughtSignal();
    return status;
}

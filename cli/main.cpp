// thermoreg-run: the heat model without the window.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "console_view.h"
#include "field_output.h"
#include "line_writer.h"
#include "loop_commands.h"
#include "runner_options.h"
#include "run/simulation_run.h"

namespace {

std::atomic<thermoreg::SimulationRun*> g_run{nullptr};
volatile std::sig_atomic_t g_signal = 0;

// Ends the run at its next step; the lines written so far stay whole. A
// second signal ends the process at once (the handler resets itself).
void StopOnSignal(int signal) {
    g_signal = signal;
    if (thermoreg::SimulationRun* run = g_run.load()) run->RequestStop();
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int WriteFailed(const char* what, int error) {
    std::fprintf(stderr, "thermoreg-run: writing %s: %s\n", what, std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace thermoreg;
    std::string error;
    const auto options = ParseRunnerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "thermoreg-run: %s\n%s%s", error.c_str(), kRunnerUsage, kLoopUsage);
        return 2;
    }
    LineWriter out(STDOUT_FILENO);
    if (options->help) {
        if (!out.Put(kRunnerUsage) || !out.Put(kLoopUsage) || !out.Flush()) return WriteFailed("the help", out.Error());
        return 0;
    }

    const std::string separator = options->separator.value_or(UserDecimalSeparator());
    ConsoleView view(options->fields, options->format, out,
                     ProgressBarWanted(STDOUT_FILENO, STDERR_FILENO) ? stderr : nullptr, separator);
    SimulationRun run(view, separator);
    out.OnFailure([&run] { run.RequestStop(); });  // nothing more can reach the output
    try {
        const RunInputs inputs = ReadRunInputs(view);
        if (options->field)
            return PutField(inputs, FieldStep(*options->field, inputs.Steps()),
                            options->format == OutputFormat::Csv, separator, out);
        if (options->loop.command != LoopCommand::None) {
            const LoopOutput output = options->format == OutputFormat::Csv       ? LoopOutput::Csv
                                      : options->format == OutputFormat::Analyze ? LoopOutput::Analyze
                                                                                 : LoopOutput::Lines;
            RunLoopCommand(options->loop, inputs, output, separator, out,
                           ProgressBarWanted(STDOUT_FILENO, STDERR_FILENO) ? stderr : nullptr);
            if (!out.Flush()) return WriteFailed("the output", out.Error());
            return 0;
        }
        g_run.store(&run);
        CatchStopSignals();
        const auto record = std::make_shared<RunRecord>(inputs, RecordKeepsFor(options->format));
        view.Attach(record);
        if (run.Run(record) && options->format == OutputFormat::Analyze) {
            if (options->loop.json)
                PutCharacteristicsJson(*record, out);
            else
                view.PutCharacteristics(inputs.inputTemperature);
        }
    } catch (const EInputError& e) {
        const std::string text = ErrorBoxText(e.Message()) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    const bool written = view.Finish();
    g_run.store(nullptr);
    if (g_signal != 0) {
        // Stopped by the signal: die of it, as without the handler.
        std::signal(g_signal, SIG_DFL);
        std::raise(g_signal);
        return 128 + g_signal;
    }
    if (!written) return WriteFailed("the output", out.Error());
    return 0;
}

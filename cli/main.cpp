// thermoreg-run: the heat model without the window.
#include <cstdio>
#include <unistd.h>

#include "console_view.h"
#include "field_output.h"
#include "loop_commands.h"
#include "runner_options.h"
#include "simulation_run.h"

int main(int argc, char** argv) {
    using namespace thermoreg;
    std::string error;
    const auto options = ParseRunnerOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "thermoreg-run: %s\n%s%s", error.c_str(), kRunnerUsage, kLoopUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kRunnerUsage, stdout);
        std::fputs(kLoopUsage, stdout);
        return 0;
    }

    ConsoleView view(options->fields, options->format, stdout, isatty(STDERR_FILENO) ? stderr : nullptr);
    const std::string separator = options->separator.value_or(UserDecimalSeparator());
    SimulationRun run(view, separator);
    try {
        const RunInputs inputs = ReadRunInputs(view);
        if (options->field)
            return PutField(inputs, FieldStep(*options->field, inputs.Steps()),
                            options->format == OutputFormat::Csv, separator, stdout);
        if (options->loop.command != LoopCommand::None) {
            const LoopOutput output = options->format == OutputFormat::Csv       ? LoopOutput::Csv
                                      : options->format == OutputFormat::Analyze ? LoopOutput::Analyze
                                                                                 : LoopOutput::Lines;
            return RunLoopCommand(options->loop, inputs, output, separator, stdout, stderr);
        }
        if (run.Run(inputs) && options->format == OutputFormat::Analyze) {
            if (options->loop.json)
                PutCharacteristicsJson(*run.Record(), stdout);
            else
                view.PutCharacteristics(inputs.inputTemperature);
        }
    } catch (const EInputError& e) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(e.what()).c_str());
        return 1;
    }
    if (!view.Finish()) {
        std::perror("thermoreg-run: writing the output");
        return 1;
    }
    return 0;
}

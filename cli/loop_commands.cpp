#include "loop_commands.h"

#include "bode_command.h"
#include "closed_loop_command.h"
#include "tune_command.h"

namespace thermoreg {

LoopCommandEnd RunLoopCommand(const LoopOptions& o, const RunInputs& inputs, LoopOutput output,
                              const std::string& separator, LineWriter& out, std::FILE* progressTerminal) {
    // Every value once, before any run.
    const LoopValues values = ReadLoopValues(o, separator);
    switch (o.command) {
        case LoopCommand::Tune:
            return RunTuneCommand(o, values, inputs, out, progressTerminal);
        case LoopCommand::Bode:
            RunBodeCommand(o, values, inputs, out, progressTerminal);
            return {};
        default:
            return RunClosedLoopCommand(o, values, inputs, output, separator, out, progressTerminal);
    }
}

}  // namespace thermoreg

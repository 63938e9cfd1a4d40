#include "run/headless_run.h"

namespace thermoreg {

std::shared_ptr<RunRecord> RunHeadless(const RunInputs& inputs, RecordKeeps keeps) {
    QuietRunView view;
    return RunHeadless(inputs, keeps, view);
}

std::shared_ptr<RunRecord> RunHeadless(const RunInputs& inputs, RecordKeeps keeps, RunView& view) {
    auto record = std::make_shared<RunRecord>(inputs, keeps);
    // The printed lines go nowhere: no need to ask for the user's separator.
    std::make_unique<SimulationRun>(view, ".")->Run(record);
    return record;
}

}  // namespace thermoreg

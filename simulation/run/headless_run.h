// A run with nobody watching: the record is all that is wanted of it.
#pragma once

#include <memory>

#include "run/run_record.h"
#include "run/simulation_run.h"

namespace thermoreg {

// A RunView whose fields read empty and which drops everything shown. For a
// run given its inputs (SimulationRun::Run(inputs or record)), which never
// reads the fields; derive and override what you want to see (the progress).
class QuietRunView : public RunView {
public:
    std::string InputTemperatureText() override { return {}; }
    std::string CoordinateXText() override { return {}; }
    std::string CoordinateRText() override { return {}; }
    std::string CoordinateFText() override { return {}; }
    std::string TimeText() override { return {}; }
    void ClearSeries() override {}
    void AppendPoint(double, double) override {}
    void ClearLines() override {}
    void AppendLine(std::string_view) override {}
    void SetResultText(std::string_view) override {}
    void SetProgressMax(int) override {}
    void SetProgressPosition(int) override {}
    void AdvanceProgress(int) override {}
};

// Runs `inputs` to the end on this thread into a new record that keeps
// `keeps`, and returns it finished. ERangeError for inputs out of range.
std::shared_ptr<RunRecord> RunHeadless(const RunInputs& inputs, RecordKeeps keeps = {});
// The same, `view` seeing the run (its progress).
std::shared_ptr<RunRecord> RunHeadless(const RunInputs& inputs, RecordKeeps keeps, RunView& view);

}  // namespace thermoreg

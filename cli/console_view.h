// The headless runner's window: texts from the command line, values to a
// file descriptor in whole lines.
//
// With one sensor every output is what the window shows. With several, the
// run reads every sensor's cell from its record and each output holds them
// all in the order given: lines of tab-separated texts, a CSV column
// "T_X_R_F" each, a final line each, or the characteristics of each after
// a line "sensor X R F".
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "line_writer.h"
#include "progress_bar.h"
#include "run/run_record.h"
#include "run/simulation_run.h"

namespace thermoreg {

enum class OutputFormat { Lines, Final, Csv, Analyze };

struct FieldTexts {
    std::string temperature = "200";
    std::vector<SensorTexts> sensors = {{"5", "5", "5"}};  // at least one
    std::string time = "500";
};

// Whether a progress bar belongs on `errFd`: a terminal that is not also
// where the data lines go, so that bar and lines never mix.
bool ProgressBarWanted(int outFd, int errFd);

// What the record of a run must keep for the view to write `format`: every
// step only for the analysis, the others being written as the steps come;
// never the field.
RecordKeeps RecordKeepsFor(OutputFormat format);

class ConsoleView : public RunView {
public:
    // `progress`: where a progress bar may go (a terminal), or null.
    // `separator`: the printed texts' decimal separator.
    ConsoleView(FieldTexts fields, OutputFormat format, LineWriter& out, std::FILE* progress,
                std::string separator);
    ~ConsoleView() override;

    std::string InputTemperatureText() override { return fields_.temperature; }
    std::string CoordinateXText() override { return fields_.sensors.at(0).x; }
    std::string CoordinateRText() override { return fields_.sensors.at(0).r; }
    std::string CoordinateFText() override { return fields_.sensors.at(0).f; }
    std::string TimeText() override { return fields_.time; }
    std::vector<SensorTexts> MoreSensorTexts() override {
        return {fields_.sensors.begin() + 1, fields_.sensors.end()};
    }

    // The record the run fills, before the run starts.
    void Attach(std::shared_ptr<const RunRecord> record) { record_ = std::move(record); }

    void ClearSeries() override {}
    void AppendPoint(double x, double y) override;
    void ClearLines() override {}
    void AppendLine(std::string_view line) override;
    void SetResultText(std::string_view text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override { progress_.Reach(position); }
    void AdvanceProgress(int amount) override { progress_.Advance(amount); }

    // Analyze: the characteristics of each sensor's samples, for the input
    // `input`.
    void PutCharacteristics(double input);

    // Ends the progress bar and writes what is buffered; false when a write
    // failed (the writer has the reason).
    bool Finish();

private:
    int Sensors() const { return record_ ? record_->SensorCount() : 1; }

    FieldTexts fields_;
    OutputFormat format_;
    LineWriter& out_;
    ProgressBar progress_;
    std::string separator_;
    std::shared_ptr<const RunRecord> record_;
};

}  // namespace thermoreg

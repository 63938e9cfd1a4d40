// The headless runner's window: texts from the command line, values to a stream.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "simulation_run.h"

namespace thermoreg {

enum class OutputFormat { Lines, Final, Csv, Analyze };

struct FieldTexts {
    std::string temperature = "200";
    std::string x = "5", r = "5", f = "5";
    std::string time = "500";
};

class ConsoleView : public RunView {
public:
    // `progress`: where a progress bar may go (a terminal), or null.
    ConsoleView(FieldTexts fields, OutputFormat format, std::FILE* out, std::FILE* progress);
    ~ConsoleView() override;

    std::string InputTemperatureText() override { return fields_.temperature; }
    std::string CoordinateXText() override { return fields_.x; }
    std::string CoordinateRText() override { return fields_.r; }
    std::string CoordinateFText() override { return fields_.f; }
    std::string TimeText() override { return fields_.time; }

    void ClearSeries() override;
    void AppendPoint(double x, double y) override;
    void ClearLines() override {}
    void AppendLine(std::string_view line) override;
    void SetResultText(std::string_view text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override { position_ = position; }
    void AdvanceProgress(int amount) override;

    // Analyze: the characteristics of the samples taken, for the input `input`.
    void PutCharacteristics(double input);

    // Writes what is buffered; false when the stream reported an error.
    bool Finish();

private:
    void Put(std::string_view text);
    void Flush();
    void DrawProgress();

    FieldTexts fields_;
    OutputFormat format_;
    std::FILE* out_;
    std::FILE* progress_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::vector<double> times_, values_;  // Analyze only
    int maximum_ = 0;
    int position_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace thermoreg

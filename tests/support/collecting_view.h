// A RunView for tests: fixed field texts, every output kept.
#pragma once

#include <string>
#include <vector>

#include "run/simulation_run.h"

// Tests change the input texts before the run and read the collected output after it.
struct CollectingView : thermoreg::RunView {
    std::string temperature = "200", x = "5", r = "5", f = "5", time = "500";

    std::vector<std::string> events;  // everything but the per-step calls
    std::vector<double> times, values;
    std::vector<std::string> lines;
    // Differs from an empty text, so a result that was never set can be told from one set to "".
    std::string result = "(never set)";
    int maximum = -1, position = -1;

    std::string InputTemperatureText() override { return temperature; }
    std::string CoordinateXText() override { return x; }
    std::string CoordinateRText() override { return r; }
    std::string CoordinateFText() override { return f; }
    std::string TimeText() override { return time; }

    // Empties both vectors together, so times[i] and values[i] stay one sample and a second run
    // does not add to the first.
    void ClearSeries() override { events.push_back("clear series"), times.clear(), values.clear(); }
    void AppendPoint(double t, double y) override { times.push_back(t), values.push_back(y); }
    void ClearLines() override { events.push_back("clear lines"), lines.clear(); }
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void SetResultText(std::string_view text) override {
        events.push_back("result '" + std::string(text) + "'");
        result = text;
    }
    void SetProgressMax(int m) override { events.push_back("max " + std::to_string(m)), maximum = m; }
    void SetProgressPosition(int p) override { events.push_back("position " + std::to_string(p)), position = p; }
    // Moves the position without logging an event. It counts from the last SetProgressPosition:
    // from 0, advances of 10 and 5 give 15.
    void AdvanceProgress(int amount) override { position += amount; }
};

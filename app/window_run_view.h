// The window's side of a run, driven from the worker thread.
//
// The field texts are taken on the GUI thread before the run starts (the
// fields stay disabled while it runs). Points and lines are collected and
// handed to the widgets in one go at the end: a Qt Charts series costs about
// a millisecond per appended point, a QPlainTextEdit tens of microseconds per
// appended line. Only the progress position is read while the run goes on.
#pragma once

#include <QPointF>
#include <atomic>
#include <string>
#include <vector>

#include "simulation_run.h"

namespace thermoreg {

struct WindowFieldTexts {
    std::string temperature, x, r, f, time;
};

class WindowRunView final : public RunView {
public:
    explicit WindowRunView(WindowFieldTexts texts) : texts_(std::move(texts)) {}

    std::string InputTemperatureText() override { return texts_.temperature; }
    std::string CoordinateXText() override { return texts_.x; }
    std::string CoordinateRText() override { return texts_.r; }
    std::string CoordinateFText() override { return texts_.f; }
    std::string TimeText() override { return texts_.time; }

    void ClearSeries() override { points_.clear(); }
    void AppendPoint(double x, double y) override { points_.emplace_back(x, y); }
    void ClearLines() override { lines_.clear(); }
    void AppendLine(std::string_view line) override {
        lines_.append(line);
        lines_.push_back('\n');
    }
    void SetResultText(std::string_view text) override { result_ = text; }
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override { position_.store(position, std::memory_order_relaxed); }
    void AdvanceProgress(int amount) override {
        // Only the worker writes; the GUI thread just reads.
        position_.store(position_.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }

    // Any thread.
    int Position() const { return position_.load(std::memory_order_relaxed); }

    // After the run: every line followed by '\n', as the list shows them.
    std::vector<QPointF> TakePoints() { return std::move(points_); }
    const std::string& Lines() const { return lines_; }
    const std::string& Result() const { return result_; }

private:
    WindowFieldTexts texts_;
    std::vector<QPointF> points_;
    std::string lines_;
    std::string result_;
    std::atomic<int> position_{0};
};

}  // namespace thermoreg

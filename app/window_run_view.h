// The window's side of a run, driven from the worker thread.
//
// The field texts are taken on the GUI thread before the run starts (the
// fields stay disabled while it runs). Points are collected and handed to the
// chart in one go at the end: a Qt Charts series costs about a millisecond
// per appended point. Lines go into a buffer sized for the whole run before
// the worker starts, which never moves, so that the GUI thread can take the
// finished ones while the run goes on (a list costs tens of microseconds per
// line appended singly, a few per line in large pieces).
#pragma once

#include <QPointF>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulation_run.h"

namespace thermoreg {

struct WindowFieldTexts {
    std::string temperature, x, r, f, time;
};

class WindowRunView final : public RunView {
public:
    explicit WindowRunView(WindowFieldTexts texts) : texts_(std::move(texts)) {}

    // On the GUI thread, before the worker starts: room for a run of `steps`
    // steps, one point and one line each. The run cannot go past it: a
    // larger progress maximum or one line too many throws.
    void Reserve(int steps);

    std::string InputTemperatureText() override { return texts_.temperature; }
    std::string CoordinateXText() override { return texts_.x; }
    std::string CoordinateRText() override { return texts_.r; }
    std::string CoordinateFText() override { return texts_.f; }
    std::string TimeText() override { return texts_.time; }

    void ClearSeries() override { points_.clear(); }
    void AppendPoint(double x, double y) override;
    void ClearLines() override;
    void AppendLine(std::string_view line) override;
    void SetResultText(std::string_view text) override { result_ = text; }
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override { position_.store(position, std::memory_order_relaxed); }
    void AdvanceProgress(int amount) override {
        // Only the worker writes; the GUI thread just reads.
        position_.store(position_.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }

    // Any thread.
    int Position() const { return position_.load(std::memory_order_relaxed); }

    // Any thread: the lines finished since `consumed` bytes were taken, each
    // followed by '\n'; moves `consumed` past them.
    std::string_view NewLines(std::size_t& consumed) const;

    // After the run.
    std::vector<QPointF> TakePoints() { return std::move(points_); }
    const std::string& Result() const { return result_; }

private:
    WindowFieldTexts texts_;
    std::vector<QPointF> points_;
    std::unique_ptr<char[]> lines_;
    std::size_t linesCapacity_ = 0;
    std::size_t steps_ = 0;      // reserved for
    std::size_t lineCount_ = 0;  // worker only
    std::atomic<std::size_t> linesSize_{0};
    std::string result_;
    std::atomic<int> position_{0};
};

}  // namespace thermoreg

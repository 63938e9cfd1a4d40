// The window's side of a run, driven from the worker thread.
//
// The field texts are taken on the GUI thread before the run starts (the
// fields stay disabled while it runs). The points and the lines are not kept
// here: both are the run's record's, where the chart and the list read them
// while the run goes on (the record's columns are sized for the whole run
// before the worker starts and never move).
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "run/headless_run.h"

namespace thermoreg {

struct WindowFieldTexts {
    std::string temperature, x, r, f, time;
};

class WindowRunView final : public QuietRunView {
public:
    explicit WindowRunView(WindowFieldTexts texts) : texts_(std::move(texts)) {}

    std::string InputTemperatureText() override { return texts_.temperature; }
    std::string CoordinateXText() override { return texts_.x; }
    std::string CoordinateRText() override { return texts_.r; }
    std::string CoordinateFText() override { return texts_.f; }
    std::string TimeText() override { return texts_.time; }

    void SetResultText(std::string_view text) override { result_ = text; }
    void SetProgressPosition(int position) override { position_.store(position, std::memory_order_relaxed); }
    void AdvanceProgress(int amount) override {
        // Only the worker writes; the GUI thread just reads.
        position_.store(position_.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }

    // Any thread.
    int Position() const { return position_.load(std::memory_order_relaxed); }

    // After the run.
    const std::string& Result() const { return result_; }

private:
    WindowFieldTexts texts_;
    std::string result_;
    std::atomic<int> position_{0};
};

}  // namespace thermoreg

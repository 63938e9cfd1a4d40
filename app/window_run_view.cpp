#include "window_run_view.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "temperature_text.h"

namespace thermoreg {

void WindowRunView::Reserve(int steps) {
    const auto count = std::size_t(steps > 0 ? steps : 0);
    points_.clear();
    points_.reserve(count);
    steps_ = count;
    // One line a step, none longer than a temperature text and its newline.
    linesCapacity_ = count * (kTemperatureTextMax + 1);
    lines_ = std::make_unique<char[]>(linesCapacity_);
    ClearLines();
}

void WindowRunView::ClearLines() {
    lineCount_ = 0;
    linesSize_.store(0, std::memory_order_relaxed);
}

void WindowRunView::SetProgressMax(int maximum) {
    if (maximum > 0 && std::size_t(maximum) > steps_)
        throw std::logic_error("a run of " + std::to_string(maximum) + " steps on a view reserved for " +
                               std::to_string(steps_));
    ClearLines();
}

void WindowRunView::AppendPoint(double x, double y) {
    // Never reallocates while the run goes on.
    if (points_.size() >= steps_) throw std::logic_error("more points than the view reserved");
    points_.emplace_back(x, y);
}

void WindowRunView::AppendLine(std::string_view line) {
    const std::size_t size = linesSize_.load(std::memory_order_relaxed);
    // With one line a step of at most kTemperatureTextMax bytes, the bytes
    // fit whenever the count does.
    if (lineCount_ >= steps_ || line.size() > kTemperatureTextMax)
        throw std::logic_error("more lines than the view reserved");
    ++lineCount_;
    std::memcpy(lines_.get() + size, line.data(), line.size());
    lines_[size + line.size()] = '\n';
    // Publishes the bytes written above to NewLines on the GUI thread.
    linesSize_.store(size + line.size() + 1, std::memory_order_release);
}

std::string_view WindowRunView::NewLines(std::size_t& consumed) const {
    const std::size_t size = linesSize_.load(std::memory_order_acquire);
    if (consumed >= size) return {};
    const std::string_view text(lines_.get() + consumed, size - consumed);
    consumed = size;
    return text;
}

}  // namespace thermoreg

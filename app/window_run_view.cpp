#include "window_run_view.h"

#include <cstring>

#include "temperature_text.h"

namespace thermoreg {

void WindowRunView::SetProgressMax(int maximum) {
    const auto steps = std::size_t(maximum > 0 ? maximum : 0);
    points_.reserve(steps);
    // One line a step, none longer than a temperature text and its newline.
    const std::size_t capacity = steps * (kTemperatureTextMax + 1);
    if (capacity > linesCapacity_) {
        lines_ = std::make_unique<char[]>(capacity);
        linesCapacity_ = capacity;
    }
    linesSize_.store(0, std::memory_order_relaxed);
}

void WindowRunView::AppendLine(std::string_view line) {
    const std::size_t size = linesSize_.load(std::memory_order_relaxed);
    if (size + line.size() + 1 > linesCapacity_) return;  // more lines than steps: not from a run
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

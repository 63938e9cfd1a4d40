/*
 * Holds a run's inputs and its sampled columns, each allocated for the whole run, and bounds what
 * readers get by a published step count. The writer fills row n - 1, then calls Publish(n), and
 * calls Finish at the end.
 */
#include "run_record.h"

#include <algorithm>
#include <stdexcept>

namespace thermoreg {

RunRecord::RunRecord(RunInputs inputs)
    : inputs_(std::move(inputs)),
      capacity_(std::max(inputs_.Steps(), 0)),
      times_(std::size_t(capacity_)),
      values_(std::size_t(inputs_.SensorCount()), std::vector<double>(std::size_t(capacity_))),
      snapshots_(capacity_ > 0 ? FieldSnapshots(capacity_) : FieldSnapshots()) {}

std::optional<std::size_t> RunRecord::FindColumn(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return i;
    return std::nullopt;
}

std::size_t RunRecord::AddColumn(std::string name) {
    columns_.push_back({std::move(name), std::vector<double>(std::size_t(capacity_))});
    return columns_.size() - 1;
}

std::size_t RunRecord::Checked(int index) const {
    if (index < 0 || index >= capacity_) throw std::out_of_range("step outside the run record");
    return std::size_t(index);
}

// The release store makes the values written before it visible to a thread that acquires the new
// count. The count may repeat but not drop.
void RunRecord::Publish(int steps) {
    if (steps < steps_.load(std::memory_order_relaxed) || steps > capacity_)
        throw std::out_of_range("published steps outside the run record");
    steps_.store(steps, std::memory_order_release);
}

void RunRecord::Finish(bool completed) {
    // A run reported as completed but short of capacity_ is still marked stopped.
    state_.store(completed && Steps() == capacity_ ? kCompleted : kStopped, std::memory_order_release);
}

std::span<const double> RunRecord::First(const std::vector<double>& column, int steps) const {
    // Never past what is published, whatever the caller passes.
    const int n = std::clamp(steps, 0, Steps());
    return {column.data(), std::size_t(n)};
}

}  // namespace thermoreg

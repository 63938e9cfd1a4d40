/*
 * Works out which steps of a run are kept and stores their grids back to back in one block. The
 * schedule is plain arithmetic on the step count, so finding a snapshot by step needs no search.
 * Take() fills the next slot, publishes it through count_ and moves next_ on.
 */
#include "run/field_snapshots.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace thermoreg {

namespace {

constexpr int kStepsPerSnapshot = 100;
constexpr int kMostRegularSnapshots = 1000;

}  // namespace

int FieldSnapshots::Interval(int steps) {
    const int spread = (steps + kMostRegularSnapshots - 1) / kMostRegularSnapshots;
    return std::max(kStepsPerSnapshot, spread);
}

int FieldSnapshots::ScheduledCount(int steps) {
    if (steps < 1) return 0;
    if (steps == 1) return 1;
    const int k = Interval(steps);
    // Step 1, the multiples of k, and the last step if it is no multiple: 100,100 steps with k =
    // 101 give 1 + 991 + 1 = 993.
    return 1 + steps / k + (steps % k != 0 ? 1 : 0);
}

int FieldSnapshots::ScheduledStep(int steps, int index) {
    if (index == 0) return 1;
    return std::min(index * Interval(steps), steps);
}

FieldSnapshots::FieldSnapshots(int steps)
    : steps_(std::max(steps, 1)),
      capacity_(ScheduledCount(steps_)),
      next_(1),
      // Left uninitialised: pages are touched only as snapshots arrive.
      grid_(std::make_unique_for_overwrite<double[]>(std::size_t(capacity_) * kCells)) {}

FieldSnapshots::FieldSnapshots(FieldSnapshots&& other) noexcept { *this = std::move(other); }

FieldSnapshots& FieldSnapshots::operator=(FieldSnapshots&& other) noexcept {
    steps_ = std::exchange(other.steps_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    next_ = std::exchange(other.next_, 0);
    grid_ = std::move(other.grid_);
    count_.store(other.count_.exchange(0, std::memory_order_acq_rel), std::memory_order_release);
    return *this;
}

void FieldSnapshots::Take(const TemperatureGrid& grid) {
    const int index = count_.load(std::memory_order_relaxed);
    if (index >= capacity_) return;
    std::memcpy(grid_.get() + std::size_t(index) * kCells, &grid.v[0][0][0], sizeof(double) * kCells);
    // Stored after the copy, so a reader that sees the new count also sees the whole grid.
    count_.store(index + 1, std::memory_order_release);
    next_ = index + 1 < capacity_ ? ScheduledStep(steps_, index + 1) : 0;
}

int FieldSnapshots::IndexAtOrBefore(int step) const {
    const int count = Count();
    if (count == 0 || step < 1) return -1;
    // The last snapshot may lie off the regular spacing: 100,100 / 101 gives 991, yet its index is
    // 992.
    const int index = step >= steps_ ? capacity_ - 1 : step / Interval(steps_);
    return std::min(index, count - 1);
}

}  // namespace thermoreg

// Copies of the whole temperature grid taken during a run, for showing the
// field over time.
//
// A run of n steps keeps the grid after step 1 (the input face set), then
// after every 100th step (one a second of model time) and after its last
// step. Runs longer than 1000 s keep one every ceil(n / 1000) steps instead,
// so no run keeps more than 1,001 grids (13 MB):
//
//   500 s   (50,000 steps):    1, 100, 200, ..., 50000         501 snapshots
//   1001 s  (100,100 steps):   1, 101, 202, ..., 100091, 100100  993 snapshots
//   10000 s (1,000,000 steps): 1, 1000, 2000, ..., 1000000     1,001 snapshots
//
// All the room is taken when the store is made, so a snapshot never moves:
// the run's thread writes the next one and then publishes the count, and any
// other thread may read the published ones meanwhile, copy-free.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

#include "model/temperature_grid.h"

namespace thermoreg {

// One snapshot: the temperatures T[x][r][f] in the grid's layout, index
// x * kStrideX + r * kStrideR + f.
using FieldView = std::span<const double, kCells>;

class FieldSnapshots {
public:
    // Snapshots every this many steps in a run of `steps` steps.
    static int Interval(int steps);
    // How many snapshots a run of `steps` steps keeps.
    static int ScheduledCount(int steps);
    // The step after which snapshot `index` (0 to ScheduledCount - 1) is taken.
    static int ScheduledStep(int steps, int index);

    // An empty store that takes nothing.
    FieldSnapshots() = default;
    // Room for every snapshot of a run of `steps` steps (at least 1).
    explicit FieldSnapshots(int steps);

    // Moving is for the owner only, while no other thread reads either store.
    FieldSnapshots(FieldSnapshots&& other) noexcept;
    FieldSnapshots& operator=(FieldSnapshots&& other) noexcept;
    FieldSnapshots(const FieldSnapshots&) = delete;
    FieldSnapshots& operator=(const FieldSnapshots&) = delete;

    // --- The run's thread ---
    // The step after which the next snapshot is due; 0 once all are taken.
    int NextStep() const { return next_; }
    // Copies `grid` as the snapshot due now and publishes it.
    void Take(const TemperatureGrid& grid);

    // --- Any thread ---
    // The snapshots published so far; the first Count() are complete.
    int Count() const { return count_.load(std::memory_order_acquire); }
    // How many the run will take when it completes.
    int Capacity() const { return capacity_; }
    int Steps() const { return steps_; }
    int Step(int index) const { return ScheduledStep(steps_, index); }
    // Snapshot `index` (below Count()).
    FieldView Grid(int index) const { return FieldView(grid_.get() + std::size_t(index) * kCells, kCells); }
    // The last published snapshot at or before `step`; -1 when none is.
    int IndexAtOrBefore(int step) const;

    // Bytes held for the grids.
    std::size_t Bytes() const { return std::size_t(capacity_) * kCells * sizeof(double); }

private:
    int steps_ = 0;
    int capacity_ = 0;
    int next_ = 0;
    std::unique_ptr<double[]> grid_;
    std::atomic<int> count_{0};
};

}  // namespace thermoreg

// What one run was and what it gave: its checked inputs, each sensor's
// temperature after every step (a step's time follows from its index), how many steps it took and whether
// it took them all. The run writes it; windows, menus, analysis and saves
// read it, and it outlives the run through std::shared_ptr.
//
// Threading: one writer (the thread that runs), any number of readers.
//   - Every column is allocated in the constructor for every planned step and
//     never moves, so a reader may hold a span across later writes.
//   - The writer fills step n (index n - 1) of every column and then calls
//     Publish(n): a release store. Steps() is the matching acquire load; the
//     first Steps() entries of every column are complete and never change
//     again. A reader takes n = Steps() once and reads .first(n) of each
//     column (or passes n), so that all its columns agree.
//   - Finish() (release) follows the last Publish(); after Finished() reads
//     true (acquire), Steps() and Completed() are final.
//   - AddColumn() belongs to the set-up: call it before the record is given
//     to another thread (the constructor is the natural place for columns
//     that follow from the inputs).
//
// A run whose output is streamed step by step (the runner's lines) needs
// neither every step nor the field: RecordKeeps says what a record holds.
// Without every step it keeps only the last two, and its columns read empty;
// LastTime()/LastValue() give the last published step either way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/field_snapshots.h"

namespace thermoreg {

// The sensor's coordinates, 1-based: the cell T[X-1][R-1][F-1].
struct SensorPosition {
    std::int32_t x = 5;
    std::int32_t r = 5;
    std::int32_t f = 5;

    bool operator==(const SensorPosition&) const = default;
};

inline constexpr int kStepsPerSecond = 100;

// Model time of step n: n * 0.01 in extended precision, rounded to double,
// which is the double nearest to n / 100.
double StepTime(int n);
inline constexpr std::int32_t kMinSeconds = 1;
inline constexpr std::int32_t kMaxSeconds = 10000;

// Cells one run may read: the window's sensor and up to seven more.
inline constexpr int kMaxSensors = 8;

// The checked inputs of one run.
struct RunInputs {
    std::int32_t inputTemperature = 200;
    SensorPosition sensor;                     // the first sensor: the window's
    std::int32_t seconds = 500;
    std::vector<SensorPosition> moreSensors;  // further cells, in the order given

    int Steps() const { return seconds * kStepsPerSecond; }
    int SensorCount() const { return 1 + int(moreSensors.size()); }
    // 0 is `sensor`, 1.. the further ones.
    const SensorPosition& Sensor(int i) const { return i == 0 ? sensor : moreSensors[std::size_t(i - 1)]; }
};

// What a record keeps besides the inputs, the step count and the last step.
struct RecordKeeps {
    bool everyStep = true;  // every step's time and values: Times(), Values(), Column()
    bool field = true;      // the whole grid at moments: Snapshots()
};

class RunRecord {
public:
    // Allocates every column for inputs.Steps() steps (or for two, without
    // every step) and the snapshots' room when the field is kept.
    explicit RunRecord(RunInputs inputs, RecordKeeps keeps = {});

    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    const RunInputs& Inputs() const { return inputs_; }
    const RecordKeeps& Keeps() const { return keeps_; }
    int Capacity() const { return capacity_; }  // steps planned
    int SensorCount() const { return int(values_.size()); }

    // --- Readers, any thread.
    int Steps() const { return steps_.load(std::memory_order_acquire); }
    bool Finished() const { return state_.load(std::memory_order_acquire) != kRunning; }
    // Every planned step taken; false while running and after a stop.
    bool Completed() const { return state_.load(std::memory_order_acquire) == kCompleted; }

    // StepTime(1), StepTime(2), ...: one table for every record of the
    // process, made at the first call, so a record holds no time column.
    std::span<const double> Times() const { return Times(Steps()); }
    std::span<const double> Times(int steps) const;
    std::span<const double> Values(int sensor = 0) const { return Values(sensor, Steps()); }
    std::span<const double> Values(int sensor, int steps) const {
        return First(values_.at(std::size_t(sensor)), steps);
    }
    // The last published step's time and sensor value (throws out_of_range
    // before the first). Any thread when every step is kept; otherwise the
    // writer's thread (its view), or any after Finished().
    double LastTime() const;
    double LastValue(int sensor = 0) const { return values_.at(std::size_t(sensor))[Last()]; }

    // Further columns of one double a step, by name (a regulator's output,
    // say). Their order is the order they were added in.
    std::size_t ColumnCount() const { return columns_.size(); }
    const std::string& ColumnName(std::size_t column) const { return columns_.at(column).name; }
    std::optional<std::size_t> FindColumn(std::string_view name) const;
    std::span<const double> Column(std::size_t column) const { return Column(column, Steps()); }
    std::span<const double> Column(std::size_t column, int steps) const {
        return First(columns_.at(column).values, steps);
    }

    // The whole grid at moments of the run (field_snapshots.h); published
    // on its own count, taken before the step's Publish(). Empty (takes
    // nothing) when the field is not kept.
    const FieldSnapshots& Snapshots() const { return snapshots_; }
    FieldSnapshots& Snapshots() { return snapshots_; }

    // --- Set-up, before the record is shared. Returns the column's index.
    std::size_t AddColumn(std::string name);

    // A finished record's steps, columns and end, without its field: what a
    // curve kept for later needs (the run is deterministic, so its field can
    // be computed again).
    std::shared_ptr<const RunRecord> WithoutField() const;

    // --- The writer, one thread. `index` is the step's number less one and
    // must be below Capacity() (checked: a run cannot write past its end).
    void SetValue(int sensor, int index, double value) { values_[std::size_t(sensor)][Slot(index)] = value; }
    void SetColumn(std::size_t column, int index, double value) { columns_[column].values[Slot(index)] = value; }
    // Makes steps [0, steps) visible; steps only grow.
    void Publish(int steps);
    void Finish(bool completed);

private:
    enum State : int { kRunning, kCompleted, kStopped };

    struct NamedColumn {
        std::string name;
        std::vector<double> values;
    };

    // Where step `index` is stored: its own entry, or one of two in turn
    // (so the step being written never overwrites the last published one).
    std::size_t Slot(int index) const;
    std::size_t Last() const;
    std::size_t ColumnLength() const;
    std::span<const double> First(const std::vector<double>& column, int steps) const;

    RunInputs inputs_;
    RecordKeeps keeps_;
    int capacity_;
    std::vector<std::vector<double>> values_;  // one per sensor
    std::vector<NamedColumn> columns_;
    FieldSnapshots snapshots_;
    std::atomic<int> steps_{0};
    std::atomic<int> state_{kRunning};
};

}  // namespace thermoreg

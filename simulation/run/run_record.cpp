/*
 * Holds the columns of a run, filled by one writer and read through spans cut to the published
 * step count. Slot() decides where a step is stored and Last() finds the newest through it, so
 * full and two-entry columns share the same code. Times come from one table shared by the process,
 * or from StepTime() for a single step. The writer sets a step's values, then calls Publish(), and
 * calls Finish() last.
 */
#include "run/run_record.h"

#include <algorithm>
#include <stdexcept>

#include "model/extended_float.h"

namespace thermoreg {

// n * 0.01 with 0.01 in the 64-bit-significand format, in software so that
// every target forms the same time.
double StepTime(int n) {
    constexpr ExtendedFloat kHundredth = ExtendedFloat::FromBits(0x3ff8, 0xa3d70a3d70a3d70a);
    return double(ExtendedFloat(double(n)) * kHundredth);
}

namespace {

const std::vector<double>& StepTimes() {
    // A function-local static is built once even if several threads arrive together; it covers the
    // longest run, 10,000 * 100 = 1,000,000 steps.
    static const std::vector<double> times = [] {
        std::vector<double> t(std::size_t(kMaxSeconds) * kStepsPerSecond);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = StepTime(int(i) + 1);
        return t;
    }();
    return times;
}

}  // namespace

// Zero capacity gets the empty store, because FieldSnapshots(int) would raise 0 to 1 step and
// reserve a grid.
RunRecord::RunRecord(RunInputs inputs, RecordKeeps keeps)
    : inputs_(std::move(inputs)),
      keeps_(keeps),
      capacity_(std::max(inputs_.Steps(), 0)),
      snapshots_(capacity_ > 0 && keeps_.field ? FieldSnapshots(capacity_) : FieldSnapshots()) {
    // Each column made in place: copies of one made first would hold a column
    // more at the peak.
    values_.reserve(std::size_t(inputs_.SensorCount()));
    for (int s = 0; s < inputs_.SensorCount(); ++s) values_.emplace_back(ColumnLength());
}

std::span<const double> RunRecord::Times(int steps) const {
    if (!keeps_.everyStep) return {};
    const int n = std::clamp(steps, 0, Steps());
    return {StepTimes().data(), std::size_t(n)};
}

double RunRecord::LastTime() const {
    Last();  // throws before the first step
    return StepTime(Steps());
}

std::shared_ptr<const RunRecord> RunRecord::WithoutField() const {
    if (!Finished()) throw std::logic_error("a record copied while its run goes on");
    auto copy = std::make_shared<RunRecord>(inputs_, RecordKeeps{.everyStep = keeps_.everyStep, .field = false});
    for (const NamedColumn& c : columns_) copy->columns_.push_back(c);
    // Entries are copied as they stand, so publishing the same step count makes Last() pick the
    // same one in a two-entry column.
    for (std::size_t s = 0; s < values_.size(); ++s) copy->values_[s] = values_[s];
    const int steps = Steps();
    if (steps > 0) copy->Publish(steps);
    copy->Finish(Completed());
    return copy;
}

std::optional<std::size_t> RunRecord::FindColumn(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return i;
    return std::nullopt;
}

std::size_t RunRecord::AddColumn(std::string name) {
    columns_.push_back({std::move(name), std::vector<double>(ColumnLength())});
    return columns_.size() - 1;
}

std::size_t RunRecord::ColumnLength() const {
    return std::size_t(keeps_.everyStep ? capacity_ : std::min(capacity_, 2));
}

std::size_t RunRecord::Slot(int index) const {
    if (index < 0 || index >= capacity_) throw std::out_of_range("step outside the run record");
    // With two entries, step 7 (index 6) goes to entry 0 while step 6 stays in entry 1.
    return std::size_t(keeps_.everyStep ? index : index & 1);
}

std::size_t RunRecord::Last() const {
    const int steps = Steps();
    if (steps == 0) throw std::out_of_range("no step published in the run record");
    return Slot(steps - 1);
}

void RunRecord::Publish(int steps) {
    // Relaxed is enough here, since only the writer changes steps_; repeating the same count is
    // allowed.
    if (steps < steps_.load(std::memory_order_relaxed) || steps > capacity_)
        throw std::out_of_range("published steps outside the run record");
    steps_.store(steps, std::memory_order_release);
}

void RunRecord::Finish(bool completed) {
    // A run reported as completed with fewer steps published than planned is recorded as stopped.
    state_.store(completed && Steps() == capacity_ ? kCompleted : kStopped, std::memory_order_release);
}

std::span<const double> RunRecord::First(const std::vector<double>& column, int steps) const {
    // Never past what is published, whatever the caller passes.
    if (!keeps_.everyStep) return {};
    const int n = std::clamp(steps, 0, Steps());
    return {column.data(), std::size_t(n)};
}

}  // namespace thermoreg

/*
 * Checks which steps of a run get a snapshot of the temperature grid, how the store fills and
 * publishes them, and that a simulation run takes them when due. The schedule depends on the step
 * count alone, at 100 steps per second of model time. The store tests use grids filled with one
 * number, so a misplaced or half-written snapshot shows as a wrong value. The run tests drive a
 * whole simulation through a CollectingView and read the snapshots from its record. Steps count
 * from 1, snapshot indices from 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "collecting_view.h"
#include "run/field_snapshots.h"
#include "numeric_print.h"
#include "reference_model.h"
#include "run/simulation_run.h"

using thermoreg::FieldSnapshots;
using thermoreg::kCells;

namespace {

std::vector<int> ScheduleOf(int steps) {
    std::vector<int> s;
    for (int i = 0; i < FieldSnapshots::ScheduledCount(steps); ++i) s.push_back(FieldSnapshots::ScheduledStep(steps, i));
    return s;
}

thermoreg::TemperatureGrid Filled(double value) {
    thermoreg::TemperatureGrid g;
    std::fill_n(&g.v[0][0][0], kCells, value);
    return g;
}

}  // namespace

// The expected intervals are the larger of 100 and steps / 1000 rounded up. For 1001 s, 100100
// steps give 100.1, so 101; its 991 multiples up to 100091, with step 1 and the last step, make
// 993 snapshots.
TEST(FieldSchedule, FirstLastSpacingAndCount) {
    struct {
        int seconds;
        int count, interval;
        std::vector<int> head, tail;
    } cases[] = {
        {1, 2, 100, {1, 100}, {1, 100}},
        {2, 3, 100, {1, 100, 200}, {100, 200}},
        {500, 501, 100, {1, 100, 200}, {49900, 50000}},
        {1000, 1001, 100, {1, 100, 200}, {99900, 100000}},
        {1001, 993, 101, {1, 101, 202}, {100091, 100100}},  // the last step off the grid of intervals
        {3333, 999, 334, {1, 334, 668}, {332998, 333300}},
        {10000, 1001, 1000, {1, 1000, 2000}, {999000, 1000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const int steps = c.seconds * 100;
        const auto s = ScheduleOf(steps);
        ASSERT_EQ(int(s.size()), c.count);
        EXPECT_EQ(FieldSnapshots::Interval(steps), c.interval);
        EXPECT_EQ(std::vector<int>(s.begin(), s.begin() + c.head.size()), c.head);
        EXPECT_EQ(std::vector<int>(s.end() - c.tail.size(), s.end()), c.tail);
        // The first gap is one short (1 to 100 is 99 steps) and the last can be much shorter
        // (100091 to 100100 is 9), so the loop leaves both out and the last is only bounded from
        // above.
        for (std::size_t i = 2; i + 1 < s.size(); ++i) ASSERT_EQ(s[i] - s[i - 1], c.interval) << i;
        EXPECT_LE(s.back() - s[s.size() - 2], c.interval);
    }
}

TEST(FieldSchedule, EveryRunLengthIsCappedAndEndsAtItsLastStep) {
    for (int seconds = 1; seconds <= 10000; ++seconds) {
        const int steps = seconds * 100;
        const int count = FieldSnapshots::ScheduledCount(steps);
        ASSERT_LE(count, 1001) << seconds;
        ASSERT_EQ(FieldSnapshots::ScheduledStep(steps, 0), 1);
        ASSERT_EQ(FieldSnapshots::ScheduledStep(steps, count - 1), steps) << seconds;
        // A last step that is itself a multiple of the interval must not be listed twice, so the
        // entry before it has to be strictly smaller.
        ASSERT_LT(FieldSnapshots::ScheduledStep(steps, count - 2), steps) << seconds;
        // Whole seconds of model time up to 1000 s.
        if (seconds <= 1000) {
            ASSERT_EQ(count, seconds + 1) << seconds;
        }
    }
    EXPECT_LT(FieldSnapshots(1000000).Bytes(), 16u << 20);
}

TEST(FieldSchedule, OneStepRunKeepsOneSnapshot) {
    EXPECT_EQ(FieldSnapshots::ScheduledCount(1), 1);
    EXPECT_EQ(FieldSnapshots::ScheduledCount(0), 0);
    EXPECT_EQ(ScheduleOf(150), (std::vector<int>{1, 100, 150}));
}

TEST(FieldSnapshots, TakesInScheduleOrderAndStopsWhenFull) {
    FieldSnapshots store(300);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.IndexAtOrBefore(300), -1);
    std::vector<int> due;
    // NextStep gives 0 once the store is full, which ends the loop. Each grid is filled with its
    // own index, which the checks below rely on.
    for (double v = 0; store.NextStep() != 0; ++v) {
        due.push_back(store.NextStep());
        store.Take(Filled(v));
    }
    EXPECT_EQ(due, (std::vector<int>{1, 100, 200, 300}));
    store.Take(Filled(99));  // past the end: ignored
    ASSERT_EQ(store.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(store.Grid(i).size(), std::size_t(kCells));
        EXPECT_EQ(store.Grid(i).front(), i);
        EXPECT_EQ(store.Grid(i).back(), i);
    }
    // The view is the storage itself, not a copy.
    EXPECT_EQ(store.Grid(1).data(), store.Grid(0).data() + kCells);

    // A step between two snapshots maps to the earlier one: 199 gives index 1, taken at step 100.
    // Step 0 comes before the first snapshot, hence -1.
    struct {
        int step, index;
    } at[] = {{0, -1}, {1, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 2}, {299, 2}, {300, 3}, {1000, 3}};
    for (const auto& a : at) EXPECT_EQ(store.IndexAtOrBefore(a.step), a.index) << a.step;

    FieldSnapshots moved = std::move(store);
    EXPECT_EQ(moved.Count(), 4);
    EXPECT_EQ(moved.Grid(3).front(), 3);
    EXPECT_EQ(store.Count(), 0);
}

TEST(FieldSnapshots, IndexAtOrBeforeStopsAtWhatIsPublished) {
    // 50000 steps schedule 501 snapshots, but only those at 1, 100 and 200 are taken. Step 50000
    // must therefore give index 2, not the 500 of the schedule.
    FieldSnapshots store(50000);
    for (int i = 0; i < 3; ++i) store.Take(Filled(i));
    EXPECT_EQ(store.IndexAtOrBefore(150), 1);
    EXPECT_EQ(store.IndexAtOrBefore(50000), 2);
}

// The reader sees only complete snapshots while the writer goes on.
TEST(FieldSnapshots, PublishedSnapshotsAreCompleteWhileTheRunWrites) {
    FieldSnapshots store(100000);
    std::thread writer([&] {
        // v starts at 1, so the snapshot that brings the count to n is filled with n.
        for (double v = 1; store.NextStep() != 0; ++v) store.Take(Filled(v));
    });
    int seen = 0;
    while (seen < store.Capacity()) {
        // The count is read once and the newest snapshot below it is checked. If the count went up
        // before the grid was written, cells could differ from it here. The reader may skip
        // snapshots, but ends only after checking the last.
        const int count = store.Count();
        if (count == 0) continue;
        const auto grid = store.Grid(count - 1);
        for (double v : grid) ASSERT_EQ(v, count);
        seen = count;
    }
    writer.join();
    EXPECT_EQ(store.Count(), 1001);
}

// A run keeps its snapshots in its record, each the grid bit for bit as the
// model written out plainly has it after that step.
TEST(RunSnapshots, KeptOnScheduleAsTheModelDefinesThem) {
    CollectingView view;
    view.time = "20";
    view.temperature = "-73";
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    const FieldSnapshots& field = run.Record()->Snapshots();
    ASSERT_EQ(field.Count(), 21);
    auto ref = std::make_unique<reference::Model>();
    int index = 0;
    // index moves on only after a match, so n is compared with 1, then 100, 200 and so on. The
    // last match is at n = 2000, where the loop ends, so no index past the schedule is asked for.
    for (int n = 1; n <= 2000; ++n) {
        ref->TimeStep(-73);
        if (n != FieldSnapshots::ScheduledStep(2000, index)) continue;
        ASSERT_EQ(field.Step(index), n);
        const auto grid = field.Grid(index);
        for (int i = 0; i < kCells; ++i)
            ASSERT_TRUE(SameBits(grid[i], (&ref->T[0][0][0])[i])) << "step " << n << " cell " << i;
        ++index;
    }
    EXPECT_EQ(index, 21);
}

// Nothing ever changes with the input at 0 (the grid stays all zero from the
// first step): the snapshots are still taken, every one of them.
TEST(RunSnapshots, TakenWhenTheGridNoLongerChanges) {
    CollectingView view;
    view.temperature = "0";
    view.time = "1001";
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    const FieldSnapshots& field = run.Record()->Snapshots();
    ASSERT_EQ(field.Count(), 993);
    EXPECT_EQ(field.Step(992), 100100);
    for (int i = 0; i < field.Count(); ++i)
        for (double v : field.Grid(i)) ASSERT_TRUE(SameBits(v, 0.0)) << i;
}

TEST(RunSnapshots, StoppedRunKeepsWhatItTook) {
    struct StopAt : CollectingView {
        thermoreg::SimulationRun* run = nullptr;
        void AdvanceProgress(int amount) override {
            CollectingView::AdvanceProgress(amount);
            // The base call comes first so that position already counts this step. Step 250 lies
            // between the snapshots due at 200 and 300, so an extra one taken at the stop would
            // show as a fourth.
            if (position == 250) run->RequestStop();
        }
    } view;
    thermoreg::SimulationRun run(view, ".");
    // The run is built from the view, so the view gets its pointer afterwards; it must be set
    // before Run, because AdvanceProgress uses it.
    view.run = &run;
    ASSERT_FALSE(run.Run());
    EXPECT_EQ(run.Record()->Snapshots().Count(), 3);  // steps 1, 100, 200
    EXPECT_EQ(run.Record()->Snapshots().Capacity(), 501);
}

// The snapshots are the record's to keep or not, whatever else it keeps; a
// record made from the inputs alone (as the window's run makes it) keeps them.
TEST(RunSnapshots, OnlyWhereTheRecordKeepsTheField) {
    thermoreg::RunInputs in;
    in.seconds = 3;
    // 3 s is 300 steps, with snapshots at 1, 100, 200 and 300, hence 4. A member left out of the
    // braces keeps its default, so the second case also shows that the field is kept by default.
    struct Case {
        std::shared_ptr<thermoreg::RunRecord> record;
        int count;
    } cases[] = {
        {std::make_shared<thermoreg::RunRecord>(in), 4},
        {std::make_shared<thermoreg::RunRecord>(in, thermoreg::RecordKeeps{.everyStep = false}), 4},
        {std::make_shared<thermoreg::RunRecord>(in, thermoreg::RecordKeeps{.field = false}), 0},
        {std::make_shared<thermoreg::RunRecord>(in, thermoreg::RecordKeeps{.everyStep = false, .field = false}), 0},
    };
    for (const Case& c : cases) {
        CollectingView view;
        thermoreg::SimulationRun run(view, ".");
        ASSERT_TRUE(run.Run(c.record));
        const FieldSnapshots& field = c.record->Snapshots();
        EXPECT_EQ(field.Count(), c.count);
        EXPECT_EQ(field.Capacity(), c.count);
        EXPECT_EQ(field.Bytes(), std::size_t(c.count) * kCells * sizeof(double));
        if (c.count > 0) {
            EXPECT_EQ(field.Step(c.count - 1), 300);
        }
    }
    CollectingView view;
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run(in));
    EXPECT_EQ(run.Record()->Snapshots().Count(), 4);
}

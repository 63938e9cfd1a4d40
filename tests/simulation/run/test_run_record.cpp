/*
 * Checks what a run leaves in its record: the time and sensor values of each step, named columns,
 * and whether the run completed or was stopped. A record is sized from its inputs, filled step by
 * step, and shows readers only the steps published so far; once finished it cannot serve another
 * run. Tests that need a stop derive a view that calls RequestStop from AdvanceProgress, inside
 * the run itself. There are 100 steps per second of model time, and step n is stored at index n -
 * 1.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "collecting_view.h"
#include "numeric_print.h"
#include "run/run_record.h"
#include "run/simulation_run.h"

using thermoreg::RunInputs;
using thermoreg::RunRecord;
using thermoreg::SensorPosition;
using thermoreg::SimulationRun;

namespace {

// Sets only the length and the extra sensors; the input temperature and the first sensor keep the
// defaults of RunInputs.
RunInputs Inputs(int seconds, std::vector<SensorPosition> more = {}) {
    RunInputs in;
    in.seconds = seconds;
    in.moreSensors = std::move(more);
    return in;
}

}  // namespace

TEST(RunRecord, HoldsTheInputsTimesAndTheSensorOfEveryStep) {
    CollectingView view;
    view.time = "3", view.x = "2", view.r = "6", view.f = "7", view.temperature = "-40";
    SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    const auto& record = run.Record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Inputs().inputTemperature, -40);
    EXPECT_EQ(record->Inputs().sensor, (SensorPosition{2, 6, 7}));
    EXPECT_EQ(record->Inputs().seconds, 3);
    EXPECT_TRUE(record->Finished());
    EXPECT_TRUE(record->Completed());
    ASSERT_EQ(record->Steps(), 300);
    ASSERT_EQ(record->Times().size(), 300u);
    ASSERT_EQ(record->Values().size(), 300u);
    for (int i = 0; i < 300; ++i) {
        // Index i holds step i + 1, so the first time is StepTime(1), not StepTime(0).
        ASSERT_TRUE(SameBits(record->Times()[i], thermoreg::StepTime(i + 1))) << i;
        ASSERT_TRUE(SameBits(record->Values()[i], view.values[i])) << i;
    }
    EXPECT_EQ(thermoreg::TemperatureText(record->Values().back()), view.result);
}

// One run reading several cells gives each cell exactly what a run with that
// cell alone gives.
TEST(RunRecord, SeveralSensorsEachAsAloneInOneRun) {
    // Seven extra positions and the first sensor make 8, the most a run accepts.
    const std::vector<SensorPosition> more = {{2, 5, 5}, {4, 11, 3}, {6, 15, 8}, {5, 5, 5}, {1, 1, 1}, {3, 2, 9}, {11, 7, 4}};
    CollectingView view;
    SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run(Inputs(5, more)));
    const auto record = run.Record();
    ASSERT_EQ(record->SensorCount(), 8);
    for (int s = 0; s < 8; ++s) {
        RunInputs alone = Inputs(5);
        // The lone run gets cell s as its first sensor, so its Values() without an index must
        // equal column s of the shared run.
        alone.sensor = record->Inputs().Sensor(s);
        CollectingView aloneView;
        SimulationRun aloneRun(aloneView, ".");
        ASSERT_TRUE(aloneRun.Run(alone));
        const auto a = aloneRun.Record()->Values(), b = record->Values(s);
        // The sizes are compared first because the loop indexes b by the size of a.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], b[i])) << "sensor " << s << " step " << i;
    }
    // The view still sees the first sensor only.
    for (std::size_t i = 0; i < view.values.size(); ++i) ASSERT_TRUE(SameBits(view.values[i], record->Values(0)[i]));
}

TEST(RunRecord, StoppedRunKeepsWhatItTook) {
    struct Stopping : CollectingView {
        SimulationRun* run = nullptr;
        void AdvanceProgress(int amount) override {
            CollectingView::AdvanceProgress(amount);
            if (position == 77) run->RequestStop();
        }
    } view;
    SimulationRun run(view, ".");
    view.run = &run;
    auto record = std::make_shared<RunRecord>(Inputs(2));
    EXPECT_FALSE(run.Run(record));
    // Finished tells that the run has ended, Completed that it reached its last step; a stop gives
    // the first without the second.
    EXPECT_TRUE(record->Finished());
    EXPECT_FALSE(record->Completed());
    EXPECT_EQ(record->Steps(), 77);
    EXPECT_EQ(record->Capacity(), 200);
    EXPECT_EQ(record->Values().size(), 77u);
}

// The columns never move and a reader on another thread sees only steps
// that are written in full.
TEST(RunRecord, ReaderOnAnotherThreadSeesWholeSteps) {
    CollectingView view;
    SimulationRun run(view, ".");
    auto record = std::make_shared<RunRecord>(Inputs(20, {{2, 5, 5}}));
    // An empty range still points at the start of its column, so these addresses, taken before the
    // first step, can be compared with those after the run to show that no column was moved.
    const double* times = record->Times(0).data();
    const double* values = record->Values(1, 0).data();
    std::shared_ptr<const RunRecord> reader = record;
    std::thread worker([&run, record] { run.Run(record); });
    int seen = 0, reads = 0;
    bool wrong = false;
    // Finished is read before Steps: once it is true, the step count read after it is final. The
    // other way round, steps published between the two reads could be missed.
    while (!reader->Finished() || seen < reader->Steps()) {
        // One count serves both columns, so times and values are read up to the same step even if
        // the worker publishes more meanwhile.
        const int n = reader->Steps();
        const auto t = reader->Times(n);
        const auto v = reader->Values(1, n);
        // A mismatch only sets a flag. An ASSERT here would return with the worker still joinable,
        // and destroying such a std::thread ends the program. The values are only checked for
        // never falling, which depends on the default input temperature.
        for (int i = seen; i < n && !wrong; ++i)
            wrong = !SameBits(t[std::size_t(i)], thermoreg::StepTime(i + 1)) || (i > 0 && v[std::size_t(i)] < v[std::size_t(i) - 1]);
        seen = n;
        ++reads;
    }
    worker.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(seen, 2000);
    EXPECT_EQ(record->Times().data(), times);
    EXPECT_EQ(record->Values(1).data(), values);
    EXPECT_GT(reads, 0);
}

// A record that keeps neither every step nor the field still gives the last
// published step bit for bit as a full record has it, after every step and
// after a stop, and holds no columns or snapshots.
TEST(RunRecord, WithoutEveryStepKeepsTheLastOne) {
    // This run goes to its end and is the reference; the second one, with the same inputs, stops
    // at step 151 and is compared with the first 151 steps.
    const RunInputs in = Inputs(3, {{2, 5, 5}, {11, 15, 10}});
    CollectingView fullView;
    SimulationRun fullRun(fullView, ".");
    ASSERT_TRUE(fullRun.Run(in));
    const RunRecord& full = *fullRun.Record();

    struct Watching : CollectingView {
        SimulationRun* run = nullptr;
        const RunRecord* record = nullptr;
        std::vector<std::vector<double>> seen;  // time, then each sensor, per step
        void AdvanceProgress(int amount) override {
            CollectingView::AdvanceProgress(amount);
            // The values are collected during the run because the record keeps nothing but the
            // last step. The run has to publish a step before it reports progress, or the first
            // call would find no step and throw.
            seen.push_back({record->LastTime(), record->LastValue(0), record->LastValue(1), record->LastValue(2)});
            if (position == 151) run->RequestStop();
        }
    } view;
    SimulationRun run(view, ".");
    auto record = std::make_shared<RunRecord>(in, thermoreg::RecordKeeps{.everyStep = false, .field = false});
    view.run = &run, view.record = record.get();
    EXPECT_THROW(record->LastValue(), std::out_of_range);
    // A column can be declared even where steps are not stored: it gets an index, but stays empty
    // after the run.
    const std::size_t u = record->AddColumn("u");
    EXPECT_FALSE(run.Run(record));

    EXPECT_EQ(record->Steps(), 151);
    EXPECT_EQ(record->Capacity(), 300);
    EXPECT_TRUE(record->Finished());
    EXPECT_FALSE(record->Completed());
    EXPECT_TRUE(record->Times().empty());
    EXPECT_TRUE(record->Values(2).empty());
    EXPECT_TRUE(record->Column(u).empty());
    EXPECT_EQ(record->Snapshots().Capacity(), 0);
    EXPECT_EQ(record->Snapshots().Count(), 0);
    ASSERT_EQ(view.seen.size(), 151u);
    for (std::size_t i = 0; i < view.seen.size(); ++i) {
        ASSERT_TRUE(SameBits(view.seen[i][0], full.Times()[i])) << i;
        // Slot 0 of each entry is the time, so sensor s is in slot s + 1.
        for (int s = 0; s < 3; ++s) ASSERT_TRUE(SameBits(view.seen[i][std::size_t(s) + 1], full.Values(s)[i])) << s << " " << i;
    }
    EXPECT_TRUE(SameBits(record->LastValue(2), full.Values(2)[150]));
    EXPECT_TRUE(SameBits(record->LastTime(), full.Times()[150]));
    // Two extra sensors give the indices 0 to 2, so 3 is the first one refused.
    EXPECT_THROW(record->LastValue(3), std::out_of_range);
    EXPECT_THROW(record->SetValue(0, 300, 0), std::out_of_range);  // the run's end is still checked
}

TEST(RunRecord, NamedColumnsAndBounds) {
    RunRecord record(Inputs(1));
    const std::size_t u = record.AddColumn("u");
    const std::size_t face = record.AddColumn("face");
    EXPECT_EQ(record.ColumnCount(), 2u);
    EXPECT_EQ(record.FindColumn("face"), face);
    EXPECT_EQ(record.FindColumn("r"), std::nullopt);
    EXPECT_EQ(record.ColumnName(u), "u");
    record.SetColumn(u, 0, 1.5);
    // Two steps are written, but Publish(1) shows only the first, so 2.5 stays hidden from
    // readers.
    record.SetColumn(u, 1, 2.5);
    EXPECT_TRUE(record.Column(u).empty());  // nothing published yet
    record.Publish(1);
    ASSERT_EQ(record.Column(u).size(), 1u);
    EXPECT_EQ(record.Column(u)[0], 1.5);
    EXPECT_EQ(record.Column(u, 50).size(), 1u);  // never past what is published
    // One second is 100 steps, so SetValue takes the indices 0 to 99. Publish takes a count
    // instead, for which 101 is the first value too large.
    EXPECT_THROW(record.SetValue(0, 100, 0), std::out_of_range);
    EXPECT_THROW(record.SetValue(0, -1, 0), std::out_of_range);
    EXPECT_THROW(record.Publish(101), std::out_of_range);
    EXPECT_THROW(record.Publish(0), std::out_of_range);  // steps only grow
    EXPECT_FALSE(record.Finished());
    record.Finish(true);  // 1 of 100 steps: not complete whatever the caller says
    EXPECT_TRUE(record.Finished());
    EXPECT_FALSE(record.Completed());
}

TEST(RunRecord, RunRefusesAUsedRecordAndUncheckedInputs) {
    CollectingView view;
    SimulationRun run(view, ".");
    auto record = std::make_shared<RunRecord>(Inputs(1));
    ASSERT_TRUE(run.Run(record));
    // All 100 steps of this record are published and the published count can only grow, so a
    // second run could not start over in it.
    EXPECT_THROW(run.Run(record), std::invalid_argument);
    EXPECT_THROW(run.Run(std::shared_ptr<RunRecord>()), std::invalid_argument);

    // Each case breaks one limit: zero seconds, an X of 12 in the second extra sensor, and 8
    // extras, which make 9 with the first sensor. Messages are compared in full, so a change of
    // wording has to be made here too.
    struct {
        RunInputs in;
        const char* message;
    } bad[] = {
        {Inputs(0), "Время расчета должно быть в пределах от 1 до 10000 сек"},
        {Inputs(1, {{5, 5, 5}, {12, 5, 5}}), "Координата X должна быть в пределах от 1 до 11"},
        {Inputs(1, std::vector<SensorPosition>(8)), "Датчиков может быть не больше 8"},
    };
    for (const auto& c : bad) {
        CollectingView untouched;
        SimulationRun refused(untouched, ".");
        try {
            refused.Run(c.in);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const thermoreg::ERangeError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The inputs are refused before the run touches the view, so it must have recorded no
        // event.
        EXPECT_TRUE(untouched.events.empty());
    }
}

// A stop request ends one run, not every later one on the same object.
TEST(RunRecord, StopEndsOneRunOnly) {
    struct Stopping : CollectingView {
        SimulationRun* run = nullptr;
        // No position equals -1, so with this value the view lets the run go to its end.
        int stopAt = -1;
        void AdvanceProgress(int amount) override {
            CollectingView::AdvanceProgress(amount);
            if (position == stopAt) run->RequestStop();
        }
    } view;
    view.time = "1";
    SimulationRun run(view, ".");
    view.run = &run;
    view.stopAt = 10;
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(view.lines.size(), 10u);
    view.stopAt = -1;
    EXPECT_TRUE(run.Run());
    // The count is 100 and not 110 because the view's lines start afresh with each run.
    EXPECT_EQ(view.lines.size(), 100u);
    EXPECT_TRUE(run.Record()->Completed());

    // Made between runs, it stops the next one before its first step, once.
    run.RequestStop();
    EXPECT_FALSE(run.Run());
    // Even a run that takes no step clears the lines; otherwise the 100 of the run before would
    // still be there.
    EXPECT_EQ(view.lines.size(), 0u);
    EXPECT_EQ(run.Record()->Steps(), 0);
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(view.lines.size(), 100u);
}

// A record kept without its field holds the same steps, columns and end in
// storage of its own, and no snapshot; a stopped run stays stopped.
TEST(RunRecord, WithoutFieldKeepsEverythingButTheField) {
    for (const bool stop : {false, true}) {
        struct Stopping : CollectingView {
            SimulationRun* run = nullptr;
            // This member hides the loop variable of the same name, which a local class cannot
            // use, so the value is copied in before the run.
            bool stop = false;
            void AdvanceProgress(int amount) override {
                CollectingView::AdvanceProgress(amount);
                if (stop && position == 120) run->RequestStop();
            }
        } view;
        view.stop = stop;
        SimulationRun run(view, ".");
        view.run = &run;
        auto record = std::make_shared<RunRecord>(Inputs(3, {{2, 5, 5}}));
        const std::size_t u = record->AddColumn("u");
        EXPECT_THROW((void)record->WithoutField(), std::logic_error);  // not finished yet
        EXPECT_EQ(run.Run(record), !stop);
        // The copy's lack of snapshots proves something only if the original has them; a stop at
        // 120 still leaves those of steps 1 and 100.
        ASSERT_GT(record->Snapshots().Count(), 0);

        const auto copy = record->WithoutField();
        EXPECT_EQ(copy->Steps(), stop ? 120 : 300);
        EXPECT_EQ(copy->Steps(), record->Steps());
        EXPECT_TRUE(copy->Finished());
        EXPECT_EQ(copy->Completed(), !stop);
        EXPECT_EQ(copy->Inputs().moreSensors, record->Inputs().moreSensors);
        EXPECT_EQ(copy->Snapshots().Capacity(), 0);
        EXPECT_EQ(copy->Snapshots().Bytes(), 0u);
        ASSERT_EQ(copy->ColumnCount(), 1u);
        // Column indices carry over, so u, obtained from the original, is valid for the copy.
        EXPECT_EQ(copy->ColumnName(u), "u");
        EXPECT_EQ(copy->Times().data(), record->Times().data());  // the one table of times
        for (int s = 0; s < 2; ++s) {
            EXPECT_NE(copy->Values(s).data(), record->Values(s).data());
            ASSERT_EQ(copy->Values(s).size(), record->Values(s).size());
            for (std::size_t i = 0; i < record->Values(s).size(); ++i)
                ASSERT_TRUE(SameBits(copy->Values(s)[i], record->Values(s)[i])) << s << " " << i;
        }
        // The last time must follow the copied step count: StepTime(120) after the stop,
        // StepTime(300) after a full run.
        EXPECT_TRUE(SameBits(copy->LastTime(), thermoreg::StepTime(copy->Steps())));
    }
}

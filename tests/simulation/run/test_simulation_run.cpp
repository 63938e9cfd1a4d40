/*
 * Drives the simulation through a view that records what it is told, then holds the recorded
 * lines, times and values against a model stepped alongside, against exact texts or against
 * another run. Inputs travel as texts: the view holds them, the run parses and checks them, steps
 * the model 100 times per simulated second and reports back to the view. The default 500 seconds
 * therefore give 50000 lines. Further tests cover refused input, a run without a window, the error
 * box text and a stop from another thread. A view has to exist before the run built on it and stay
 * alive while that run works.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <thread>

#include "collecting_view.h"
#include "run/headless_run.h"
#include "numeric_print.h"
#include "reference_model.h"
#include "run/simulation_run.h"

using thermoreg::SimulationRun;

namespace {

// The assertion needs a void function and returns from this helper alone. After a failed run the
// calling test goes on, with a failure already recorded and whatever the view had collected.
void RunWith(CollectingView& view, const std::string& separator = ".") {
    SimulationRun run(view, separator);
    ASSERT_TRUE(run.Run());
}

// Every line of a run against a model stepped alongside and the plain
// transliteration of the text form. The model's every cell is held against
// the transliteration of the model over whole runs for these inputs
// (test_time_step.cpp), so this reads the same bits at a fraction of its cost.
void ExpectEveryLineAsTheModelDefines(const CollectingView& view, std::int32_t input, int x, int r, int f,
                                      char separator) {
    // One model is stepped through the whole loop, so the cost is 50000 steps; restarting it for
    // every line would repeat all earlier steps.
    auto model = std::make_unique<thermoreg::ThermalModel>();
    ASSERT_EQ(view.lines.size(), 50000u);
    for (int n = 1; n <= 50000; ++n) {
        model->TimeStep(input);
        // The view's coordinates count from 1 and the model's cells from 0: sensor 5, 5, 5 is
        // Cell(4, 4, 4). Reading after TimeStep makes line n the state after n steps, so the state
        // before the first step never appears in the list.
        const double v = model->Cell(x - 1, r - 1, f - 1);
        // A fatal assertion ends the loop at the first difference. Later steps build on earlier
        // ones, so one deviation could otherwise report itself tens of thousands of times.
        ASSERT_TRUE(SameBits(view.values[n - 1], v)) << "step " << n << ": " << Bits(view.values[n - 1]) << " vs " << Bits(v);
        ASSERT_EQ(view.lines[n - 1], reference::Text(v, separator)) << "step " << n << ": " << Bits(v);
    }
}

}  // namespace

TEST(DefaultRun, ListChartProgressAndResult) {
    CollectingView view;
    RunWith(view);

    // The comparison covers the whole event list, so it fixes the order as well: outputs are
    // cleared and progress is set up before anything is calculated, and the final result comes
    // last. An event recorded for every step would also make it fail.
    const std::vector<std::string> start = {"clear series", "clear lines", "result ''", "max 50000", "position 0",
                                            "result '119.639900960597'"};
    EXPECT_EQ(view.events, start);
    ASSERT_EQ(view.lines.size(), 50000u);
    ASSERT_EQ(view.times.size(), 50000u);
    // A change moves one plane in x per step. The input face holds the input at step 1, plane 2
    // first differs from zero at step 2, and the sensor at x = 5 therefore shows four zeros before
    // its first value.
    const char* first[] = {"0", "0", "0", "0", "2.498396672E-9", "1.24544074740531E-8", "3.72508832989794E-8",
                           "8.66575062047268E-8"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(view.lines[i], first[i]) << "line " << i + 1;
    EXPECT_EQ(view.lines.back(), "119.639900960597");
    EXPECT_EQ(view.result, view.lines.back());
    EXPECT_EQ(view.times.front(), 0.01);
    EXPECT_EQ(view.values.front(), 0.0);
    EXPECT_EQ(view.times.back(), 500.0);
    EXPECT_EQ(view.position, 50000);
    // The literals above pin down both ends of the run; this call covers every step between them.
    ExpectEveryLineAsTheModelDefines(view, 200, 5, 5, 5, '.');
}

TEST(DefaultRun, TimesAreTheDoublesNearestToHundredths) {
    // A million steps is the longest run the input check accepts, 10000 seconds of 100 steps. The
    // reference is built from decimal text: n = 7 gives "0.07" and n = 12345 gives "123.45", which
    // from_chars turns into the nearest double. Adding 0.01 repeatedly would gather rounding
    // errors and fail here.
    for (int n = 1; n <= 1000000; ++n) {
        char text[16];
        const int len = std::snprintf(text, sizeof text, "%d.%02d", n / 100, n % 100);
        double nearest = 0;
        std::from_chars(text, text + len, nearest);
        ASSERT_TRUE(SameBits(thermoreg::StepTime(n), nearest)) << "n = " << n;
    }
}

struct SensorCase {
    const char* name;
    std::string temperature, x, r, f;
    char separator;
};

void PrintTo(const SensorCase& c, std::ostream* os) { *os << c.name; }

class WholeRun : public ::testing::TestWithParam<SensorCase> {};

TEST_P(WholeRun, EveryLineAsTheModelDefines) {
    const SensorCase& c = GetParam();
    CollectingView view;
    // Time is left at the view's default, which the shared check relies on when it demands exactly
    // 50000 lines.
    view.temperature = c.temperature, view.x = c.x, view.r = c.r, view.f = c.f;
    RunWith(view, std::string(1, c.separator));
    // The expected model gets its inputs parsed here, separately from the run, so a coordinate
    // swapped or misread inside the run shows up as a different cell.
    ExpectEveryLineAsTheModelDefines(view, thermoreg::StrToInt(c.temperature), std::stoi(c.x), std::stoi(c.r),
                                     std::stoi(c.f), c.separator);
    EXPECT_EQ(view.result, view.lines.back());
}

// The last argument turns the name field into the test's name. Names must be unique within the
// suite and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sensors, WholeRun,
                         ::testing::Values(SensorCase{"x2_r5_f5", "200", "2", "5", "5", '.'},
                                           SensorCase{"interface_row", "200", "4", "11", "3", '.'},
                                           SensorCase{"last_row", "200", "6", "15", "8", '.'},
                                           SensorCase{"negative_input_comma", "-50", "3", "2", "9", ','},
                                           SensorCase{"odd_input", "37", "10", "14", "2", '.'}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SensorCells, NearFaceEdgesAndFarFace) {
    // The first case follows the plane next to the input face. Its numbers can be redone by hand:
    // 200 * 0.00188 = 0.376, then 0.376 + 0.00188 * (200 - 2 * 0.376) = 0.75058624. The other
    // sensors lie at x = 11, r = 1, f = 1 and f = 10, where the value stays zero for the whole
    // run.
    struct {
        const char *x, *r, *f;
        std::vector<std::string> firstLines;  // empty: every line "0"
    } cases[] = {
        {"2", "5", "5", {"0", "0.376", "0.75058624", "1.123765364672"}},
        {"11", "7", "4", {}},
        {"5", "1", "5", {}},
        {"5", "5", "1", {}},
        {"5", "5", "10", {}},
    };
    for (const auto& c : cases) {
        CollectingView view;
        view.x = c.x, view.r = c.r, view.f = c.f;
        RunWith(view);
        SCOPED_TRACE(std::string(c.x) + " " + c.r + " " + c.f);
        if (c.firstLines.empty()) {
            for (const auto& line : view.lines) ASSERT_EQ(line, "0");
            EXPECT_EQ(view.result, "0");
        } else {
            for (std::size_t i = 0; i < c.firstLines.size(); ++i) EXPECT_EQ(view.lines[i], c.firstLines[i]);
        }
    }
}

TEST(SensorCells, InputFaceReadsTheInputFromTheFirstStep) {
    CollectingView view;
    // With x = 1 the sensor sits on the face that carries the input, so there is no leading zero,
    // unlike x = 2, whose first line is "0".
    view.x = "1", view.temperature = "-50";
    RunWith(view);
    for (const auto& line : view.lines) ASSERT_EQ(line, "-50");
}

TEST(Runs, SecondRunClearsAndRepeatsTheFirst) {
    CollectingView view;
    view.time = "3";
    SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    // Copies are needed because the second run clears the view and fills it again. Had it
    // appended, there would be 600 lines; had it continued from the old model state, the values
    // would differ from step 1.
    const auto lines = view.lines;
    const auto values = view.values;
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(view.maximum, 300);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(view.lines, lines);
    EXPECT_EQ(view.values, values);
    EXPECT_EQ(view.position, 300);
}

TEST(Runs, HexAndSignedTextsRunTheSameModel) {
    CollectingView a, b;
    a.time = b.time = "2";
    // A leading blank, a plus sign, a leading zero and the hex prefixes $ and x are all accepted.
    // $C8 is 12 * 16 + 8 = 200, so these texts spell the defaults that the other view keeps.
    b.temperature = " +$C8", b.x = "05", b.r = "x5", b.f = "+5";
    RunWith(a);
    RunWith(b);
    EXPECT_EQ(a.lines, b.lines);
}

// The headless run is the window's run into a record nobody watches: the same
// values, the record it was asked for, finished; the view sees the progress.
TEST(Runs, HeadlessRunGivesTheWindowsValuesInTheRecordAskedFor) {
    CollectingView window;
    window.x = "2", window.r = "7", window.time = "3";
    RunWith(window);
    // The inputs are read from the same view the window run used, so both runs start from
    // identical parsed values.
    const thermoreg::RunInputs inputs = thermoreg::ReadRunInputs(window);

    CollectingView watcher;
    const auto rec = thermoreg::RunHeadless(inputs, thermoreg::RecordKeeps{.field = false}, watcher);
    ASSERT_TRUE(rec->Finished());
    EXPECT_TRUE(rec->Completed());
    EXPECT_EQ(rec->Inputs().sensor, inputs.sensor);
    // Dropping the field leaves no room for snapshots at all, yet the sensor's values are still
    // recorded in full.
    EXPECT_EQ(rec->Snapshots().Capacity(), 0);
    const auto values = rec->Values();
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), window.values);
    EXPECT_EQ(watcher.values, window.values);
    EXPECT_EQ(watcher.position, 300);

    // Without a second argument the field is kept, with room for the number scheduled for 300
    // steps, which is 3 seconds.
    EXPECT_EQ(thermoreg::RunHeadless(inputs)->Snapshots().Capacity(), thermoreg::FieldSnapshots::ScheduledCount(300));
    thermoreg::RunInputs refused = inputs;
    // Inputs changed after parsing have bypassed the text checks, so the headless run has to check
    // the range itself.
    refused.seconds = 0;
    EXPECT_THROW(thermoreg::RunHeadless(refused), thermoreg::ERangeError);
}

struct RefusedCase {
    const char* name;
    std::string temperature, x, r, f, time;
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedInput : public ::testing::TestWithParam<RefusedCase> {};

// A refused input throws before the view is touched: the previous run's
// outputs stay as they are.
TEST_P(RefusedInput, ChangesNothing) {
    const RefusedCase& c = GetParam();
    CollectingView view;
    view.temperature = c.temperature, view.x = c.x, view.r = c.r, view.f = c.f, view.time = c.time;
    SimulationRun run(view, ".");
    // EXPECT_THROW could not compare the message, hence the explicit try. Parse errors and range
    // errors are both caught as EInputError; an exception of another type escapes and fails the
    // test.
    try {
        run.Run();
        FAIL() << "accepted";
    } catch (const thermoreg::EInputError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(view.lines.empty());
    EXPECT_TRUE(view.times.empty());
}

// These are compared byte for byte with what the run throws, so the wording and the file's UTF-8
// encoding both matter.
const std::string kX = "Координата X должна быть в пределах от 1 до 11";
const std::string kR = "Координата R должна быть в пределах от 1 до 15";
const std::string kF = "Координата F должна быть в пределах от 1 до 10";
const std::string kTime = "Время расчета должно быть в пределах от 1 до 10000 сек";

// Cases with two bad fields fix the order of checks, since the first problem found decides the
// message: temperature, then R, X, F and finally time. With x "99" and r "0" the message is about
// R. "$B" is a valid hex 11 and so fails on range, not as text. A trailing blank is refused
// although a leading one is accepted.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInput,
    ::testing::Values(
        RefusedCase{"temperature_letters", "abc", "5", "5", "5", "500", "'abc' is not a valid integer value"},
        RefusedCase{"temperature_trailing_blank", "200 ", "5", "5", "5", "500", "'200 ' is not a valid integer value"},
        RefusedCase{"temperature_before_coordinates", "2e2", "", "", "", "", "'2e2' is not a valid integer value"},
        RefusedCase{"empty_x", "200", "", "5", "5", "500", "'' is not a valid integer value"},
        RefusedCase{"r_before_x", "200", "q", "w", "5", "500", "'w' is not a valid integer value"},
        RefusedCase{"x_before_f", "200", "q", "5", "e", "500", "'q' is not a valid integer value"},
        RefusedCase{"x_12", "200", "12", "5", "5", "500", kX},
        RefusedCase{"x_0", "200", "0", "5", "5", "500", kX},
        RefusedCase{"x_negative", "200", "-1", "5", "5", "500", kX},
        RefusedCase{"r_16", "200", "5", "16", "5", "500", kR},
        RefusedCase{"r_checked_before_x", "200", "99", "0", "5", "500", kR},
        RefusedCase{"f_11", "200", "5", "5", "11", "500", kF},
        RefusedCase{"f_int_min", "200", "5", "5", "-2147483648", "500", kF},
        RefusedCase{"coordinates_before_time", "200", "5", "5", "$B", "0", kF},
        RefusedCase{"time_0", "200", "5", "5", "5", "0", kTime},
        RefusedCase{"time_10001", "200", "5", "5", "5", "10001", kTime},
        RefusedCase{"time_negative", "200", "5", "5", "5", "-500", kTime},
        RefusedCase{"time_letters", "200", "5", "5", "5", "10000 сек", "'10000 сек' is not a valid integer value"},
        RefusedCase{"time_empty", "200", "5", "5", "5", "", "'' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Inputs, TimeBoundsAndCoordinateBoundsAccepted) {
    CollectingView view;
    view.x = "11", view.r = "15", view.f = "10", view.time = "10000";
    const auto in = thermoreg::ReadRunInputs(view);
    // The upper bounds are inclusive: 10000 seconds give 10000 * 100 steps. The parsed sensor
    // still counts from 1; the shift to cell indices happens later.
    EXPECT_EQ(in.Steps(), 1000000);
    EXPECT_EQ(in.sensor.x, 11);
    view.x = "1", view.r = "1", view.f = "1", view.time = "1";
    EXPECT_EQ(thermoreg::ReadRunInputs(view).Steps(), 100);
}

// The slash also receives a period, so the rule reaches beyond letters and digits. A closing
// period or comma is left alone, and an empty message stays empty.
TEST(ErrorBox, AddsAPeriodAfterALetterOrDigit) {
    struct {
        const char *message, *shown;
    } cases[] = {
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"Координата X должна быть в пределах от 1 до 11", "Координата X должна быть в пределах от 1 до 11."},
        {"ends in a period.", "ends in a period."},
        {"ends in a comma,", "ends in a comma,"},
        {"ends in a slash/", "ends in a slash/."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(thermoreg::ErrorBoxText(c.message), c.shown);
}

TEST(Stop, FromAnotherThreadEndsTheRunWithoutAResult) {
    // The view needs a pointer to the run and the run needs the view, so the pointer starts null
    // and is set once both exist, before Run is called.
    struct Slow : CollectingView {
        SimulationRun* run = nullptr;
        void AdvanceProgress(int amount) override {
            CollectingView::AdvanceProgress(amount);
            // Joining inside the callback guarantees that the request is in place before the run
            // continues, which makes the count of 1234 exact and not a matter of thread timing.
            // The base call comes first because it updates position.
            if (position == 1234) std::thread([r = run] { r->RequestStop(); }).join();
        }
    } view;
    SimulationRun run(view, ".");
    view.run = &run;
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(view.lines.size(), 1234u);
    // The run cleared the result at its start, and a stopped run must not write one, so the text
    // is still empty.
    EXPECT_EQ(view.result, "");
}

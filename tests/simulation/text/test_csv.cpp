/*
 * Checks the CSV text of one or several curves by parsing it back and comparing doubles by their
 * bits, and by exact expected strings for the small cases. One helper reads a number and its
 * delimiter while moving a shared position forward, so the checks walk the text once from header
 * to end. Curves come from real simulation runs, from generated samples and from short literals.
 * Writing in pieces, a failing sink and the command-line runner's output are held to the same
 * text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "collecting_view.h"
#include "run_binary.h"
#include "text/csv.h"
#include "run/simulation_run.h"

namespace {

using thermoreg::CsvText;

// Reads the number at the given position, demands the delimiter right behind it and leaves the
// position after that delimiter. In "0.01,1" with at = 0, parsing stops at index 4, the comma is
// checked and at becomes 5. The checks are non-fatal because a function that returns a value
// cannot use ASSERT.
double ParseNumber(std::string_view text, std::size_t& at, char end) {
    double value = -1;
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    EXPECT_EQ(ec, std::errc()) << "at " << at;
    at = std::size_t(ptr - text.data());
    EXPECT_LT(at, text.size());
    EXPECT_EQ(text[at], end) << "at " << at;
    ++at;
    return value;
}

void ExpectRoundTrip(const std::vector<double>& t, const std::vector<double>& y) {
    const std::string csv = CsvText(t, y);
    ASSERT_EQ(csv.substr(0, 4), "t,T\n");
    // Reading starts behind the four header characters.
    std::size_t at = 4, mismatches = 0;
    for (std::size_t i = 0; i < t.size() && at < csv.size(); ++i) {
        const double pt = ParseNumber(csv, at, ',');
        const double py = ParseNumber(csv, at, '\n');
        // Comparing bits also tells -0.0 from 0.0, which == would treat as equal.
        if (std::bit_cast<std::uint64_t>(pt) != std::bit_cast<std::uint64_t>(t[i]) ||
            std::bit_cast<std::uint64_t>(py) != std::bit_cast<std::uint64_t>(y[i])) {
            // Only the first four differences are printed, while the counter goes on, so a wrong
            // format does not flood the log with 50000 entries.
            if (++mismatches < 5) ADD_FAILURE() << "sample " << i + 1 << ": " << t[i] << "," << y[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Ending exactly at the size rules out trailing text; the line count below allows one line per
    // sample plus the header.
    EXPECT_EQ(at, csv.size());
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), std::ptrdiff_t(t.size() + 1));
}

// Every sample of real runs reads back bit for bit: rising, negative and tiny values.
TEST(Csv, RoundTripsEverySampleOfARun) {
    for (const char* input : {"200", "-50", "2147483647"}) {
        SCOPED_TRACE(input);
        CollectingView view;
        view.temperature = input;
        thermoreg::SimulationRun run(view, ".");
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(view.times.size(), 50000u);
        ExpectRoundTrip(view.times, view.values);
    }
}

TEST(Csv, ShortestFormWithAPointWhateverTheLocale) {
    const std::vector<double> t{0.01, 0.35, 500};
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, and it takes 17 digits to read back as
    // the same value. Whole numbers such as 500 get no point.
    const std::vector<double> y{0, -2.498396672e-09, 0.1 + 0.2};
    EXPECT_EQ(CsvText(t, y), "t,T\n0.01,0\n0.35,-2.498396672e-09\n500,0.30000000000000004\n");
    EXPECT_EQ(CsvText({}, {}), "t,T\n");
    // The widest doubles fit a line.
    char line[thermoreg::kCsvLineMax];
    // This value takes 24 characters: a sign, 17 digits, a point and "e-308". Two of them with a
    // comma and a newline make 50.
    const double widest = -2.2250738585072014e-308;
    EXPECT_EQ(thermoreg::FormatCsvLine(widest, widest, line), 2 * 24 + 2u);
}

TEST(Csv, WriterStopsWhenTheSinkFails) {
    // Every sample prints as "1.25,-3.5" and a newline, 10 bytes, so the text is about a million
    // bytes, enough to need several pieces.
    std::vector<double> t(100000, 1.25), y(100000, -3.5);
    int calls = 0;
    std::string all;
    EXPECT_TRUE(thermoreg::WriteCsv(t, y, [&](std::string_view piece) {
        ++calls, all += piece;
        return true;
    }));
    EXPECT_GT(calls, 1);  // written in pieces, not built whole
    EXPECT_EQ(all, CsvText(t, y));
    calls = 0;
    // The sink accepts the first piece and refuses the second. A count of exactly 2 shows that the
    // writer returned at once and did not offer a third.
    EXPECT_FALSE(thermoreg::WriteCsv(t, y, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// The runner's --csv is the same text, so its files read back as above,
// whatever the locale; a sensor with R and F apart shows their order.
TEST(Csv, RunnerWritesTheSameText) {
    CollectingView view;
    view.time = "20", view.x = "2", view.r = "3", view.f = "4";
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    // The Russian locale writes a decimal comma, which would split a number into two columns if it
    // reached the output. The sensor arguments are in the order X, R, F, matching the view above.
    const auto r = RunBinary({"--csv", "--time", "20", "--sensor", "2", "3", "4"}, {"LC_ALL=ru_RU.UTF-8"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, CsvText(view.times, view.values));
}

// Several curves in one file: a shared t column, empty fields where a curve
// has no sample.
TEST(CsvSeveralCurves, SharedTimeColumnAndEmptyFields) {
    using thermoreg::CsvSeries;
    // The third time list shares only 0.02 with the first, so merging has to insert rows at 0.015
    // and 0.04 and put both values on the one row for 0.02.
    const std::vector<double> t3{0.01, 0.02, 0.03}, t1{0.01}, odd{0.015, 0.02, 0.04};
    const std::vector<double> a{1, 2, 3}, b{-0.5}, c{7, 8, 9};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is neither less than nor equal to anything, so a merge that looks for the smallest time
    // could wait on it forever. The expected text gives it a row of its own. The third value of a
    // has no time here and is dropped: a curve is as long as the shorter of its two lists.
    const std::vector<double> tNan{nan, 0.02};
    struct {
        const char* name;
        std::vector<CsvSeries> series;
        const char* text;
    } cases[] = {
        {"one curve as before", {{"T", t3, a}}, "t,T\n0.01,1\n0.02,2\n0.03,3\n"},
        {"shorter curve leaves empty fields", {{"A", t3, a}, {"B", t1, b}}, "t,A,B\n0.01,1,-0.5\n0.02,2,\n0.03,3,\n"},
        {"shorter curve first", {{"B", t1, b}, {"A", t3, a}}, "t,B,A\n0.01,-0.5,1\n0.02,,2\n0.03,,3\n"},
        {"other times merge in order",
         {{"A", t3, a}, {"C", odd, c}},
         "t,A,C\n0.01,1,\n0.015,,7\n0.02,2,8\n0.03,3,\n0.04,,9\n"},
        {"values shorter than times", {{"A", t3, b}}, "t,A\n0.01,-0.5\n"},
        {"empty curve", {{"A", t3, a}, {"E", {}, {}}}, "t,A,E\n0.01,1,\n0.02,2,\n0.03,3,\n"},
        {"names quoted where needed",
         {{"200 град., X=5 R=5 F=5, 500 с", t1, b}, {"say \"hi\"", t1, b}, {"T_5_5_5", t1, b}},
         "t,\"200 град., X=5 R=5 F=5, 500 с\",\"say \"\"hi\"\"\",T_5_5_5\n0.01,-0.5,-0.5,-0.5\n"},
        {"no curves", {}, "t\n"},
        {"a time that compares with nothing still ends", {{"N", tNan, a}}, "t,N\nnan,1\n0.02,2\n"},
    };
    for (const auto& k : cases) EXPECT_EQ(thermoreg::CsvText(k.series), k.text) << k.name;
}

// Curves of different lengths from real runs, in pieces: every field reads
// back to its curve's sample at that time, or is empty where it has none.
TEST(CsvSeveralCurves, EveryFieldIsTheCurvesSampleOrEmpty) {
    std::vector<std::vector<double>> times(3), values(3);
    const int steps[] = {3000, 100, 2000};
    for (int k = 0; k < 3; ++k)
        for (int n = 1; n <= steps[k]; ++n) {
            // The third curve takes steps 2, 4, up to 4000, so it outlasts the first, and on odd
            // steps its field is empty.
            times[k].push_back(thermoreg::StepTime(k == 2 ? 2 * n : n));  // the third every other step
            values[k].push_back(1.0 / (n + k) - 1e-300 * k);
        }
    const std::vector<thermoreg::CsvSeries> series = {
        {"a", times[0], values[0]}, {"b", times[1], values[1]}, {"c", times[2], values[2]}};
    std::string text;
    int pieces = 0;
    ASSERT_TRUE(thermoreg::WriteCsv(series, [&](std::string_view piece) { return ++pieces, text += piece, true; }));
    EXPECT_GT(pieces, 1);
    ASSERT_EQ(text.substr(0, 8), "t,a,b,c\n");
    // Each entry of next is the index of that curve's first sample not yet seen in the text.
    std::size_t at = 8, next[3] = {0, 0, 0}, rows = 0;
    while (at < text.size()) {
        const double t = ParseNumber(text, at, ',');
        for (int k = 0; k < 3; ++k) {
            const char end = k == 2 ? '\n' : ',';
            // Exact equality is right here: equal steps get their time from the same StepTime
            // call, and the printed time reads back to the same bits.
            const bool has = next[k] < times[k].size() && times[k][next[k]] == t;
            if (!has) {
                // An empty field means the delimiter stands where the number would begin. On the
                // row for 0.01 the third curve has no sample, so the newline directly follows the
                // second comma.
                ASSERT_EQ(text[at], end) << "row " << rows << " curve " << k;
                ++at;
                continue;
            }
            const double v = ParseNumber(text, at, end);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(values[k][next[k]]))
                << "row " << rows << " curve " << k;
            ++next[k];
        }
        ++rows;
    }
    EXPECT_EQ(rows, 3500u);  // steps 1 to 3000, then the third's even steps up to 4000
    // Every sample was met once; one that was skipped would have left its index behind.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(next[k], times[k].size());
}

TEST(CsvSeveralCurves, RowFormatForTheRunner) {
    char row[thermoreg::CsvRowMax(8)];
    const double widest = -2.2250738585072014e-308;
    // Nine numbers of 24 characters, eight commas and a newline come to 225, so the row limit is
    // exact and leaves no spare byte.
    const std::vector<double> eight(8, widest);
    EXPECT_EQ(thermoreg::FormatCsvRow(widest, eight, row), thermoreg::CsvRowMax(8));
    const std::vector<double> two{0.376, -0.0};
    // The formatter returns a length, which bounds the string. Negative zero keeps its sign in CSV
    // so that it reads back unchanged, whereas the temperature text prints plain "0".
    EXPECT_EQ(std::string(row, thermoreg::FormatCsvRow(0.02, two, row)), "0.02,0.376,-0\n");
    const std::string_view names[] = {"T_5_5_5", "T_2_5_5"};
    EXPECT_EQ(thermoreg::CsvHeader(names), "t,T_5_5_5,T_2_5_5\n");
}

}  // namespace

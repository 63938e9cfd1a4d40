/*
 * Checks that CSV text carries a run's samples without loss and does not depend on the locale.
 * SampleView collects the times and temperatures of a run, CsvText turns them into text, and
 * ExpectRoundTrip parses that text back and compares bits. Further tests cover the number format,
 * writing in pieces to a sink that may fail, and the runner's own output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "run_binary.h"
#include "csv.h"
#include "simulation_run.h"

namespace {

using thermoreg::CsvText;

// Keeps the samples of a run and nothing else.
struct SampleView : thermoreg::RunView {
    std::string temperature = "200", x = "5", r = "5", f = "5", time = "500";
    std::vector<double> t, y;

    std::string InputTemperatureText() override { return temperature; }
    std::string CoordinateXText() override { return x; }
    std::string CoordinateRText() override { return r; }
    std::string CoordinateFText() override { return f; }
    std::string TimeText() override { return time; }
    void ClearSeries() override { t.clear(), y.clear(); }
    void AppendPoint(double pt, double py) override { t.push_back(pt), y.push_back(py); }
    void ClearLines() override {}
    void AppendLine(std::string_view) override {}
    void SetResultText(std::string_view) override {}
    void SetProgressMax(int) override {}
    void SetProgressPosition(int) override {}
    void AdvanceProgress(int) override {}
};

// Reads the number at `at`, expects `end` right after it and leaves `at` behind that character, so
// calls can be chained through a line. from_chars ignores the locale.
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
    // Starts behind the four characters of the header.
    std::size_t at = 4, mismatches = 0;
    for (std::size_t i = 0; i < t.size() && at < csv.size(); ++i) {
        const double pt = ParseNumber(csv, at, ',');
        const double py = ParseNumber(csv, at, '\n');
        // Compares bit patterns, so a lost sign on a zero counts as a mismatch too.
        if (std::bit_cast<std::uint64_t>(pt) != std::bit_cast<std::uint64_t>(t[i]) ||
            std::bit_cast<std::uint64_t>(py) != std::bit_cast<std::uint64_t>(y[i])) {
            // Reports the first four mismatches only; the total is checked after the loop.
            if (++mismatches < 5) ADD_FAILURE() << "sample " << i + 1 << ": " << t[i] << "," << y[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(at, csv.size());
    // One newline for each sample and one for the header.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), std::ptrdiff_t(t.size() + 1));
}

// Every sample of real runs reads back bit for bit: rising, negative and tiny values.
TEST(Csv, RoundTripsEverySampleOfARun) {
    for (const char* input : {"200", "-50", "2147483647"}) {
        SCOPED_TRACE(input);
        SampleView view;
        view.temperature = input;
        thermoreg::SimulationRun run(view, ".");
        ASSERT_TRUE(run.Run());
        // 500 seconds at 100 samples a second.
        ASSERT_EQ(view.t.size(), 50000u);
        ExpectRoundTrip(view.t, view.y);
    }
}

TEST(Csv, ShortestFormWithAPointWhateverTheLocale) {
    const std::vector<double> t{0.01, 0.35, 500};
    // 0.1 + 0.2 is not the double nearest to 0.3, so its shortest exact form needs all 17 digits.
    const std::vector<double> y{0, -2.498396672e-09, 0.1 + 0.2};
    EXPECT_EQ(CsvText(t, y), "t,T\n0.01,0\n0.35,-2.498396672e-09\n500,0.30000000000000004\n");
    EXPECT_EQ(CsvText({}, {}), "t,T\n");
    // The widest doubles fit a line.
    char line[thermoreg::kCsvLineMax];
    // Its text has 24 characters: sign, 17 digits, point and "e-308". Two of them with a comma and
    // a newline make 50.
    const double widest = -2.2250738585072014e-308;
    EXPECT_EQ(thermoreg::FormatCsvLine(widest, widest, line), 2 * 24 + 2u);
}

TEST(Csv, WriterStopsWhenTheSinkFails) {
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
    // The sink accepts the first piece and refuses the second. A count of exactly 2 shows that
    // nothing is offered after a refusal.
    EXPECT_FALSE(thermoreg::WriteCsv(t, y, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// The runner's --csv is the same text, so files from either agree.
TEST(Csv, RunnerWritesTheSameText) {
    SampleView view;
    view.x = "2", view.time = "20";
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    // This locale writes a decimal comma, which would break the two columns if it reached the CSV.
    const auto r = RunBinary({"--csv", "--time", "20", "--sensor", "2", "5", "5"}, {"LC_ALL=ru_RU.UTF-8"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, CsvText(view.t, view.y));
}

}  // namespace

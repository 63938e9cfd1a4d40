// thermoreg-run --field: the whole grid at a moment of the run.
#include <gtest/gtest.h>

#include <charconv>
#include <memory>

#include "numeric_print.h"
#include "reference_model.h"
#include "run_binary.h"
#include "split_lines.h"

namespace {

// Takes zero-based indexes and writes them one-based. The separator follows the third number too,
// so the temperature can be appended directly: (0, 14, 9, ' ') gives "1 15 10 ".
std::string Coordinates(int x, int r, int f, char separator) {
    return std::to_string(x + 1) + separator + std::to_string(r + 1) + separator + std::to_string(f + 1) + separator;
}

}  // namespace

// At several moments the printed grid is the plainly written model's after
// that many steps, in storage order, through the list's text form.
TEST(FieldRunner, GridAtSeveralTimesAsTheModelDefinesIt) {
    struct {
        const char* seconds;
        // The time divided by the 0.01 s step, so 7.5 is 750. The rows must stay in rising order,
        // because one reference model is carried from row to row and cannot step back.
        int step;
    } moments[] = {{"0.01", 1}, {"0.02", 2}, {"7.5", 750}, {"12,34", 1234}, {"60", 6000}};
    auto ref = std::make_unique<reference::Model>();
    int stepped = 0;
    for (const auto& m : moments) {
        SCOPED_TRACE(m.seconds);
        const auto r = RunBinary({"--field", m.seconds, "--time", "60", "--temperature", "-73", "--decimal-separator",
                                  ","},
                                 {"LC_ALL=C"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Steps over the difference from the previous moment, for instance 748 steps from 0.02 s
        // to 7.5 s.
        for (; stepped < m.step; ++stepped) ref->TimeStep(-73);
        const auto lines = SplitLines(r.out);
        // 11 * 15 * 10 cells, one line for each and no header.
        ASSERT_EQ(lines.size(), 1650u);
        std::size_t i = 0;
        for (int x = 0; x < 11; ++x)
            for (int y = 0; y < 15; ++y)
                for (int f = 0; f < 10; ++f, ++i)
                    ASSERT_EQ(lines[i], Coordinates(x, y, f, ' ') + reference::Text(ref->T[x][y][f], ','))
                        << "line " << i + 1;
    }
}

TEST(FieldRunner, CsvHasShortestRoundTripValues) {
    // The Russian locale writes a decimal comma, which would add a column to the CSV. The
    // from_chars parse below takes a point, so a localized number fails.
    const auto r = RunBinary({"--field", "3.21", "--csv", "--time", "5"}, {"LC_ALL=ru_RU.UTF-8"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto ref = std::make_unique<reference::Model>();
    // 3.21 s is 321 steps, and 200 is the input the runner must use when --temperature is not
    // given.
    for (int n = 0; n < 321; ++n) ref->TimeStep(200);
    const auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 1651u);
    EXPECT_EQ(lines[0], "x,r,f,T");
    std::size_t i = 1;
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 15; ++y)
            for (int f = 0; f < 10; ++f, ++i) {
                const std::string prefix = Coordinates(x, y, f, ',');
                ASSERT_EQ(lines[i].substr(0, prefix.size()), prefix) << i;
                const std::string number = lines[i].substr(prefix.size());
                double v = 0;
                const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
                // The parse has to end exactly at the end of the line, so a trailing character or
                // an extra column fails.
                ASSERT_TRUE(ec == std::errc() && end == number.data() + number.size()) << lines[i];
                ASSERT_TRUE(SameBits(v, ref->T[x][y][f])) << lines[i] << " vs " << Bits(ref->T[x][y][f]);
                char shortest[32];
                // to_chars without a format gives the shortest text that reads back as the same
                // double, so surplus digits fail here even when the bits agree.
                ASSERT_EQ(number, std::string(shortest, std::to_chars(shortest, shortest + 32, v).ptr)) << i;
            }
}

// Refused: nothing on stdout, the reason on stderr; 1 for a value, 2 for usage.
TEST(FieldRunner, RefusedTimesAndUsage) {
    // The upper limit in the message follows --time: 11 s against a 10 s run is refused with 10 as
    // the limit, and without --time the limit is 500.
    struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // part of stderr
    } cases[] = {
        {{"--field", "0"}, 1, "Время поля должно быть в пределах от 0.01 до 500 сек."},
        {{"--field", "500.01"}, 1, "от 0.01 до 500 сек."},
        {{"--field", "11", "--time", "10"}, 1, "от 0.01 до 10 сек."},
        {{"--field", "-1"}, 1, "в пределах"},
        {{"--field", "99999999999999"}, 1, "в пределах"},
        {{"--field", "abc"}, 1, "числом секунд: 'abc'"},
        {{"--field", "1e2"}, 1, "числом секунд"},
        {{"--field", ""}, 1, "числом секунд"},
        {{"--field", "2."}, 1, "числом секунд"},
        {{"--field", " 2"}, 1, "числом секунд"},
        {{"--field", "60.001"}, 1, "кратно шагу 0.01 сек"},
        {{"--field", "0.005"}, 1, "кратно шагу"},
        {{"--field", "5", "--time", "0"}, 1, "Время расчета"},  // the run's own checks first
        {{"--field", "5", "--temperature", "x"}, 1, "--temperature: 'x' is not a valid integer value."},
        {{"--field"}, 2, "--field needs a value"},
        {{"--field", "5", "--final"}, 2, "--field goes with --csv only"},
        {{"--analyze", "--field", "5"}, 2, "--field goes with --csv only"},
    };
    for (const auto& c : cases) {
        const auto r = RunBinary(c.args, {"LC_ALL=C"});
        // Names the case by its second argument, or by the option alone where its value is left
        // out.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Trailing zeros are whole steps still.
    const auto zeros = RunBinary({"--field", "60.000", "--time", "60"}, {"LC_ALL=C"});
    const auto plain = RunBinary({"--field", "60", "--time", "60"}, {"LC_ALL=C"});
    EXPECT_EQ(zeros.exitCode, 0);
    // "60.000" and "60" must select the same step, so the two grids are equal byte for byte.
    EXPECT_EQ(zeros.out, plain.out);
}

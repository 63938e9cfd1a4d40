/*
 * Checks a golden-section maximiser in two ways: each named peak is searched and compared with a
 * dense scan of the same interval, and a parabola is used to count function calls exactly. The
 * functions are wrapped in counting lambdas, so the cost of a search is tested along with its
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "control/golden_section.h"

using namespace thermoreg;

namespace {

struct PeakCase {
    std::string name;
    std::function<double(double)> f;
    double lo, hi;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const PeakCase& c, std::ostream* os) { *os << c.name; }

// The peak held against a plain scan of 200,001 points: the value within
// what the scan itself can tell, the point of it inside the final bracket.
class GoldenSection : public testing::TestWithParam<PeakCase> {};

TEST_P(GoldenSection, FindsThePeakAScanFinds) {
    const PeakCase& c = GetParam();
    int calls = 0;
    // Only the search goes through this wrapper; the scan and the checks call c.f directly and
    // leave the count alone.
    const auto f = [&](double x) { return ++calls, c.f(x); };
    const GoldenBracket b = GoldenSectionMax(f, c.lo, c.hi, [](double lo, double hi) { return hi - lo <= 1e-10 * hi; });
    double best = -INFINITY, at = c.lo;
    for (int i = 0; i <= 200000; ++i) {
        const double x = c.lo + (c.hi - c.lo) * i / 200000;
        if (c.f(x) > best) best = c.f(x), at = x;
    }
    EXPECT_GE(b.Max(), best - 1e-9 * (1 + std::abs(best))) << "scan's peak " << best << " at " << at;
    // The scan sees the peak only to within one grid step, 2.5e-5 for the parabola on [0, 5],
    // hence the tolerance.
    EXPECT_NEAR(b.ArgMax(), at, (c.hi - c.lo) / 200000 + 1e-9);
    EXPECT_DOUBLE_EQ(b.Max(), b.f1 > b.f2 ? b.f1 : b.f2);
    EXPECT_DOUBLE_EQ(c.f(b.x1), b.f1);
    EXPECT_DOUBLE_EQ(c.f(b.x2), b.f2);
    EXPECT_LE(calls, 2 + 200);
}

INSTANTIATE_TEST_SUITE_P(
    Peaks, GoldenSection,
    testing::Values(PeakCase{"parabola", [](double x) { return -(x - 2) * (x - 2); }, 0, 5},
                    PeakCase{"skewed", [](double x) { return x * std::exp(-3 * x); }, 0.01, 4},
                    PeakCase{"rising_to_the_upper_end", [](double x) { return std::log(x); }, 1, 9},
                    PeakCase{"falling_from_the_lower_end", [](double x) { return -x * x * x; }, 0.5, 3},
                    PeakCase{"narrow_resonance", [](double x) { return 1 / (1e-4 + (x - 0.7) * (x - 0.7)); }, 0.1, 1}),
    [](const testing::TestParamInfo<PeakCase>& info) { return info.param.name; });

// The stop rule ends the search, and the step limit ends one that never holds.
TEST(GoldenSectionLimits, StopsWhereTold) {
    int calls = 0;
    const auto f = [&](double x) { return ++calls, -(x - 2) * (x - 2); };
    GoldenSectionMax(f, 0, 5, [](double lo, double hi) { return hi - lo <= 1e-10 * hi; });
    // Two starting points plus one call per step: 5 * 0.618^n falls to 1e-10 * 2 at n = 50.
    EXPECT_EQ(calls, 52);
    calls = 0;
    GoldenSectionMax(f, 0, 5, [](double, double) { return false; }, 30);
    EXPECT_EQ(calls, 32);
}

}  // namespace

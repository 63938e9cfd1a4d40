#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <span>

#include "collecting_view.h"
#include "numeric_print.h"
#include "reference_model.h"
#include "model/temperature_grid.h"
#include "text/temperature_text.h"
#include "model/thermal_kernel.h"

using thermoreg::ThermalModel;

namespace {

// First cell where the kernel and the plain transliteration differ, or "".
std::string FirstDifference(const ThermalModel& m, const reference::Model& ref, int step) {
    const double* a = &m.Temperatures().v[0][0][0];
    const double* b = &ref.T[0][0][0];
    const double* da = &m.Increments().v[0][0][0];
    const double* db = &ref.D[0][0][0];
    for (int i = 0; i < thermoreg::kCells; ++i) {
        if (!SameBits(a[i], b[i]) || !SameBits(da[i], db[i])) {
            const int x = i / 150, r = i / 10 % 15, f = i % 10;
            return "step " + std::to_string(step) + " cell [" + std::to_string(x) + "][" + std::to_string(r) +
                   "][" + std::to_string(f) + "]: T " + Bits(a[i]) + " vs " + Bits(b[i]) + ", D " + Bits(da[i]) +
                   " vs " + Bits(db[i]);
        }
    }
    return "";
}

bool InteriorRow(int r) { return (r >= 1 && r <= 9) || (r >= 11 && r <= 13); }

}  // namespace

// The kernel against the line-by-line transliteration, every cell of both
// grids after every step of whole runs.
class KernelMatchesTransliteration : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(KernelMatchesTransliteration, BitForBitOverWholeRun) {
    const std::int32_t input = GetParam();
    auto model = std::make_unique<ThermalModel>();
    auto ref = std::make_unique<reference::Model>();
    for (int step = 1; step <= 50000; ++step) {
        model->TimeStep(input);
        ref->TimeStep(input);
        if (std::memcmp(&model->Temperatures(), ref->T, sizeof ref->T) != 0 ||
            std::memcmp(&model->Increments(), ref->D, sizeof ref->D) != 0) {
            FAIL() << FirstDifference(*model, *ref, step);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, KernelMatchesTransliteration,
                         ::testing::Values(200, -50, 1, 37, 1000000, 2147483647, -2147483647 - 1),
                         [](const auto& info) {
                             const auto v = info.param;
                             return v < 0 ? "minus" + std::to_string(-std::int64_t(v)) : std::to_string(v);
                         });

// Starting states that the run never produces, so that every way through
// the step is held against the transliteration. Whether the grid counts as
// mirrored after the first step shows which way the kernel went.
namespace {

using Grid = thermoreg::TemperatureGrid;
using E = reference::Extended;

void Mirror(Grid& g) {
    for (auto& plane : g.v)
        for (auto& row : plane)
            for (int f = 5; f < 10; ++f) row[f] = row[9 - f];
}

// Mirrored, every value in [1, 2): each row passes the cheap exponent test.
Grid NarrowGrid() {
    Grid g;
    for (int x = 0; x < 11; ++x)
        for (int r = 0; r < 15; ++r)
            for (int f = 0; f < 10; ++f) g.v[x][r][f] = 1 + ((x * 15 + r) * 5 + std::min(f, 9 - f)) * 0x1p-12;
    return g;
}

// Cell [3][6][2] and its mirror [3][6][7] with a, c, b along F such that
// (a - 2c) + b != (b - 2c) + a, and c along X and R, so that the F line alone
// moves them; b and c lie 2^-lowest..2^-highest below a. True when the
// transliteration then gives the two cells different increments, and a
// grid after one step that is `mirroredAfter` (the update can absorb the
// difference).
bool SwappedDifferencesRoundApart(Grid& g, std::mt19937_64& rng, int lowest, int highest, bool mirroredAfter) {
    std::uniform_real_distribution<double> mantissa(0.5, 1);
    std::uniform_int_distribution<int> exponent(lowest, highest);
    auto probe = std::make_unique<reference::Model>();
    for (int tries = 0; tries < 1000000; ++tries) {
        const double a = mantissa(rng), b = std::ldexp(mantissa(rng), -exponent(rng)),
                     c = std::ldexp(mantissa(rng), -exponent(rng));
        if ((E(a) - E(2.0) * E(c)) + E(b) == (E(b) - E(2.0) * E(c)) + E(a)) continue;
        auto& v = g.v;
        v[3][6][1] = v[3][6][8] = a, v[3][6][2] = v[3][6][7] = c, v[3][6][3] = v[3][6][6] = b;
        for (const int f : {2, 7}) v[2][6][f] = v[4][6][f] = v[3][5][f] = v[3][7][f] = c;
        std::memcpy(probe->T, v, sizeof probe->T);
        probe->TimeStep(-7);
        if (SameBits(probe->D[3][6][2], probe->D[3][6][7])) continue;
        bool mirrored = true;
        for (auto& plane : probe->T)
            for (auto& row : plane)
                for (int f = 0; f < 5; ++f) mirrored = mirrored && SameBits(row[f], row[9 - f]);
        if (mirrored == mirroredAfter) return true;
    }
    return false;
}

struct UnusualStart {
    const char* name;
    bool mirroredAtStart, mirroredAfterStep1;
    std::function<bool(Grid&, std::mt19937_64&)> make;  // false: no such grid found
};

void PrintTo(const UnusualStart& c, std::ostream* os) { *os << c.name; }

}  // namespace

class KernelFromUnusualStart : public ::testing::TestWithParam<UnusualStart> {};

TEST_P(KernelFromUnusualStart, MatchesTransliteration) {
    const UnusualStart& c = GetParam();
    std::mt19937_64 rng(7);
    auto start = std::make_unique<Grid>();
    ASSERT_TRUE(c.make(*start, rng)) << "no such grid found";
    auto model = std::make_unique<ThermalModel>();
    auto ref = std::make_unique<reference::Model>();
    model->SetTemperatures(*start);
    std::memcpy(ref->T, start->v, sizeof ref->T);
    EXPECT_EQ(model->Mirrored(), c.mirroredAtStart);
    for (int step = 1; step <= 300; ++step) {
        model->TimeStep(-7);
        ref->TimeStep(-7);
        if (std::memcmp(&model->Temperatures(), ref->T, sizeof ref->T) != 0 ||
            std::memcmp(&model->Increments(), ref->D, sizeof ref->D) != 0)
            FAIL() << FirstDifference(*model, *ref, step);
        if (step == 1) {
            EXPECT_EQ(model->Mirrored(), c.mirroredAfterStep1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, KernelFromUnusualStart,
    ::testing::Values(
        UnusualStart{"asymmetric", false, false,
                     [](Grid& g, std::mt19937_64& rng) {
                         std::uniform_real_distribution<double> mantissa(-1, 1);
                         std::uniform_int_distribution<int> exponent(-40, 40);
                         for (double& v : std::span(&g.v[0][0][0], thermoreg::kCells))
                             v = std::ldexp(mantissa(rng), exponent(rng));
                         return true;
                     }},
        // Differs from its mirror only in face cells that no increment reads
        // and the first step overwrites: mirrored again after it.
        UnusualStart{"asymmetric_where_unread", false, true,
                     [](Grid& g, std::mt19937_64&) {
                         g = NarrowGrid();
                         g.v[0][0][0] = 3, g.v[0][14][9] = -3, g.v[10][7][0] = 5;
                         return true;
                     }},
        // Exponents 40 apart in every row, so the cheap test fails, but small
        // integer significands keep every F difference exact: the exact
        // comparison keeps the shortcut.
        UnusualStart{"mirrored_wide_but_exact", true, true,
                     [](Grid& g, std::mt19937_64& rng) {
                         std::uniform_int_distribution<int> significand(-1000, 1000), exponent(-20, 20);
                         for (double& v : std::span(&g.v[0][0][0], thermoreg::kCells))
                             v = std::ldexp(significand(rng), exponent(rng));
                         Mirror(g);
                         return true;
                     }},
        // One row whose swapped F differences round apart and give the two
        // cells other increments: computed in full, and the shortcut ends.
        UnusualStart{"mirrored_row_rounds_apart", true, false,
                     [](Grid& g, std::mt19937_64& rng) {
                         g = NarrowGrid();
                         return SwappedDifferencesRoundApart(g, rng, 20, 60, false);
                     }},
        // The same with b and c only 2^11..2^14 below a, just too far apart for
        // the cheap test to pass the row; the update absorbs the difference,
        // so the row, computed in full, comes out mirrored and the shortcut
        // goes on.
        UnusualStart{"mirrored_row_rounds_apart_narrowly", true, true,
                     [](Grid& g, std::mt19937_64& rng) {
                         g = NarrowGrid();
                         return SwappedDifferencesRoundApart(g, rng, 11, 14, true);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Constants, HeldInTheirStatedPrecision) {
    ThermalModel m;
    const double* rho = m.Coefficients().rho;
    const double expected[15] = {0, 0.65, 0.6, 0.55, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0, 0.15, 0.1, 0.05, 0};
    for (int r = 0; r < 15; ++r) {
        EXPECT_TRUE(SameBits(rho[r], expected[r])) << "rho[" << r << "] = " << Bits(rho[r]);
        // Double arithmetic gives other last bits for every row but 2, so this
        // shows the coefficients really are formed in extended precision.
        if (InteriorRow(r) && r != 2) {
            EXPECT_NE(rho[r], 0.7 - 0.05 * r) << "row " << r;
        }
    }
}

TEST(TimeStep, FirstStepsCarryHeatOnePlaneAStep) {
    ThermalModel m;
    const auto& T = m.Temperatures().v;

    m.TimeStep(200);
    for (int x = 0; x < 11; ++x)
        for (int r = 0; r < 15; ++r)
            for (int f = 0; f < 10; ++f) ASSERT_EQ(T[x][r][f], x == 0 ? 200.0 : 0.0) << x << r << f;

    m.TimeStep(200);
    const double step2Row13[10] = {T[1][13][0], T[1][13][1], T[1][13][2], T[1][13][3], T[1][13][4],
                                   T[1][13][5], T[1][13][6], T[1][13][7], T[1][13][8], T[1][13][9]};
    for (int r = 0; r < 15; ++r)
        for (int f = 0; f < 10; ++f) {
            const bool interior = InteriorRow(r) && f >= 1 && f <= 8;
            EXPECT_TRUE(SameBits(T[1][r][f], interior ? 0.376 : 0.0)) << "[1][" << r << "][" << f << "] " << Bits(T[1][r][f]);
            for (int x = 2; x < 11; ++x) ASSERT_EQ(T[x][r][f], 0.0);
        }

    m.TimeStep(200);
    for (int f = 0; f < 10; ++f) {
        EXPECT_TRUE(SameBits(T[1][10][f], f >= 1 && f <= 8 ? 0.376 : 0.0)) << "interface f=" << f;
        EXPECT_TRUE(SameBits(T[1][14][f], step2Row13[f])) << "last row f=" << f;
    }
}

TEST(TimeStep, HeatFrontValuesPrintAsTheModelGivesThem) {
    const char* expected[] = {"0.376", "0.00070688", "1.3289344E-6", "2.498396672E-9"};
    ThermalModel m;
    m.TimeStep(200);
    for (int p = 1; p <= 4; ++p) {
        m.TimeStep(200);  // step p + 1
        const double first = m.Cell(p, 1, 1);
        for (int r = 1; r <= 13; ++r)
            for (int f = 1; f <= 8; ++f)
                if (r != 10) {
                    ASSERT_TRUE(SameBits(m.Cell(p, r, f), first)) << "plane " << p << " r " << r << " f " << f;
                }
        EXPECT_EQ(thermoreg::TemperatureText(first), expected[p - 1]) << "plane " << p << ": " << Bits(first);
        EXPECT_EQ(m.Cell(p + 1, 5, 5), 0.0);
    }
}

TEST(TimeStep, BoundaryCellsNeverChangeAndValuesStayBetweenZeroAndInput) {
    for (const std::int32_t input : {200, -50}) {
        ThermalModel m;
        for (int n = 0; n < 3000; ++n) m.TimeStep(input);
        for (int x = 0; x < 11; ++x)
            for (int r = 0; r < 15; ++r)
                for (int f = 0; f < 10; ++f) {
                    const double v = m.Cell(x, r, f);
                    const bool fixedZero = x == 10 || (x >= 1 && (r == 0 || f == 0 || f == 9));
                    if (x == 0) EXPECT_EQ(v, double(input));
                    else if (fixedZero) EXPECT_EQ(v, 0.0) << x << ' ' << r << ' ' << f;
                    else EXPECT_TRUE(input > 0 ? (v > 0 && v <= input) : (v < 0 && v >= input)) << x << r << f;
                }
    }
}

TEST(TimeStep, ZeroInputKeepsEverythingZero) {
    ThermalModel m;
    for (int n = 0; n < 500; ++n) m.TimeStep(0);
    const double* t = &m.Temperatures().v[0][0][0];
    for (int i = 0; i < thermoreg::kCells; ++i) ASSERT_TRUE(SameBits(t[i], 0.0)) << i;
}

TEST(TimeStep, ResetStartsAfreshRun) {
    ThermalModel a, b;
    for (int n = 0; n < 700; ++n) a.TimeStep(123);
    a.Reset();
    for (int n = 0; n < 50; ++n) a.TimeStep(200), b.TimeStep(200);
    EXPECT_EQ(std::memcmp(&a.Temperatures(), &b.Temperatures(), sizeof(thermoreg::TemperatureGrid)), 0);
    EXPECT_EQ(std::memcmp(&a.Increments(), &b.Increments(), sizeof(thermoreg::IncrementGrid)), 0);
}

// With the face held, the grid reaches a bitwise fixed point; from the step
// that first leaves T as it was, the model stops computing steps with that
// face. Held against the kernel stepped on its own, which never stops.
namespace {

struct PlainKernel {
    thermoreg::TemperatureGrid T{};
    thermoreg::IncrementGrid D{};
    thermoreg::RadialCoefficients k{};
    bool mirrored = true;

    PlainKernel() { thermoreg::kernel::FillRadialCoefficients(k); }
    bool Step(double face) { return thermoreg::kernel::Step(T, D, k, face, mirrored); }
};

bool SameGrids(const ThermalModel& m, const PlainKernel& p) {
    return std::memcmp(&m.Temperatures(), &p.T, sizeof p.T) == 0 && std::memcmp(&m.Increments(), &p.D, sizeof p.D) == 0;
}

}  // namespace

TEST(FixedPoint, StopsOnlyWhileTheFaceKeepsItsBits) {
    // From the zero grid a zero face changes nothing: a fixed point at once.
    // -0 is another face (its plane changes bits), as is every other value.
    const double faces[] = {0.0, 0.0, 0.0, -0.0, -0.0, -0.0, 5, 5, 0.0, 0.0, 5, -0.0, 0.0};
    auto model = std::make_unique<ThermalModel>();
    auto plain = std::make_unique<PlainKernel>();
    int n = 0;
    for (const double face : faces) {
        ++n;
        model->TimeStep(face);
        const bool changed = plain->Step(face);
        ASSERT_TRUE(SameGrids(*model, *plain)) << "step " << n;
        EXPECT_EQ(model->AtFixedPoint(), !changed) << "step " << n;
    }
    EXPECT_FALSE(model->AtFixedPoint());
    model->Reset();
    EXPECT_FALSE(model->AtFixedPoint());

    // New temperatures end a fixed point: the next step with its face is computed.
    model->TimeStep(0.0);
    ASSERT_TRUE(model->AtFixedPoint());
    const Grid start = NarrowGrid();
    model->SetTemperatures(start);
    EXPECT_FALSE(model->AtFixedPoint());
    *plain = PlainKernel();
    plain->T = start;
    plain->mirrored = true;
    model->TimeStep(0.0);
    plain->Step(0.0);
    EXPECT_TRUE(SameGrids(*model, *plain));
}

// Long runs past the fixed point, every line of the run and every cell of
// the grids after every step. CTest labels the LongRun tests "long".
struct FixedPointCase {
    std::int32_t input;
    const char *x, *r, *f;
    int firstIdentityStep;  // the last step that changes T is the one before
};

void PrintTo(const FixedPointCase& c, std::ostream* os) { *os << c.input; }

class LongRun : public ::testing::TestWithParam<FixedPointCase> {};

TEST_P(LongRun, FixedPointStopFiresAtTheFirstIdentityStepAndKeepsEveryLine) {
    const FixedPointCase& c = GetParam();
    constexpr int kSteps = 160000;
    CollectingView view;
    view.temperature = std::to_string(c.input), view.x = c.x, view.r = c.r, view.f = c.f;
    view.time = std::to_string(kSteps / thermoreg::kStepsPerSecond);
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(view.lines.size(), std::size_t(kSteps));

    auto model = std::make_unique<ThermalModel>();
    auto plain = std::make_unique<PlainKernel>();
    auto before = std::make_unique<thermoreg::TemperatureGrid>();
    const int x = std::stoi(c.x) - 1, r = std::stoi(c.r) - 1, f = std::stoi(c.f) - 1;
    int firstIdentity = 0;
    for (int n = 1; n <= kSteps; ++n) {
        *before = plain->T;
        const bool changed = plain->Step(c.input);
        const bool same = std::memcmp(before.get(), &plain->T, sizeof plain->T) == 0;
        ASSERT_EQ(changed, !same) << "step " << n;
        if (firstIdentity != 0) {
            ASSERT_TRUE(same) << "the fixed point of step " << firstIdentity << " moved at step " << n;
        }
        if (same && firstIdentity == 0) firstIdentity = n;
        model->TimeStep(c.input);
        ASSERT_EQ(model->AtFixedPoint(), firstIdentity != 0) << "step " << n;
        ASSERT_TRUE(SameGrids(*model, *plain)) << "step " << n;
        const double v = plain->T.v[x][r][f];
        ASSERT_TRUE(SameBits(view.values[n - 1], v)) << "step " << n << ": " << Bits(view.values[n - 1]) << " vs " << Bits(v);
        ASSERT_EQ(view.lines[n - 1], reference::Text(v)) << "step " << n;
    }
    EXPECT_EQ(firstIdentity, c.firstIdentityStep);
}

INSTANTIATE_TEST_SUITE_P(Inputs, LongRun,
                         ::testing::Values(FixedPointCase{200, "5", "5", "5", 156857},
                                           FixedPointCase{-50, "9", "13", "2", 156857}),
                         [](const auto& info) {
                             const auto v = info.param.input;
                             return v < 0 ? "minus" + std::to_string(-std::int64_t(v)) : std::to_string(v);
                         });

// The kernel itself past the fixed point, against the transliteration.
TEST(LongRun, KernelMatchesTransliterationPastTheFixedPoint) {
    auto model = std::make_unique<ThermalModel>();
    auto ref = std::make_unique<reference::Model>();
    for (int step = 1; step <= 160000; ++step) {
        model->TimeStep(200);
        ref->TimeStep(200);
        if (std::memcmp(&model->Temperatures(), ref->T, sizeof ref->T) != 0 ||
            std::memcmp(&model->Increments(), ref->D, sizeof ref->D) != 0)
            FAIL() << FirstDifference(*model, *ref, step);
    }
    EXPECT_TRUE(model->AtFixedPoint());
}

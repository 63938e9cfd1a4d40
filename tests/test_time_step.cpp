/*
 * Holds ThermalModel to the plain reference model bit for bit and checks its physical behaviour.
 * The comparison tests step both side by side with the same input and compare the temperature and
 * increment grids after each step; FirstDifference turns a mismatch into a readable cell. The
 * others work on the model alone: coefficients, the path of the heat through the first steps,
 * fixed edges, zero input and Reset. Their exact expectations rest on the order within a step,
 * where increments come from the old temperatures and are added last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "numeric_print.h"
#include "reference_model.h"
#include "temperature_grid.h"
#include "temperature_text.h"

using thermoreg::ThermalModel;

namespace {

// First cell where the kernel and the plain transliteration differ, or "".
std::string FirstDifference(const ThermalModel& m, const reference::Model& ref, int step) {
    // Both grids are walked as flat arrays, which needs the same cell order in each: x, then r,
    // then f.
    const double* a = &m.Temperatures().v[0][0][0];
    const double* b = &ref.T[0][0][0];
    const double* da = &m.Increments().v[0][0][0];
    const double* db = &ref.D[0][0][0];
    for (int i = 0; i < thermoreg::kCells; ++i) {
        if (!SameBits(a[i], b[i]) || !SameBits(da[i], db[i])) {
            // Undoes the flat index, with 15 * 10 cells to a plane. Cell 1234 is x = 8, r = 3, f =
            // 4, since 8 * 150 + 3 * 10 + 4 = 1234.
            const int x = i / 150, r = i / 10 % 15, f = i % 10;
            return "step " + std::to_string(step) + " cell [" + std::to_string(x) + "][" + std::to_string(r) +
                   "][" + std::to_string(f) + "]: T " + Bits(a[i]) + " vs " + Bits(b[i]) + ", D " + Bits(da[i]) +
                   " vs " + Bits(db[i]);
        }
    }
    return "";
}

// Rows that get an increment. Row 10 is the mean of its neighbours, and rows 0 and 14 are edges.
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
        // memcmp compares bits, so 0 and -0 differ here. The slower search for the cell runs only
        // after a mismatch.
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
                             // Test names cannot hold a minus sign, so -50 becomes minus50. The
                             // value is widened first because the lowest 32-bit integer has no
                             // positive counterpart in 32 bits.
                             return v < 0 ? "minus" + std::to_string(-std::int64_t(v)) : std::to_string(v);
                         });

// Starting states that the run never produces, so that both ways through
// the step are held against the transliteration: a grid without mirror
// symmetry, and a mirrored one whose F differences round differently when
// the neighbours are swapped, which must end the mirrored shortcut.
TEST(KernelMatchesTransliteration, FromUnusualStates) {
    // A fixed seed, so a failure can be repeated.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored start" : "asymmetric start");
        auto start = std::make_unique<thermoreg::TemperatureGrid>();
        for (int x = 0; x < 11; ++x)
            for (int r = 0; r < 15; ++r)
                for (int f = 0; f < 10; ++f) {
                    const double v = std::ldexp(mantissa(rng), exponent(rng));
                    start->v[x][r][f] = v;
                    // Column f >= 5 copies column 9 - f, which the loop has already filled: 5 from
                    // 4, up to 9 from 0.
                    if (mirrored && f >= 5) start->v[x][r][f] = start->v[x][r][9 - f];
                }
        if (mirrored) {
            // Cell [3][6][2] and its mirror [3][6][7] with equal neighbours
            // along X and R, so that only the F difference moves them, and
            // (a - 2c) + b != (b - 2c) + a, so that their increments differ.
            using E = reference::Extended;
            bool found = false;
            for (int tries = 0; tries < 100000 && !found; ++tries) {
                // b and c are scaled by 2^-80 to 2^0, mostly far below a, so that sums with a lose
                // bits and the order of the additions can matter.
                const double a = mantissa(rng), b = std::ldexp(mantissa(rng), -exponent(rng) - 40),
                             c = std::ldexp(mantissa(rng), -exponent(rng) - 40);
                if ((E(a) - E(2.0) * E(c)) + E(b) == (E(b) - E(2.0) * E(c)) + E(a)) continue;
                auto& v = start->v;
                // Column 2 now sees a on its left and b on its right, and column 7 the reverse.
                v[3][6][1] = v[3][6][8] = a, v[3][6][2] = v[3][6][7] = c, v[3][6][3] = v[3][6][6] = b;
                // With all X and R neighbours equal to the cell, those differences are exactly 0
                // and leave only the one along F.
                for (const int f : {2, 7}) v[2][6][f] = v[4][6][f] = v[3][5][f] = v[3][7][f] = c;
                auto probe = std::make_unique<reference::Model>();
                std::memcpy(probe->T, v, sizeof probe->T);
                probe->TimeStep(-7);
                // The two orders differ in extended precision, but the difference may vanish when
                // rounded to double. One step of the reference shows whether it survives into the
                // increments.
                found = probe->D[3][6][2] != probe->D[3][6][7];
            }
            // Without such a cell the mirrored case would pass without testing the end of the
            // shortcut.
            ASSERT_TRUE(found) << "no such cell found";
        }
        auto model = std::make_unique<ThermalModel>();
        auto ref = std::make_unique<reference::Model>();
        model->SetTemperatures(*start);
        std::memcpy(ref->T, start->v, sizeof ref->T);
        // SetTemperatures has to work out the symmetry from the new grid; a fresh model's flag
        // would not do for the asymmetric start.
        EXPECT_EQ(model->Mirrored(), mirrored);
        for (int step = 1; step <= 300; ++step) {
            model->TimeStep(-7);
            ref->TimeStep(-7);
            if (std::memcmp(&model->Temperatures(), ref->T, sizeof ref->T) != 0 ||
                std::memcmp(&model->Increments(), ref->D, sizeof ref->D) != 0)
                FAIL() << FirstDifference(*model, *ref, step);
        }
    }
}

TEST(Constants, HeldInTheirStatedPrecision) {
    ThermalModel m;
    const double* rho = m.Coefficients().rho;
    const double expected[15] = {0, 0.65, 0.6, 0.55, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0, 0.15, 0.1, 0.05, 0};
    for (int r = 0; r < 15; ++r) {
        EXPECT_TRUE(SameBits(rho[r], expected[r])) << "rho[" << r << "] = " << Bits(rho[r]);
        // Double arithmetic gives other last bits for every row but 2, so this
        // shows the coefficients really are formed in extended precision.
        if (InteriorRow(r) && r != 2) {
            // In double arithmetic row 1 gives 0.6499999999999999 instead of 0.65. In row 2 both
            // ways happen to agree.
            EXPECT_NE(rho[r], 0.7 - 0.05 * r) << "row " << r;
        }
    }
}

TEST(TimeStep, FirstStepsCarryHeatOnePlaneAStep) {
    ThermalModel m;
    // A reference to the live grid, so it shows the new values after each step.
    const auto& T = m.Temperatures().v;

    // The increments are formed from a grid of zeros before the face is set, so only plane 0
    // changes.
    m.TimeStep(200);
    for (int x = 0; x < 11; ++x)
        for (int r = 0; r < 15; ++r)
            for (int f = 0; f < 10; ++f) ASSERT_EQ(T[x][r][f], x == 0 ? 200.0 : 0.0) << x << r << f;

    // Each interior cell of plane 1 gains 200 / 0.0001 * 1.88e-7 = 0.376. Rows 10 and 14 were set
    // before the increments were added and still show 0.
    m.TimeStep(200);
    // Copied because the next step overwrites the grid, and row 14 must then equal row 13 as it is
    // now.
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
    // Each value is the one before times 1.88e-7 / 0.0001 = 0.00188, starting from the face at
    // 200.
    const char* expected[] = {"0.376", "0.00070688", "1.3289344E-6", "2.498396672E-9"};
    ThermalModel m;
    // This step only sets the face; plane p gets its first heat in step p + 1.
    m.TimeStep(200);
    for (int p = 1; p <= 4; ++p) {
        m.TimeStep(200);  // step p + 1
        const double first = m.Cell(p, 1, 1);
        for (int r = 1; r <= 13; ++r)
            for (int f = 1; f <= 8; ++f)
                if (r != 10) {
                    // When heat first arrives, the plane and its R and F neighbours are still 0,
                    // so only the X difference counts and the cells must agree exactly.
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
                    // Rows 10 and 14 are not fixed: they follow their neighbours and must lie
                    // strictly between zero and the input or equal the input.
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
    // Compared by bits, so a -0 would fail although it equals 0.
    for (int i = 0; i < thermoreg::kCells; ++i) ASSERT_TRUE(SameBits(t[i], 0.0)) << i;
}

TEST(TimeStep, ResetStartsAfreshRun) {
    ThermalModel a, b;
    // Fills model a with another input's state, so anything Reset leaves behind in the grids would
    // show against the fresh model b.
    for (int n = 0; n < 700; ++n) a.TimeStep(123);
    a.Reset();
    for (int n = 0; n < 50; ++n) a.TimeStep(200), b.TimeStep(200);
    EXPECT_EQ(std::memcmp(&a.Temperatures(), &b.Temperatures(), sizeof(thermoreg::TemperatureGrid)), 0);
    EXPECT_EQ(std::memcmp(&a.Increments(), &b.Increments(), sizeof(thermoreg::IncrementGrid)), 0);
}

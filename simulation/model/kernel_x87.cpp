// The step in x87 extended precision: long double has the 64-bit
// significand the model's arithmetic is defined in.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "model/thermal_kernel.h"

static_assert(LDBL_MANT_DIG == 64,
              "the x87 kernel needs long double with a 64-bit significand; "
              "configure with -DTHERMOREG_PORTABLE_KERNEL=ON on this target");

namespace thermoreg::kernel {

namespace {

using Ext = long double;
using Bits = std::uint64_t;

constexpr Ext kRStep = 0.05L;
constexpr Ext kOuterRadius = 0.7L;
constexpr float kCentreFactor = 2;
// 1.88e-5 * 0.01 formed in extended precision: one unit in the last place
// below the extended value nearest to 1.88e-7.
constexpr Ext kStepFactor = 1.88e-5L * 0.01L;
constexpr Ext kInterfaceWeight = 0.0244L;
constexpr Ext kInterfaceScale = 20.491803278688524590L;  // 1 / 0.0488

constexpr int kHalf = kColumns / 2;
constexpr int kPlaneCells = kRows * kColumns;

inline Bits BitsOf(double v) { return std::bit_cast<Bits>(v); }

// The rows that take increments (planes 1..9; rows 1..9 and 11..13), as the
// offset of their first cell in the flat grid and their row index.
struct IncrementRows {
    static constexpr int kCount = (kPlanes - 2) * (kLastRow - 2);
    std::array<int, kCount> offset{};
    std::array<int, kCount> row{};
};

constexpr IncrementRows MakeIncrementRows() {
    IncrementRows rows;
    int i = 0;
    for (int x = 1; x <= kPlanes - 2; ++x)
        for (int r = 1; r < kLastRow; ++r)
            if (r != kInterfaceRow) rows.offset[i] = x * kPlaneCells + r * kColumns, rows.row[i] = r, ++i;
    return rows;
}

constexpr IncrementRows kIncrementRows = MakeIncrementRows();

// The mirror shortcut. In a grid whose columns f and 9 - f hold the same
// bits, cell 9 - f reads the same operands as cell f in every line but the
// F line, where it sees its two neighbours swapped: (b - 2c) + a instead of
// (a - 2c) + b. Where both differences a - 2c and b - 2c are exact in the
// 64-bit significand, both orders round the same real sum once, so the row's
// increments are mirror images and half of them are computed.
//
// A double is an integer below 2^53 times 2^e. If the exponent fields of two
// non-zero doubles differ by at most 9, their ulps (2c's counted one higher)
// differ by at most 2^10, and their difference is an integer below 2^64
// times the smaller ulp: exact. A zero operand leaves the other exact, and
// subnormals (field 0) only widen the measured spread. So a row whose
// non-zero, finite cells have exponent fields within 9 of each other is
// mirror-safe; that holds for nearly every row of a run. Where it does not,
// both differences are formed and compared, as the increment forms them.
// In a mirrored row, columns 0..4 hold every value of it.
inline bool NarrowExponents(const double* t) {
    int lo = 0x7ff, hi = 0;
    for (int f = 0; f < kHalf; ++f) {
        const Bits magnitude = BitsOf(t[f]) & ~(Bits(1) << 63);
        const int e = int(magnitude >> 52);
        if (magnitude != 0) lo = std::min(lo, e), hi = std::max(hi, e);
    }
    return hi < 0x7ff && hi - lo <= 9;
}

inline Ext FDifference(double first, double centre, double second) {
    return (Ext(first) - kCentreFactor * Ext(centre)) + Ext(second);
}

inline bool SameBits(Ext a, Ext b) { return a == b && (a != 0 || std::signbit(a) == std::signbit(b)); }

inline bool SameFDifferences(const double* t) {
    bool same = true;
    for (int f = 1; f < kHalf; ++f) {
        const int m = kColumns - 1 - f;
        same &= SameBits(FDifference(t[f - 1], t[f], t[f + 1]), FDifference(t[m - 1], t[m], t[m + 1]));
    }
    return same;
}

// The five lines of the increment, seen from the centre c = T[x][r][f]:
//
//              T[x][r+1][f]
//                    |
//   T[x][r][f-1] --  c  -- T[x][r][f+1]       F: (left - 2c) + right, / 1296, * rho * rho
//                    |
//              T[x][r-1][f]                   R: (below - 2c) + above, / 0.0025;
//                                                (c - below) / 0.05 * rho
//   X: (T[x-1][r][f] - 2c) + T[x+1][r][f], / 0.0001;  then all of it times K
//
// Each line runs in extended precision from doubles and is rounded to double
// when it is stored into D; the next line reads that double back.
//
// Each line goes over all the step's cells, row by row, before the next
// line starts: the cells of a line are independent, so their divisions
// overlap in the x87 pipe, which they cannot when one cell's lines follow
// each other. The four divisions a cell are most of the step: the lines take
// about 1.2 times as long as their 1,728 divisions alone. Of the shapes and
// levels measured, this one at -O3 (which unrolls each row; CMakeLists.txt)
// was fastest: 4.7 us a step against 5.3 at -O2, 5.5 for one flat loop
// over a table of cells, 6.0 for all five lines cell by cell, and 5.3 with
// the F line, K and the update fused row by row. GCC's x87 code is
// sensitive to shape and level, so measure again (bench/) before changing
// either.
template <bool Mirror>
inline void Lines(const double* T, double* D, const double* rho, bool* narrow) {
    constexpr int kLast = Mirror ? kHalf - 1 : kColumns - 2;
    for (int i = 0; i < IncrementRows::kCount; ++i) {
        const double* t = T + kIncrementRows.offset[i];
        double* d = D + kIncrementRows.offset[i];
        for (int f = 1; f <= kLast; ++f)
            d[f] = ((Ext(t[f - kStrideX]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideX])) / Ext(kXDivisor);
        // Integer work that hides under the divisions.
        if constexpr (Mirror) narrow[i] = NarrowExponents(t);
    }
    for (int i = 0; i < IncrementRows::kCount; ++i) {
        const double* t = T + kIncrementRows.offset[i];
        double* d = D + kIncrementRows.offset[i];
        for (int f = 1; f <= kLast; ++f)
            d[f] = ((Ext(t[f - kStrideR]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideR])) / Ext(kRDivisor) +
                   Ext(d[f]);
    }
    for (int i = 0; i < IncrementRows::kCount; ++i) {
        const double* t = T + kIncrementRows.offset[i];
        double* d = D + kIncrementRows.offset[i];
        const Ext p = rho[kIncrementRows.row[i]];
        for (int f = 1; f <= kLast; ++f) d[f] = ((Ext(t[f]) - Ext(t[f - kStrideR])) / kRStep) * p + Ext(d[f]);
    }
    for (int i = 0; i < IncrementRows::kCount; ++i) {
        const double* t = T + kIncrementRows.offset[i];
        double* d = D + kIncrementRows.offset[i];
        const Ext p = rho[kIncrementRows.row[i]];
        for (int f = 1; f <= kLast; ++f)
            d[f] = (((Ext(t[f - kStrideF]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideF])) / Ext(kFDivisor)) *
                       p * p +
                   Ext(d[f]);
    }
    for (int i = 0; i < IncrementRows::kCount; ++i) {
        double* d = D + kIncrementRows.offset[i];
        for (int f = 1; f <= kLast; ++f) {
            const double v = kStepFactor * Ext(d[f]);
            d[f] = v;
            if constexpr (Mirror) d[kColumns - 1 - f] = v;
        }
    }
}

// The same five lines for columns [first, last] of one row.
inline void RowLines(const double* t, double* d, double rho, int first, int last) {
    const Ext p = rho;
    for (int f = first; f <= last; ++f)
        d[f] = ((Ext(t[f - kStrideX]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideX])) / Ext(kXDivisor);
    for (int f = first; f <= last; ++f)
        d[f] = ((Ext(t[f - kStrideR]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideR])) / Ext(kRDivisor) + Ext(d[f]);
    for (int f = first; f <= last; ++f) d[f] = ((Ext(t[f]) - Ext(t[f - kStrideR])) / kRStep) * p + Ext(d[f]);
    for (int f = first; f <= last; ++f)
        d[f] = (((Ext(t[f - kStrideF]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideF])) / Ext(kFDivisor)) * p * p +
               Ext(d[f]);
    for (int f = first; f <= last; ++f) d[f] = kStepFactor * Ext(d[f]);
}

inline bool RowMirrored(const double* v) {
    for (int f = 1; f < kHalf; ++f)
        if (BitsOf(v[f]) != BitsOf(v[kColumns - 1 - f])) return false;
    return true;
}

// t[f] = t[f] + d[f] over columns [1, 8], or over [1, 4] with each sum
// stored to column 9 - f as well; returns the bits that changed. The copy
// is stored with the sum: reading back a half just stored cell by cell would
// stall on store forwarding.
template <bool Mirror>
inline Bits Update(double* t, const double* d) {
    constexpr int kLast = Mirror ? kHalf - 1 : kColumns - 2;
    Bits changed = 0;
    for (int f = 1; f <= kLast; ++f) {
        const double sum = Ext(t[f]) + Ext(d[f]);
        changed |= BitsOf(sum) ^ BitsOf(t[f]);
        t[f] = sum;
        if constexpr (Mirror) t[kColumns - 1 - f] = sum;
    }
    return changed;
}

}  // namespace

bool IsMirrored(const TemperatureGrid& T) {
    for (int x = 0; x < kPlanes; ++x)
        for (int r = 0; r < kRows; ++r)
            for (int f = 0; f < kHalf; ++f)
                if (BitsOf(T.v[x][r][f]) != BitsOf(T.v[x][r][kColumns - 1 - f])) return false;
    return true;
}

void FillRadialCoefficients(RadialCoefficients& k) {
    for (int r = 0; r < kRows; ++r) k.rho[r] = 0;
    for (int r = 1; r < kLastRow; ++r) {
        if (r != kInterfaceRow) k.rho[r] = kOuterRadius - kRStep * Ext(r);
    }
}

bool Step(TemperatureGrid& grid, IncrementGrid& increments, const RadialCoefficients& k, double face,
          bool& mirrored) {
    double* T = &grid.v[0][0][0];
    double* D = &increments.v[0][0][0];

    // 1, 2: increments of the two regions, from T as it stands. Every rule of
    // the step treats the columns alike from both ends, so a mirrored grid
    // stays mirrored in every row whose F line is mirror-safe. `full` marks
    // the rows that are not: they are computed and updated in full.
    bool full[IncrementRows::kCount];
    if (mirrored) {
        bool narrow[IncrementRows::kCount];
        Lines<true>(T, D, k.rho, narrow);
        for (int i = 0; i < IncrementRows::kCount; ++i) {
            const double* t = T + kIncrementRows.offset[i];
            full[i] = !narrow[i] && !SameFDifferences(t);
            if (full[i]) RowLines(t, D + kIncrementRows.offset[i], k.rho[kIncrementRows.row[i]], kHalf, kColumns - 2);
        }
    } else {
        Lines<false>(T, D, k.rho, nullptr);
    }

    // The step changes no cell where each phase leaves every bit as it was.
    Bits changed = 0;

    // 3: the last row copies its neighbour as it was before the update.
    for (int x = 1; x <= kPlanes - 2; ++x) {
        const double* from = &grid.v[x][kLastRow - 1][0];
        double* to = &grid.v[x][kLastRow][0];
        for (int f = 0; f < kColumns; ++f) changed |= BitsOf(to[f]) ^ BitsOf(from[f]), to[f] = from[f];
    }

    // 4, 5: far face and input face.
    double* far = &grid.v[kPlanes - 1][0][0];
    double* input = &grid.v[0][0][0];
    for (int i = 0; i < kPlaneCells; ++i) changed |= BitsOf(far[i]), far[i] = 0.0;
    for (int i = 0; i < kPlaneCells; ++i) changed |= BitsOf(input[i]) ^ BitsOf(face), input[i] = face;

    // 6: the interface row, an equal-weight mean of rows 9 and 11, rounded
    // once. Rows 9 and 11 are mirrored here whenever T was on entry.
    const int interfaceLast = mirrored ? kHalf - 1 : kColumns - 2;
    for (int x = 1; x <= kPlanes - 2; ++x) {
        const double* below = &grid.v[x][kInterfaceRow - 1][0];
        const double* above = &grid.v[x][kInterfaceRow + 1][0];
        double* row = &grid.v[x][kInterfaceRow][0];
        for (int f = 1; f <= interfaceLast; ++f) {
            const double mean = (kInterfaceWeight * Ext(above[f]) + kInterfaceWeight * Ext(below[f])) * kInterfaceScale;
            changed |= BitsOf(mean) ^ BitsOf(row[f]);
            row[f] = mean;
            if (mirrored) row[kColumns - 1 - f] = mean;
        }
    }

    // 7: update. Row 10 adds its zero increment like every other row. In a
    // mirrored row (T mirrored on entry, D mirrored by the shortcut) the right
    // half changes exactly as the left. A row computed in full is checked
    // after its update; the others are mirrored by construction.
    if (mirrored) {
        for (int x = 1; x <= kPlanes - 2; ++x)
            changed |= Update<true>(&grid.v[x][kInterfaceRow][0], &increments.v[x][kInterfaceRow][0]);
        bool mirroredAfter = true;
        for (int i = 0; i < IncrementRows::kCount; ++i) {
            double* t = T + kIncrementRows.offset[i];
            const double* d = D + kIncrementRows.offset[i];
            if (full[i]) {
                changed |= Update<false>(t, d);
                mirroredAfter = mirroredAfter && RowMirrored(t);
            } else {
                changed |= Update<true>(t, d);
            }
        }
        mirrored = mirroredAfter;
    } else {
        for (int x = 1; x <= kPlanes - 2; ++x)
            for (int r = 1; r < kLastRow; ++r) changed |= Update<false>(&grid.v[x][r][0], &increments.v[x][r][0]);
        mirrored = IsMirrored(grid);
    }
    return changed != 0;
}

}  // namespace thermoreg::kernel

// The step in x87 extended precision: long double has the 64-bit
// significand the model's arithmetic is defined in.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "thermal_kernel.h"

static_assert(LDBL_MANT_DIG == 64,
              "the x87 kernel needs long double with a 64-bit significand; "
              "configure with -DTHERMOREG_PORTABLE_KERNEL=ON on this target");

namespace thermoreg::kernel {

namespace {

using Ext = long double;

constexpr Ext kRStep = 0.05L;
constexpr Ext kOuterRadius = 0.7L;
constexpr float kCentreFactor = 2;
// 1.88e-5 * 0.01 formed in extended precision: one unit in the last place
// below the extended value nearest to 1.88e-7.
constexpr Ext kStepFactor = 1.88e-5L * 0.01L;
constexpr Ext kInterfaceWeight = 0.0244L;
constexpr Ext kInterfaceScale = 20.491803278688524590L;  // 1 / 0.0488

// The F difference of lines 4: first neighbour minus twice the centre, then
// the second neighbour. Written once, so that the mirror test below forms it
// exactly as the increment does.
inline Ext FDifference(double first, double centre, double second) {
    return (Ext(first) - kCentreFactor * Ext(centre)) + Ext(second);
}

// The increments of columns [1, last] of one row. The stencil, seen from the
// centre c = T[x][r][f]:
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
// when it is stored into D; the next line reads that double back. The lines
// go one at a time over the whole row: the cells of a line are independent,
// so their divisions overlap, which they hardly do cell by cell.
inline void IncrementRow(const double* t, double* d, double rho, int last) {
    const Ext p = rho;
    for (int f = 1; f <= last; ++f)
        d[f] = ((Ext(t[f - kStrideX]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideX])) / Ext(kXDivisor);
    for (int f = 1; f <= last; ++f)
        d[f] = ((Ext(t[f - kStrideR]) - kCentreFactor * Ext(t[f])) + Ext(t[f + kStrideR])) / Ext(kRDivisor) + Ext(d[f]);
    for (int f = 1; f <= last; ++f)
        d[f] = ((Ext(t[f]) - Ext(t[f - kStrideR])) / kRStep) * p + Ext(d[f]);
    for (int f = 1; f <= last; ++f)
        d[f] = (FDifference(t[f - kStrideF], t[f], t[f + kStrideF]) / Ext(kFDivisor)) * p * p + Ext(d[f]);
    for (int f = 1; f <= last; ++f) d[f] = kStepFactor * Ext(d[f]);
}

inline bool SameBits(Ext a, Ext b) { return a == b && (a != 0 || std::signbit(a) == std::signbit(b)); }

// Phases 1 and 2 for the rows [first, last]: reads only T, writes only D.
inline void IncrementRows(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k,
                          int first, int last) {
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = first; r <= last; ++r) {
            const double rho = k.rho[r];
            const double* t = &T.v[x][r][0];
            double* d = &D.v[x][r][0];
            IncrementRow(t, d, rho, kColumns - 2);
        }
    }
}

// The same for a grid whose columns f and 9 - f hold equal values. Then the
// mirror cell reads the same operands in the same order, but for line 4,
// whose neighbours it sees swapped: where that difference comes out the same
// both ways for a whole row, so do the row's increments, and half of them
// are computed. Returns false where some row had to be computed in full.
inline bool IncrementRowsMirrored(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k,
                                  int first, int last) {
    constexpr int kHalf = kColumns / 2;
    bool mirrored = true;
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = first; r <= last; ++r) {
            const double rho = k.rho[r];
            const double* t = &T.v[x][r][0];
            double* d = &D.v[x][r][0];
            bool same = true;
            for (int f = 1; f < kHalf; ++f) {
                const int m = kColumns - 1 - f;
                same &= SameBits(FDifference(t[f - 1], t[f], t[f + 1]), FDifference(t[m - 1], t[m], t[m + 1]));
            }
            if (same) {
                IncrementRow(t, d, rho, kHalf - 1);
                for (int f = 1; f < kHalf; ++f) d[kColumns - 1 - f] = d[f];
            } else {
                IncrementRow(t, d, rho, kColumns - 2);
                mirrored = false;
            }
        }
    }
    return mirrored;
}

}  // namespace

bool IsMirrored(const TemperatureGrid& T) {
    for (int x = 0; x < kPlanes; ++x)
        for (int r = 0; r < kRows; ++r)
            for (int f = 0; f < kColumns / 2; ++f)
                if (std::bit_cast<std::uint64_t>(T.v[x][r][f]) !=
                    std::bit_cast<std::uint64_t>(T.v[x][r][kColumns - 1 - f]))
                    return false;
    return true;
}

void FillRadialCoefficients(RadialCoefficients& k) {
    for (int r = 0; r < kRows; ++r) k.rho[r] = 0;
    for (int r = 1; r < kLastRow; ++r) {
        if (r != kInterfaceRow) k.rho[r] = kOuterRadius - kRStep * Ext(r);
    }
}

void Step(TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k, double face, bool& mirrored) {
    // 1, 2: increments of the two regions, from T as it stands. Every rule of
    // the step treats the columns alike from both ends, so the grid stays
    // mirror-symmetric along F as long as each line-4 difference does too.
    bool mirroredAfter = mirrored;
    if (mirrored) {
        mirroredAfter = IncrementRowsMirrored(T, D, k, 1, kInterfaceRow - 1) &
                        IncrementRowsMirrored(T, D, k, kInterfaceRow + 1, kLastRow - 1);
    } else {
        IncrementRows(T, D, k, 1, kInterfaceRow - 1);
        IncrementRows(T, D, k, kInterfaceRow + 1, kLastRow - 1);
    }

    // 3: the last row copies its neighbour as it was before the update.
    for (int x = 1; x <= kPlanes - 2; ++x)
        std::copy_n(&T.v[x][kLastRow - 1][0], kColumns, &T.v[x][kLastRow][0]);

    // 4, 5: far face and input face.
    std::fill_n(&T.v[kPlanes - 1][0][0], kRows * kColumns, 0.0);
    std::fill_n(&T.v[0][0][0], kRows * kColumns, face);

    // 6: the interface row, an equal-weight mean of rows 9 and 11, rounded once.
    for (int x = 1; x <= kPlanes - 2; ++x) {
        const double* below = &T.v[x][kInterfaceRow - 1][0];
        const double* above = &T.v[x][kInterfaceRow + 1][0];
        double* row = &T.v[x][kInterfaceRow][0];
        for (int f = 1; f <= kColumns - 2; ++f)
            row[f] = (kInterfaceWeight * Ext(above[f]) + kInterfaceWeight * Ext(below[f])) * kInterfaceScale;
    }

    // 7: update. Row 10 adds its zero increment like every other row.
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = 1; r < kLastRow; ++r) {
            double* t = &T.v[x][r][0];
            const double* d = &D.v[x][r][0];
            for (int f = 1; f <= kColumns - 2; ++f) t[f] = Ext(t[f]) + Ext(d[f]);
        }
    }
    mirrored = mirroredAfter || IsMirrored(T);
}

}  // namespace thermoreg::kernel

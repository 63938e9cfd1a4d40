// The step without the x87 unit: the same lines as the x87 kernel, each
// evaluated in the software 64-bit-significand type and rounded to double at
// every store, so that it gives the same bits on any target.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "extended_float.h"
#include "thermal_kernel.h"

// The tests build this file a second time under another namespace, to hold
// it against the x87 kernel in one binary.
#ifndef THERMOREG_KERNEL_NAMESPACE
#define THERMOREG_KERNEL_NAMESPACE kernel
#endif

namespace thermoreg::THERMOREG_KERNEL_NAMESPACE {

namespace {

using Ext = ExtendedFloat;

// The extended constants as the x87 unit holds them: each the value nearest
// to its decimal, K one unit in the last place below the value nearest to
// 1.88e-7 (the product 1.88e-5 * 0.01 formed in extended precision).
constexpr Ext kRStep = Ext::FromBits(0x3ffa, 0xcccccccccccccccd);            // 0.05
constexpr Ext kOuterRadius = Ext::FromBits(0x3ffe, 0xb333333333333333);      // 0.7
constexpr Ext kStepFactor = Ext::FromBits(0x3fe8, 0xc9dd0be7c8595335);       // K
constexpr Ext kInterfaceWeight = Ext::FromBits(0x3ff9, 0xc7e28240b780346e);  // 0.0244
constexpr Ext kInterfaceScale = Ext::FromBits(0x4003, 0xa3ef368eb04325c5);   // 1 / 0.0488
constexpr Ext kCentreFactor(2.0);
constexpr Ext kX(kXDivisor), kR(kRDivisor), kF(kFDivisor);

inline Ext FDifference(double first, double centre, double second) {
    return (Ext(first) - kCentreFactor * Ext(centre)) + Ext(second);
}

// The five lines for columns [1, last] of one row; the stencil is drawn in
// kernel_x87.cpp.
inline void IncrementRow(const double* t, double* d, double rho, int last) {
    const Ext p(rho);
    for (int f = 1; f <= last; ++f) {
        const Ext c(t[f]);
        const Ext twice = kCentreFactor * c;
        double v = double(((Ext(t[f - kStrideX]) - twice) + Ext(t[f + kStrideX])) / kX);
        v = double(((Ext(t[f - kStrideR]) - twice) + Ext(t[f + kStrideR])) / kR + Ext(v));
        v = double(((c - Ext(t[f - kStrideR])) / kRStep) * p + Ext(v));
        v = double((FDifference(t[f - kStrideF], t[f], t[f + kStrideF]) / kF) * p * p + Ext(v));
        d[f] = double(kStepFactor * Ext(v));
    }
}

inline void IncrementRows(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k, int first,
                          int last) {
    for (int x = 1; x <= kPlanes - 2; ++x)
        for (int r = first; r <= last; ++r) IncrementRow(&T.v[x][r][0], &D.v[x][r][0], k.rho[r], kColumns - 2);
}

// As in the x87 kernel: a mirrored row whose line-4 differences come out the
// same from both ends is computed for half of its columns.
inline bool IncrementRowsMirrored(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k,
                                  int first, int last) {
    constexpr int kHalf = kColumns / 2;
    bool mirrored = true;
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = first; r <= last; ++r) {
            const double* t = &T.v[x][r][0];
            double* d = &D.v[x][r][0];
            bool same = true;
            for (int f = 1; f < kHalf; ++f) {
                const int m = kColumns - 1 - f;
                const Ext a = FDifference(t[f - 1], t[f], t[f + 1]), b = FDifference(t[m - 1], t[m], t[m + 1]);
                same &= a == b && a.SignBit() == b.SignBit();
            }
            if (same) {
                IncrementRow(t, d, k.rho[r], kHalf - 1);
                for (int f = 1; f < kHalf; ++f) d[kColumns - 1 - f] = d[f];
            } else {
                IncrementRow(t, d, k.rho[r], kColumns - 2);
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
        if (r != kInterfaceRow) k.rho[r] = double(kOuterRadius - kRStep * Ext(double(r)));
    }
}

void Step(TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k, double face, bool& mirrored) {
    bool mirroredAfter = mirrored;
    if (mirrored) {
        mirroredAfter = IncrementRowsMirrored(T, D, k, 1, kInterfaceRow - 1) &
                        IncrementRowsMirrored(T, D, k, kInterfaceRow + 1, kLastRow - 1);
    } else {
        IncrementRows(T, D, k, 1, kInterfaceRow - 1);
        IncrementRows(T, D, k, kInterfaceRow + 1, kLastRow - 1);
    }

    for (int x = 1; x <= kPlanes - 2; ++x)
        std::copy_n(&T.v[x][kLastRow - 1][0], kColumns, &T.v[x][kLastRow][0]);
    std::fill_n(&T.v[kPlanes - 1][0][0], kRows * kColumns, 0.0);
    std::fill_n(&T.v[0][0][0], kRows * kColumns, face);

    for (int x = 1; x <= kPlanes - 2; ++x) {
        const double* below = &T.v[x][kInterfaceRow - 1][0];
        const double* above = &T.v[x][kInterfaceRow + 1][0];
        double* row = &T.v[x][kInterfaceRow][0];
        for (int f = 1; f <= kColumns - 2; ++f)
            row[f] = double((kInterfaceWeight * Ext(above[f]) + kInterfaceWeight * Ext(below[f])) * kInterfaceScale);
    }

    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = 1; r < kLastRow; ++r) {
            double* t = &T.v[x][r][0];
            const double* d = &D.v[x][r][0];
            for (int f = 1; f <= kColumns - 2; ++f) t[f] = double(Ext(t[f]) + Ext(d[f]));
        }
    }
    mirrored = mirroredAfter || IsMirrored(T);
}

}  // namespace thermoreg::THERMOREG_KERNEL_NAMESPACE

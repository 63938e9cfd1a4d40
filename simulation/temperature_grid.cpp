#include "temperature_grid.h"

#include <algorithm>

namespace thermoreg {

namespace {

using Ext = long double;

// One interior cell's increment. The stencil, seen from the centre c:
//
//              T[x][r+1][f]
//                    |
//   T[x][r][f-1] -- c=T[x][r][f] -- T[x][r][f+1]        (F: / 1296, * rho * rho)
//                    |
//              T[x][r-1][f]                              (R: / 0.0025, and the
//                                                         one-sided (c - below) / 0.05 * rho)
//   and along X: T[x-1][r][f] -- c -- T[x+1][r][f]       (X: / 0.0001)
//
// Each line runs in extended precision from doubles and is rounded to double
// when it is stored into d; the next line reads that double back. The
// differences keep their written order: first neighbour minus twice the
// centre, then the second neighbour added.
inline double Increment(const double* c, double rho) {
    const Ext centre2 = kCentreFactor * Ext(c[0]);
    double d = ((Ext(c[-kStrideX]) - centre2) + Ext(c[kStrideX])) / Ext(kXDivisor);
    d = ((Ext(c[-kStrideR]) - centre2) + Ext(c[kStrideR])) / Ext(kRDivisor) + Ext(d);
    d = ((Ext(c[0]) - Ext(c[-kStrideR])) / kRStep) * Ext(rho) + Ext(d);
    d = (((Ext(c[-kStrideF]) - centre2) + Ext(c[kStrideF])) / Ext(kFDivisor)) * Ext(rho) * Ext(rho) + Ext(d);
    d = kStepFactor * Ext(d);
    return d;
}

// Phases 1 and 2 for the rows [first, last]: reads only T, writes only D.
inline void IncrementRows(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k,
                          int first, int last) {
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = first; r <= last; ++r) {
            const double rho = k.rho[r];
            const double* t = &T.v[x][r][0];
            double* d = &D.v[x][r][0];
            for (int f = 1; f <= kColumns - 2; ++f) d[f] = Increment(t + f, rho);
        }
    }
}

}  // namespace

ThermalModel::ThermalModel() {
    for (int r = 0; r < kRows; ++r) rho_.rho[r] = 0;
    for (int r = 1; r < kLastRow; ++r) {
        if (r != kInterfaceRow) rho_.rho[r] = kOuterRadius - kRStep * Ext(r);
    }
    Reset();
}

void ThermalModel::Reset() {
    std::fill_n(&T_.v[0][0][0], kCells, 0.0);
    std::fill_n(&D_.v[0][0][0], kCells, 0.0);
}

void ThermalModel::TimeStep(std::int32_t inputTemperature) {
    // 1, 2: increments of the two regions, from T as it stands.
    IncrementRows(T_, D_, rho_, 1, kInterfaceRow - 1);
    IncrementRows(T_, D_, rho_, kInterfaceRow + 1, kLastRow - 1);

    // 3: the last row copies its neighbour as it was before the update.
    for (int x = 1; x <= kPlanes - 2; ++x)
        std::copy_n(&T_.v[x][kLastRow - 1][0], kColumns, &T_.v[x][kLastRow][0]);

    // 4, 5: far face and input face.
    std::fill_n(&T_.v[kPlanes - 1][0][0], kRows * kColumns, 0.0);
    std::fill_n(&T_.v[0][0][0], kRows * kColumns, double(inputTemperature));

    // 6: the interface row, an equal-weight mean of rows 9 and 11, rounded once.
    for (int x = 1; x <= kPlanes - 2; ++x) {
        const double* below = &T_.v[x][kInterfaceRow - 1][0];
        const double* above = &T_.v[x][kInterfaceRow + 1][0];
        double* row = &T_.v[x][kInterfaceRow][0];
        for (int f = 1; f <= kColumns - 2; ++f)
            row[f] = (kInterfaceWeight * Ext(above[f]) + kInterfaceWeight * Ext(below[f])) * kInterfaceScale;
    }

    // 7: update. Row 10 adds its zero increment like every other row.
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = 1; r < kLastRow; ++r) {
            double* t = &T_.v[x][r][0];
            const double* d = &D_.v[x][r][0];
            for (int f = 1; f <= kColumns - 2; ++f) t[f] = Ext(t[f]) + Ext(d[f]);
        }
    }
}

}  // namespace thermoreg

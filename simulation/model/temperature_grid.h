// The heat model: a body on a fixed 11 x 15 x 10 grid (axes X, R, F) and one
// explicit time step of it.
//
// Every number here is reproduced bit for bit: each line of the step is
// evaluated in a binary format with a 64-bit significand and rounded to
// double at every store. Plain double arithmetic gives other last bits in a
// few hundred of the 50,000 printed values of a run. The step itself lives in
// a kernel chosen at configure time (thermal_kernel.h).
#pragma once

#include <cstdint>

namespace thermoreg {

// Grid sizes: planes along X, rows along R, columns along F.
inline constexpr int kPlanes = 11;
inline constexpr int kRows = 15;
inline constexpr int kColumns = 10;
inline constexpr int kCells = kPlanes * kRows * kColumns;

// Distances between neighbours in the flat layout (f fastest, then r, then x).
inline constexpr int kStrideX = kRows * kColumns;  // 150
inline constexpr int kStrideR = kColumns;          // 10
inline constexpr int kStrideF = 1;

// Rows that take increments; row 10 is the interface, row 14 copies row 13.
inline constexpr int kInterfaceRow = 10;
inline constexpr int kLastRow = 14;

// Constants of the step, each in the precision the model holds it in.
inline constexpr double kXDivisor = 0.0001;
inline constexpr double kRDivisor = 0.0025;
inline constexpr double kFDivisor = 1296;
// The extended constants (R step 0.05, outer radius 0.7, K, the interface
// weight and scale) belong to the kernel, which holds them in its own format.

// Temperatures T[x][r][f], one contiguous block, f varying fastest.
struct TemperatureGrid {
    double v[kPlanes][kRows][kColumns];
};

// Increments D[x][r][f] of one step; same shape and layout as the temperatures.
struct IncrementGrid {
    double v[kPlanes][kRows][kColumns];
};

// rho[r] = 0.7 - 0.05 r for the rows that take increments (others unused, 0).
struct RadialCoefficients {
    double rho[kRows];
};

// The state of one run: both grids and the radius coefficients, no heap.
class ThermalModel {
public:
    ThermalModel();

    // Every temperature and increment to 0.
    void Reset();

    // Starts from the given temperatures instead of zero (increments to 0).
    void SetTemperatures(const TemperatureGrid& temperatures);

    // Advances the temperatures by one step with the input face held at
    // `inputTemperature` (converted exactly to double, so both forms give the
    // same bits for an integer). Once a step has left every cell as it was,
    // the grid is a fixed point for that face: later steps with the same face
    // (the same bits) return at once, with the grids they would have given.
    void TimeStep(std::int32_t inputTemperature) { TimeStep(double(inputTemperature)); }
    void TimeStep(double faceTemperature);

    // Cell read, 0-based indices; the caller keeps them inside the grid.
    double Cell(int x, int r, int f) const { return T_.v[x][r][f]; }

    const TemperatureGrid& Temperatures() const { return T_; }
    const IncrementGrid& Increments() const { return D_; }
    const RadialCoefficients& Coefficients() const { return rho_; }

    // Whether columns f and 9 - f of T hold the same bits; while they do, a
    // step computes half of the increments and mirrors the rest.
    bool Mirrored() const { return mirrored_; }

    // Whether the last step changed no cell of T, so that steps with the
    // same face are no longer computed. A step with another face, Reset and
    // SetTemperatures end it.
    bool AtFixedPoint() const { return atFixedPoint_; }

private:
    TemperatureGrid T_;
    IncrementGrid D_;
    RadialCoefficients rho_;
    bool mirrored_ = true;
    bool atFixedPoint_ = false;
    std::uint64_t fixedFace_ = 0;  // bits of the face of that step
};

}  // namespace thermoreg

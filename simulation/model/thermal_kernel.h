// The step of the heat model, behind one interface so that the build can pick
// the kernel that reproduces the model's arithmetic on its target: x87
// extended precision where long double has a 64-bit significand, a portable
// one elsewhere. Internal to simulation/.
#pragma once

#include "model/temperature_grid.h"

namespace thermoreg::kernel {

// rho[r] = 0.7 - 0.05 r in the 64-bit-significand format, rounded to double,
// for the rows that take increments; 0 elsewhere.
void FillRadialCoefficients(RadialCoefficients& k);

// Whether columns f and 9 - f of T hold the same bits.
bool IsMirrored(const TemperatureGrid& T);

// The seven phases of one step with the input face at `face`. `mirrored`
// tells whether T is mirror-symmetric along F on entry and is updated for
// the grid after the step. Returns whether any cell of T has other bits
// after the step than before. False means T is a fixed point of the step
// with this face: another step with it leaves T and D as they are.
bool Step(TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k, double face, bool& mirrored);

}  // namespace thermoreg::kernel

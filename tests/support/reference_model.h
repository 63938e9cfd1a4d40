// The heat model and the text form written out as plainly as they read, with
// nothing shared with the program's own kernel and formatter: the tests hold
// those against this, bit for bit, and the benchmarks time both.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#if LDBL_MANT_DIG != 64
#include "model/extended_float.h"
#endif

namespace reference {

// The 64-bit-significand format: the x87 long double where the target has
// it, the software type elsewhere.
#if LDBL_MANT_DIG == 64
using Extended = long double;
#else
using Extended = thermoreg::ExtendedFloat;
#endif

struct Model {
    double T[11][15][10];
    double D[11][15][10];
    double rho[15];

    Model();
    void Reset();
    void TimeStep(std::int32_t inputTemperature) { TimeStep(double(inputTemperature)); }
    // The face held at any double, as the closed loop drives it.
    void TimeStep(double face);
};

// The 15-digit text form via printf's 18 digits; '.' or the given separator.
std::string Text(double value, char separator = '.');

}  // namespace reference

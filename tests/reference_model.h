// The heat model and the text form written out as plainly as they read, with
// nothing shared with the program's own kernel and formatter: the tests hold
// those against this, bit for bit, and the benchmarks time both.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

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

/*
 * Steps a heat grid and formats doubles in the most literal way, as the yardstick for the faster
 * code. TimeStep first derives the increments D from the old temperatures T, then sets the edges
 * and row 10, and only then adds D to T. This order and the rounding to double after each
 * statement are part of the result, since tests compare the bits. Text is independent of the
 * model.
 */
#include "reference_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {

namespace {

typedef Extended E;
#if LDBL_MANT_DIG == 64
const E kH = 0.05L, kOuter = 0.7L, K = (E)1.88e-5L * (E)0.01L, kWeight = 0.0244L, kScale = 20.491803278688524590L;
#else
// Without extended literals: each constant the quotient of the integers of
// its decimal, which rounds to the value nearest to that decimal (for the
// scale, 1250 / 61 rounds as 20.491803278688524590 does).
const E kH = E(1.0) / E(20.0), kOuter = E(7.0) / E(10.0),
        K = (E(188.0) / E(10000000.0)) * (E(1.0) / E(100.0)), kWeight = E(244.0) / E(10000.0),
        kScale = E(1250.0) / E(61.0);
#endif

}  // namespace

Model::Model() {
    for (int r = 0; r < 15; r++) rho[r] = 0;
    // Row 10 keeps 0 because it gets its temperature from its neighbours and not from an
    // increment. The others run from 0.65 in row 1 to 0.05 in row 13, formed in extended precision
    // and rounded once.
    for (int r = 1; r <= 13; r++)
        if (r != 10) rho[r] = (double)(kOuter - kH * (Extended)(double)r);
    Reset();
}

void Model::Reset() {
    for (int x = 0; x < 11; x++)
        for (int r = 0; r < 15; r++)
            for (int f = 0; f < 10; f++) T[x][r][f] = 0, D[x][r][f] = 0;
}

void Model::TimeStep(double input) {
    const double dx = 0.0001, dr = 0.0025, dfi = 1296;
    const E h = kH;
    const float two = 2;
    for (int pass = 0; pass < 2; pass++) {
        int r0 = pass == 0 ? 1 : 11, r1 = pass == 0 ? 9 : 13;
        for (int x = 1; x <= 9; x++)
            for (int r = r0; r <= r1; r++)
                for (int f = 1; f <= 8; f++) {
                    // Each of these statements stores its partial sum as a double before the next
                    // term is added. Merging them would drop roundings and change the last bits.
                    D[x][r][f] = (double)(((E)T[x - 1][r][f] - (E)two * (E)T[x][r][f] + (E)T[x + 1][r][f]) / (E)dx);
                    D[x][r][f] = (double)(((E)T[x][r - 1][f] - (E)two * (E)T[x][r][f] + (E)T[x][r + 1][f]) / (E)dr +
                                          (E)D[x][r][f]);
                    D[x][r][f] = (double)((((E)T[x][r][f] - (E)T[x][r - 1][f]) / h) * (E)rho[r] + (E)D[x][r][f]);
                    D[x][r][f] =
                        (double)((((E)T[x][r][f - 1] - (E)two * (E)T[x][r][f] + (E)T[x][r][f + 1]) / (E)dfi) *
                                     (E)rho[r] * (E)rho[r] +
                                 (E)D[x][r][f]);
                    D[x][r][f] = (double)(K * (E)D[x][r][f]);
                }
    }
    // Row 14 takes row 13 before the increments are added, so it lags one step behind.
    for (int x = 1; x <= 9; x++)
        for (int f = 0; f <= 9; f++) T[x][14][f] = T[x][13][f];
    for (int r = 0; r < 15; r++)
        for (int f = 0; f < 10; f++) T[10][r][f] = 0;
    // Set after the increments, so a new face value reaches plane 1 only in the next step.
    for (int r = 0; r < 15; r++)
        for (int f = 0; f < 10; f++) T[0][r][f] = input;
    // kWeight * kScale is 0.0244 * 20.4918, about 0.5, so row 10 becomes the mean of rows 9 and 11
    // as they were before this step. Its D stays 0, so the loop below does not move it.
    for (int x = 1; x <= 9; x++)
        for (int f = 1; f <= 8; f++)
            T[x][10][f] = (double)((kWeight * (E)T[x][11][f] + kWeight * (E)T[x][9][f]) * kScale);
    for (int x = 1; x <= 9; x++)
        for (int r = 1; r <= 13; r++)
            for (int f = 1; f <= 8; f++) T[x][r][f] = (double)((E)T[x][r][f] + (E)D[x][r][f]);
}

std::string Text(double value, char separator) {
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", value < 0 ? -value : value);  // C locale: '.'
    std::string digits;
    digits += buf[0];
    digits.append(buf + 2, 17);
    int exp = std::atoi(std::strchr(buf, 'e') + 1);
    std::string d = digits.substr(0, 15);
    // Only the 16th digit decides the rounding. Fifteen nines followed by a 5 or more carry all
    // the way, leaving "1" and a higher exponent.
    if (digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && d[i] == '9') d[i--] = '0';
        if (i >= 0) d[i]++;
        else d = "1", exp++;
    }
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    // Digits before the decimal point: 200 has 3, while 0.00070688 has -3 and so gets three zeros
    // after the point. 1.3289344E-6 would give -5 and takes the exponent form.
    int E = exp + 1;
    std::string s = value < 0 ? "-" : "";
    if (E >= -3 && E <= 15) {
        if (E <= 0) {
            s += "0";
            s += separator;
            s += std::string(-E, '0') + d;
        } else {
            std::string ip = (int)d.size() >= E ? d.substr(0, E) : d + std::string(E - d.size(), '0');
            s += ip;
            if ((int)d.size() > E) {
                s += separator;
                s += d.substr(E);
            }
        }
    } else {
        s += d[0];
        if (d.size() > 1) {
            s += separator;
            s += d.substr(1);
        }
        s += "E" + std::to_string(E - 1);
    }
    return s;
}

}  // namespace reference

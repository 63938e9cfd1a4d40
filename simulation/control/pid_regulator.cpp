/*
 * Works out the regulator's coefficients once and then steps it, each Sample call carrying I, D
 * and the last measurement to the next, so calls must come once per sample period and in time
 * order.
 */
#include "control/pid_regulator.h"

#include <algorithm>
#include <cmath>

namespace thermoreg {

PidCoefficients PidCoefficientsOf(const RegulatorSettings& s) {
    PidCoefficients c;
    c.derivative = s.gains.td > 0;
    c.integral = std::isfinite(s.gains.ti);
    const double Kc = s.gains.kc, Ti = s.gains.ti, Td = s.gains.td, N = s.filter, hs = s.samplePeriod;
    if (c.derivative) {
        c.dKeep = Td / (Td + N * hs);
        c.dGain = Kc * Td * N / (Td + N * hs);
    }
    if (c.integral) {
        const double Tt = c.derivative ? std::sqrt(Ti * Td) : Ti;
        c.iGain = Kc * hs / Ti;
        c.iTrack = hs / Tt;
    }
    return c;
}

PidRegulator::PidRegulator(const RegulatorSettings& s)
    : r_(s.setpoint),
      br_(s.setpointWeight * s.setpoint),
      kc_(s.gains.kc),
      umin_(s.umin),
      umax_(s.umax),
      c_(PidCoefficientsOf(s)) {}

double PidRegulator::Sample(double y) {
    const double e = r_ - y;
    // With b = 1, b * r is r itself: the same P as Kc * e.
    const double P = kc_ * (br_ - y);
    D_ = c_.derivative ? c_.dKeep * D_ - c_.dGain * (y - yPrev_) : 0;
    const double v = P + I_ + D_;
    u_ = std::min(std::max(v, umin_), umax_);
    I_ = c_.integral ? I_ + c_.iGain * e + c_.iTrack * (u_ - v) : 0;
    yPrev_ = y;
    return u_;
}

}  // namespace thermoreg

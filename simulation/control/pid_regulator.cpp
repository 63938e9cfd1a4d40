/*
 * Computes a clamped PID output one sample at a time from coefficients fixed at construction.
 * Sample carries the integral, derivative and last measurement forward, so it must be called once
 * per period, in order.
 */
#include "control/pid_regulator.h"

#include <algorithm>
#include <cmath>

namespace thermoreg {

PidRegulator::PidRegulator(const RegulatorSettings& s)
    : r_(s.setpoint),
      br_(s.setpointWeight * s.setpoint),
      kc_(s.gains.kc),
      umin_(s.umin),
      umax_(s.umax),
      derivative_(s.gains.td > 0),
      integral_(std::isfinite(s.gains.ti)) {
    const double Kc = s.gains.kc, Ti = s.gains.ti, Td = s.gains.td, N = s.filter, hs = s.samplePeriod;
    if (derivative_) {
        dKeep_ = Td / (Td + N * hs);
        dGain_ = Kc * Td * N / (Td + N * hs);
    }
    if (integral_) {
        // With Ti = 4 and Td = 1, Tt is 2.
        const double Tt = derivative_ ? std::sqrt(Ti * Td) : Ti;
        iGain_ = Kc * hs / Ti;
        iTrack_ = hs / Tt;
    }
}

double PidRegulator::Sample(double y) {
    const double e = r_ - y;
    // With b = 1, b * r is r itself: the same P as Kc * e.
    const double P = kc_ * (br_ - y);
    D_ = derivative_ ? dKeep_ * D_ - dGain_ * (y - yPrev_) : 0;
    const double v = P + I_ + D_;
    u_ = std::min(std::max(v, umin_), umax_);
    // Updated after u_, so e acts through the integral from the next sample on; v = 1200 clamped
    // to 1000 adds -200 * iTrack_.
    I_ = integral_ ? I_ + iGain_ * e + iTrack_ * (u_ - v) : 0;
    yPrev_ = y;
    return u_;
}

}  // namespace thermoreg

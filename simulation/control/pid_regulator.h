// The sampled regulator of the closed loop, in double arithmetic, so that a
// run can be reproduced anywhere. At each sample, with hs the sample period:
//
//   e = r - y
//   P = Kc * (b*r - y)              // b the setpoint weight, 0..1; b = 1 gives Kc * e
//   D = Td > 0 ? (Td / (Td + N*hs)) * D - (Kc*Td*N / (Td + N*hs)) * (y - y_prev) : 0
//   v = P + I + D
//   u = min(max(v, umin), umax)
//   I = Ti finite ? I + (Kc*hs/Ti) * e + (hs/Tt) * (u - v) : 0   // Tt = Ti for PI, sqrt(Ti*Td) for PID
//   y_prev = y
//
// starting from I = 0, D = 0, y_prev = 0, u = 0. The coefficients are worked
// out once; each is the same double the line above computes.
#pragma once

#include "control/pid_gains.h"
#include "control/sampled_controller.h"

namespace thermoreg {

struct RegulatorSettings {
    PidGains gains;
    double filter = kDefaultDerivativeFilter;  // N
    double samplePeriod = 0.01;                // hs, s
    double setpoint = 100;                     // r
    double umin = 0, umax = 1000;
    double setpointWeight = 1;                 // b
};

// The coefficients the regulator works out once from its settings, each the
// double the line above computes; what a regulator exported for a device
// prints, so that the device's arithmetic starts from the same bits. With no
// derivative (Td = 0) the D pair is 0, with no integral (Ti infinite) the I
// pair.
struct PidCoefficients {
    bool derivative = false, integral = false;
    double dKeep = 0, dGain = 0;  // Td / (Td + N*hs), Kc*Td*N / (Td + N*hs)
    double iGain = 0, iTrack = 0;  // Kc*hs/Ti, hs/Tt
};
PidCoefficients PidCoefficientsOf(const RegulatorSettings& settings);

class PidRegulator final : public SampledController {
public:
    explicit PidRegulator(const RegulatorSettings& settings);

    // One sample of the measurement; returns the new output u.
    double Sample(double y) override;
    double Output() const { return u_; }

private:
    double r_, br_, kc_, umin_, umax_;  // br_ = b * r
    PidCoefficients c_;
    double I_ = 0, D_ = 0, yPrev_ = 0, u_ = 0;
};

}  // namespace thermoreg

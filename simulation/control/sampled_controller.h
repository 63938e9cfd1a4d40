// What a closed loop asks of its controller: at each sample it is given the
// measurement y (the sensor after the step before the sample, 0 at the
// first) and returns the output u, which the loop then holds until the next
// sample. The PID regulator (pid_regulator.h) is one; a relay is another.
#pragma once

namespace thermoreg {

class SampledController {
public:
    virtual ~SampledController() = default;
    // One sample of the measurement; returns the new output u.
    virtual double Sample(double y) = 0;
};

}  // namespace thermoreg

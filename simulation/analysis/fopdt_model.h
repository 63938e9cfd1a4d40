// The first-order-plus-delay model of the plant, K e^(-theta s) / (tau s + 1),
// read off an open-loop step response: K is the response's gain, theta and
// tau the delay and the time constant of its two-point fit (step_response.h).
#pragma once

#include <optional>
#include <span>

#include "analysis/step_response.h"

namespace thermoreg {

struct FopdtModel {
    double gain = 1;          // K
    double delay = 0;         // theta, s
    double timeConstant = 1;  // tau, s
};

// None where the response defines no gain (input 0, or a sensor the heat
// never reaches).
std::optional<FopdtModel> FitFopdt(const std::optional<StepCharacteristics>& characteristics);

// The open-loop samples of a run with the face held at `input`.
std::optional<FopdtModel> FitFopdt(std::span<const double> times, std::span<const double> values, double input);

}  // namespace thermoreg

/*
 * Keeps the temperatures, D_ and the mirrored_ flag in step with each other while kernel::Step
 * advances them; rho_ is filled once and survives Reset.
 */
#include "temperature_grid.h"

#include <algorithm>

#include "thermal_kernel.h"

namespace thermoreg {

ThermalModel::ThermalModel() {
    kernel::FillRadialCoefficients(rho_);
    Reset();
}

void ThermalModel::Reset() {
    std::fill_n(&T_.v[0][0][0], kCells, 0.0);
    std::fill_n(&D_.v[0][0][0], kCells, 0.0);
    mirrored_ = true;
}

void ThermalModel::SetTemperatures(const TemperatureGrid& temperatures) {
    Reset();
    T_ = temperatures;
    // Reset has just set the flag to true, which the given temperatures need not satisfy.
    mirrored_ = kernel::IsMirrored(T_);
}

void ThermalModel::TimeStep(double faceTemperature) { kernel::Step(T_, D_, rho_, faceTemperature, mirrored_); }

}  // namespace thermoreg

/*
 * Keeps two flags about the grids, mirror symmetry and a fixed point, that let steps be shortened
 * or skipped, and leaves the arithmetic to the kernel.
 */
#include "model/temperature_grid.h"

#include <algorithm>
#include <bit>

#include "model/thermal_kernel.h"

namespace thermoreg {

ThermalModel::ThermalModel() {
    kernel::FillRadialCoefficients(rho_);
    Reset();
}

void ThermalModel::Reset() {
    std::fill_n(&T_.v[0][0][0], kCells, 0.0);
    std::fill_n(&D_.v[0][0][0], kCells, 0.0);
    mirrored_ = true;
    atFixedPoint_ = false;
}

void ThermalModel::SetTemperatures(const TemperatureGrid& temperatures) {
    Reset();
    T_ = temperatures;
    // Given temperatures may be lopsided, and a wrong true would mirror increments that differ.
    mirrored_ = kernel::IsMirrored(T_);
}

void ThermalModel::TimeStep(double faceTemperature) {
    const std::uint64_t face = std::bit_cast<std::uint64_t>(faceTemperature);
    if (atFixedPoint_ && face == fixedFace_) return;
    atFixedPoint_ = !kernel::Step(T_, D_, rho_, faceTemperature, mirrored_);
    fixedFace_ = face;
}

}  // namespace thermoreg

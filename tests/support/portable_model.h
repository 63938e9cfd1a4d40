// The portable kernel beside the x87 one in one binary: the x87 kernel
// behind ThermalModel, the portable one built once more under the namespace
// thermoreg::portable_kernel and stepped on its own grids.
#pragma once

#include <cstring>
#include <string>

#include "numeric_print.h"
#include "model/temperature_grid.h"

#define kernel portable_kernel
#include "model/thermal_kernel.h"
#undef kernel

using thermoreg::ThermalModel;
namespace portable = thermoreg::portable_kernel;

// The portable kernel's own state, stepped beside a ThermalModel.
struct PortableModel {
    thermoreg::TemperatureGrid T{};
    thermoreg::IncrementGrid D{};
    thermoreg::RadialCoefficients k{};
    bool mirrored = true;

    PortableModel() { portable::FillRadialCoefficients(k); }
    explicit PortableModel(const thermoreg::TemperatureGrid& start) : PortableModel() {
        T = start;
        mirrored = portable::IsMirrored(T);
    }
    void Step(double face) { portable::Step(T, D, k, face, mirrored); }
};

inline std::string FirstDifference(const ThermalModel& m, const PortableModel& p, long step) {
    const double* a = &m.Temperatures().v[0][0][0];
    const double* b = &p.T.v[0][0][0];
    const double* da = &m.Increments().v[0][0][0];
    const double* db = &p.D.v[0][0][0];
    for (int i = 0; i < thermoreg::kCells; ++i) {
        if (!SameBits(a[i], b[i]) || !SameBits(da[i], db[i]))
            return "step " + std::to_string(step) + " cell " + std::to_string(i) + ": T x87 " + Bits(a[i]) +
                   " portable " + Bits(b[i]) + ", D x87 " + Bits(da[i]) + " portable " + Bits(db[i]);
    }
    return "mirror flag only: x87 " + std::to_string(m.Mirrored()) + ", portable " + std::to_string(p.mirrored);
}

inline bool Same(const ThermalModel& m, const PortableModel& p) {
    return std::memcmp(&m.Temperatures(), &p.T, sizeof p.T) == 0 &&
           std::memcmp(&m.Increments(), &p.D, sizeof p.D) == 0 && m.Mirrored() == p.mirrored;
}


// The regulator of a closed loop (pid_regulator.h) as source code for the
// device that is to run it: a self-contained C header (C99, also valid C++)
// or a Python module (3.8+), with no dependency.
//
// The generated step is the lab's PidRegulator::Sample operation for
// operation, in its order, and the coefficients the lab works out once
// (PidCoefficientsOf) are printed as the doubles the lab computed, each in
// its shortest round-trip form. So on IEEE-754 binary64 arithmetic without
// FMA contraction or excess precision the device's u is the lab's u bit for
// bit, fed the same r and y at each sample (the lab runs r constant: its
// setpoint).
//
// C:      typedef struct thermoreg_pid thermoreg_pid;  (fields in the header)
//         static inline void thermoreg_pid_init(thermoreg_pid *p);
//         static inline double thermoreg_pid_step(thermoreg_pid *p, double r, double y);
//         #define THERMOREG_PID_SAMPLE_PERIOD 0.05
// Python: SAMPLE_PERIOD = 0.05; class Pid: __init__(self), step(self, r, y) -> float
//
// Each file starts with a comment: what it is, the settings and where they
// came from, the sample period to call it at and the operation order.
//
// Example: Kc = 2, Ti = 40, hs = 0.05 s gives i_gain = Kc*hs/Ti = 0.0025
// and i_track = hs/Ti = 0.00125, printed as "0.0025" and "0.00125".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/fopdt_model.h"
#include "control/closed_loop.h"
#include "control/loop_margins.h"

namespace thermoreg {

enum class ExportLanguage { C, Python };

// "c" and "python"; none for anything else.
std::optional<ExportLanguage> ExportLanguageNamed(std::string_view name);

// Where the settings came from, for the file's comment only.
struct RegulatorOrigin {
    std::string plant;                        // the plant's Description() (plant/plant.h)
    std::string rule;                         // "simc, pi", "SIMC, ПИ"; empty: gains given by hand
    std::optional<FopdtModel> model;          // fitted to that run
    std::optional<LoopMargins> plantMargins;  // of the loop on the plant at the sample period
    std::string noMarginsReason = "the plant has no response";  // said where plantMargins is none
    std::optional<double> msLimit;            // M of the optimum under Ms <= M
    // A plant whose loop ran in deviations from its operating point (a
    // measured record's): the device's r, y and u are absolute, so the step
    // takes r - y0 and y - y0 in and gives u0 + u out, the settings (the
    // limits among them) staying the lab's deviations. None: no such lines.
    struct OperatingPoint {
        double u0 = 0, y0 = 0;
    };
    std::optional<OperatingPoint> operatingPoint;
};

// The source text. Checks the settings as the loop does (CheckLoopSettings,
// whose LoopSettingError it throws): what the loop refuses is not exported.
// The setpoint and load of `settings` are the lab's loop's, named in the
// comment.
std::string ExportRegulator(const LoopSettings& settings, const RegulatorOrigin& origin, ExportLanguage language);

// The file name a save suggests: "thermoreg_pid.h", "thermoreg_pid.py".
std::string_view ExportFileName(ExportLanguage language);

}  // namespace thermoreg

// The closed loop on the grid model itself: a sampled regulator drives the
// input face, and beside it the same regulator on the fitted model gives the
// loop that model predicts.
//
// With steps n = 1..N of 0.01 s, k = n - 1 and t = StepTime(k):
//   - start: the grid reset, the regulator at rest (pid_regulator.h), y = 0;
//   - when k is a multiple of m (the sample period hs = StepTime(m)), the
//     regulator samples y, the sensor's value after step k (0 for k = 0);
//     between samples u is held;
//   - face(n) = u + (t >= td ? d : 0); the grid takes step n with it;
//   - the record keeps StepTime(n), the sensor's value, u and face(n).
// The predicted loop runs its own regulator on its own output:
//   y_model(n) = a * y_model(n-1) + K * (1 - a) * face_model(n - q),
//   a = exp(-0.01 / tau), q = round(theta / 0.01), face_model(j) = 0 for j < 1,
// with K * (1 - a) worked out first.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "fopdt_model.h"
#include "pid_regulator.h"
#include "simulation_run.h"
#include "temperature_grid.h"

namespace thermoreg {

inline constexpr int kMaxSampleSteps = 1000;  // 10 s

struct LoopSettings {
    PidGains gains;
    double filter = kDefaultDerivativeFilter;  // N
    double setpoint = 100;                     // r
    double umin = 0, umax = 1000;
    int sampleSteps = 1;                     // m, 1..kMaxSampleSteps
    double disturbance = 0;                  // d, added to the face from td on
    std::optional<double> disturbanceTime;   // td, s; half the run time when not given
    SensorPosition sensor;
    std::int32_t seconds = 500;

    int Steps() const { return seconds * kStepsPerSecond; }
    double SamplePeriod() const { return StepTime(sampleSteps); }
    double LoadTime() const { return disturbanceTime.value_or(seconds / 2.0); }
    RegulatorSettings Regulator() const;
};

// The number of 0.01 s steps in a sample period of `seconds`: the m in
// 1..kMaxSampleSteps with StepTime(m) == seconds (so "0.05" gives 5, and
// "0.055" nothing).
std::optional<int> SampleStepsOf(double seconds);

// Throws ERangeError, with a message naming the value, where a setting is
// outside its range: Kc <= 0 or not finite, Ti <= 0 or NaN, Td < 0 or not
// finite, Td > 0 with an infinite Ti, N <= 0 or not finite, umin > umax or
// either not finite, m outside 1..kMaxSampleSteps, a setpoint, load or load
// time that is not finite, the sensor outside the grid, the run time outside
// 1..10000 s.
void CheckLoopSettings(const LoopSettings& settings);

// A closed-loop run's result, one entry per step taken in each column.
struct LoopRecord {
    LoopSettings settings;
    std::optional<FopdtModel> model;  // of the predicted loop; yModel is empty without it
    std::vector<double> times, y, u, face, yModel;
    int stepsTaken = 0;
    bool completed = false;

    double Setpoint() const { return settings.setpoint; }
};

// Told of a run's progress, on the running thread.
class LoopObserver {
public:
    virtual ~LoopObserver() = default;
    // Every kLoopProgressSteps steps and after the last step taken.
    virtual void LoopProgress(const LoopRecord& record) = 0;
};

inline constexpr int kLoopProgressSteps = 500;

class ClosedLoopRun {
public:
    // Checks the settings (CheckLoopSettings), then runs; the columns are
    // reserved in full before the first step, so they never move. `model`:
    // the fitted model for the predicted loop, if any (a non-finite or
    // negative delay or time constant counts as none).
    LoopRecord Run(const LoopSettings& settings, const std::optional<FopdtModel>& model,
                   LoopObserver* observer = nullptr);

    // May be called from any thread; the run stops before its next step.
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
    ThermalModel grid_;
};

}  // namespace thermoreg

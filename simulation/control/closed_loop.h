// The closed loop on the grid model itself: a sampled regulator drives the
// input face, and beside it the same regulator on the fitted model gives the
// loop that model predicts. The same loop runs on any plant that takes
// steps of 0.01 s (LoopStepper) under any sampled controller
// (sampled_controller.h), the PID of the settings by default.
//
// With steps n = 1..N of 0.01 s, k = n - 1 and t = StepTime(k):
//   - start: the plant at rest (the grid reset), the regulator at rest
//     (pid_regulator.h), y = 0;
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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/fopdt_model.h"
#include "control/pid_regulator.h"
#include "control/sampled_controller.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "model/temperature_grid.h"
#include "text/text_to_int.h"

namespace thermoreg {

inline constexpr int kMaxSampleSteps = 1000;  // 10 s

struct LoopSettings {
    PidGains gains;
    double filter = kDefaultDerivativeFilter;  // N
    double setpoint = 100;                     // r
    double setpointWeight = 1;                 // b, 0..1: P = Kc * (b*r - y)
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

// Bounds that keep every value of a run finite. With |r|, |umin|, |umax|,
// |d| <= kMaxLoopTemperature the error and the sensor stay within a few
// times that; with Kc, Ti, Td <= kMaxLoopGain and N within its range, Kc*e,
// Kc*Td*N, Td/N and N*hs stay far from overflow, and so do the figures
// (e^2 summed over a million steps).
inline constexpr double kMaxLoopTemperature = 1e12;  // degrees
inline constexpr double kMaxLoopGain = 1e12;         // Kc; Ti and Td in s
inline constexpr double kMinDerivativeFilter = 1e-3, kMaxDerivativeFilter = 1e6;

// The setting a refusal is about, for the caller to name its own field or
// option.
enum class LoopSetting {
    Kc, Ti, Td, Filter, Setpoint, SetpointWeight, Umin, Umax, SamplePeriod, Disturbance, DisturbanceTime, Sensor, Time
};

class LoopSettingError : public ERangeError {
public:
    LoopSettingError(LoopSetting setting, std::string message) : ERangeError(std::move(message)), setting_(setting) {}
    LoopSetting Setting() const { return setting_; }

private:
    LoopSetting setting_;
};

// Throws LoopSettingError, with a message naming the value, where a setting
// is outside its range: Kc <= 0 or above kMaxLoopGain; Ti <= 0, NaN, or
// finite and above kMaxLoopGain; Td < 0, above kMaxLoopGain or not finite;
// Td > 0 with an infinite Ti; N outside kMinDerivativeFilter..
// kMaxDerivativeFilter; umin > umax; b outside [0, 1] or NaN; m outside 1..kMaxSampleSteps; a
// setpoint, limit or load that is not finite or above kMaxLoopTemperature in
// magnitude; a load time that is not finite; the sensor outside the grid,
// the run time outside 1..10000 s. And where the sampled integral would run
// away: a finite Ti, or for PID the tracking time Tt = sqrt(Ti*Td), not
// above half the sample period. Held at a limit, the integral takes
// I <- (1 - hs/Tt) I + ... each sample, which diverges once hs/Tt >= 2; and
// Ti > hs/2 keeps its step Kc*hs/Ti*e below 2 Kc*e.
void CheckLoopSettings(const LoopSettings& settings);

// A closed-loop run's result: its settings, the fitted model of its
// predicted loop, and the run record (run_record.h, whose threading rules
// hold) with the times, the sensor on the grid as Values(0), and the
// columns "u", "face" and, with a model, "y_model". The record's input
// temperature is 0: the face follows the "face" column. Copies share the
// record.
inline constexpr std::string_view kLoopOutputColumn = "u";
inline constexpr std::string_view kLoopFaceColumn = "face";
inline constexpr std::string_view kLoopModelColumn = "y_model";

class LoopRecord {
public:
    // Checks the settings (CheckLoopSettings) and allocates every column. A
    // model whose delay or time constant is negative or not finite, or whose
    // gain is not finite, counts as none.
    LoopRecord(const LoopSettings& settings, const std::optional<FopdtModel>& model);

    const LoopSettings& Settings() const { return settings_; }
    const std::optional<FopdtModel>& Model() const { return model_; }
    double Setpoint() const { return settings_.setpoint; }
    const std::shared_ptr<RunRecord>& Record() const { return record_; }

    // As RunRecord's: take n = Steps() once and pass it to each column.
    int Steps() const { return record_->Steps(); }
    bool Finished() const { return record_->Finished(); }
    bool Completed() const { return record_->Completed(); }
    std::span<const double> Times(int steps) const { return record_->Times(steps); }
    std::span<const double> Y(int steps) const { return record_->Values(0, steps); }
    std::span<const double> U(int steps) const { return record_->Column(0, steps); }
    std::span<const double> Face(int steps) const { return record_->Column(1, steps); }
    // Empty without a model.
    std::span<const double> YModel(int steps) const {
        return model_ ? record_->Column(2, steps) : std::span<const double>();
    }
    // The step at which a value of the run (the grid's or the predicted
    // loop's) stopped being finite: the run ended before it, and the record
    // holds the steps up to there. None while every value is finite. Read
    // it once the record is finished.
    std::optional<int> NotFiniteStep() const {
        const int n = notFinite_->load(std::memory_order_relaxed);
        return n ? std::optional(n) : std::nullopt;
    }

private:
    LoopSettings settings_;
    std::optional<FopdtModel> model_;
    std::shared_ptr<RunRecord> record_;
    std::shared_ptr<std::atomic<int>> notFinite_ = std::make_shared<std::atomic<int>>(0);
    friend class ClosedLoopRun;
};

// Told of a run's progress, on the running thread.
class LoopObserver {
public:
    virtual ~LoopObserver() = default;
    // Every kLoopProgressSteps steps and after the last step taken.
    virtual void LoopProgress(const LoopRecord& record) = 0;
};

inline constexpr int kLoopProgressSteps = 500;

// A plant as the loop steps it, 0.01 s at a time.
class LoopStepper {
public:
    virtual ~LoopStepper() = default;
    // Back to rest: the state every loop starts from.
    virtual void Reset() = 0;
    // One step of 0.01 s with the input `face` held over it; returns the
    // sensor after it.
    virtual double Step(double face) = 0;
};

class ClosedLoopRun {
public:
    // Runs the grid's loop into `record`, which has not been run before
    // (std::invalid_argument otherwise): the settings' PID on the grid, the
    // sensor the settings'. True when every step was taken, false when
    // RequestStop cut it short.
    bool Run(const LoopRecord& record, LoopObserver* observer = nullptr);
    // Makes the record (ERangeError for bad settings) and runs into it.
    LoopRecord Run(const LoopSettings& settings, const std::optional<FopdtModel>& model,
                   LoopObserver* observer = nullptr);
    // The grid's loop under `controller` (see below); `record` without a
    // model.
    bool Run(const LoopRecord& record, SampledController& controller, LoopObserver* observer = nullptr);
    // The same loop, the settings' PID, on another plant (reset first); the
    // settings' sensor is then only carried in the record.
    bool Run(const LoopRecord& record, LoopStepper& plant, LoopObserver* observer = nullptr);
    // The loop's primitive: `controller` samples y and its output is held,
    // in place of the settings' PID, whose gains, filter, weight and limits
    // then go unused (a controller keeps its own limits). `modelController`
    // drives the predicted loop: needed where the record has a model
    // (std::invalid_argument otherwise), ignored where it has none. Both
    // are taken as they are, at rest for a run from rest.
    bool Run(const LoopRecord& record, LoopStepper& plant, SampledController& controller,
             SampledController* modelController, LoopObserver* observer = nullptr);

    // May be called from any thread. The run in progress stops before its
    // next step; a request made between runs stops the next run at its
    // start. Each request stops one run: Run clears it when it returns.
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
    ThermalModel grid_;
};

}  // namespace thermoreg

// The relay test (Astrom and Hagglund): a relay around a bias makes the loop
// oscillate, and the oscillation's amplitude and period are measured.
//
// The relay, sampled as the regulator is (u held between samples), with
// r the setpoint, eps >= 0 the hysteresis, d+ and d- > 0 its amplitudes:
//
//   e = r - y
//   e >  eps:  u = bias + d+
//   e < -eps:  u = bias - d-
//   otherwise  u unchanged            (it starts at bias + d+)
//
// The run: the loop's primitive (closed_loop.h, ClosedLoopRun's loop under a
// sampled controller: samples when k is a multiple of m, y = 0 at k = 0, the
// face u + load from td on) on the body's grid or on any plant of the lab
// (plant.h), until the oscillation is steady or the run's time ends.
// Measured on the sampled y (the values the relay sees, y_i at t_i = i hs,
// y_0 = 0):
//
//   crossings  the upward crossings of r, y_(i-1) < r <= y_i, at
//              t_(i-1) + hs (r - y_(i-1)) / (y_i - y_(i-1));
//   period j   between crossings j and j + 1: its length and its amplitude,
//              half of max y - min y over the samples t_i in [c_j, c_(j+1));
//   steady     the last three whole periods' lengths agree within 0.5 % and
//              so do their amplitudes (max <= 1.005 min, each); the run ends
//              with the step of the sample of the crossing that makes them so,
//              whose time is the time to steady oscillation;
//   a, Tu      over the last three whole periods (fewer where the run ended
//              with fewer): Tu their mean length, a half of max y - min y
//              over all their samples;
//   t_on, t_off, gain
//              over the last three whole cycles of u (from a switch to
//              bias + d+ to the next): the mean time u stays high and low,
//              and sum y_i / sum u_i over their samples, the plant's static
//              gain once the oscillation is periodic (the body starts at
//              zero and is linear from there).
//
// Worked example (body, input 200, sensor 5 5 5, r = 100, hs = 0.01 s, bias
// 167.154 = r / K, d = 83.577, eps = 0): steady at 180.79 s after five
// periods, a = 3.2819, Tu = 24.123 s, t_on = 12.19 s, t_off = 12.02 s, the
// gain 0.59597 (the plant's 0.59825: the mean still creeps up); relay_tuning.h
// has what follows from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/closed_loop.h"
#include "control/sampled_controller.h"
#include "model/temperature_grid.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "text/text_to_int.h"

namespace thermoreg {

struct RelaySettings {
    double setpoint = 100;  // r
    double bias = 0;
    double high = 1;        // d+
    double low = 1;         // d-
    double hysteresis = 0;  // eps
};

// The relay alone, one sample at a time.
class RelayController : public SampledController {
public:
    explicit RelayController(const RelaySettings& s)
        : r_(s.setpoint), eps_(s.hysteresis), high_(s.bias + s.high), low_(s.bias - s.low), u_(high_) {}
    double Sample(double y) override {
        const double e = r_ - y;
        if (e > eps_)
            u_ = high_;
        else if (e < -eps_)
            u_ = low_;
        return u_;
    }
    double Output() const { return u_; }

private:
    double r_, eps_, high_, low_, u_;
};

inline constexpr double kRelaySteadyTolerance = 0.005;  // 0.5 %
inline constexpr int kRelaySteadyPeriods = 3;

struct RelayTestSettings {
    RelaySettings relay;
    double umin = 0, umax = 1000;  // the regulator's limits: the relay's two outputs lie within them
    int sampleSteps = 1;           // m, 1..kMaxSampleSteps
    double disturbance = 0;                 // added to the face from td on
    std::optional<double> disturbanceTime;  // td; half the run time when not given
    SensorPosition sensor;
    std::int32_t seconds = 500;

    int Steps() const { return seconds * kStepsPerSecond; }
    double SamplePeriod() const { return StepTime(sampleSteps); }
    double LoadTime() const { return disturbanceTime.value_or(seconds / 2.0); }
};

enum class RelaySetting { Setpoint, Bias, Amplitude, Asymmetry, Hysteresis, Limits, SamplePeriod, Disturbance,
                          DisturbanceTime, Sensor, Time };

class RelaySettingError : public ERangeError {
public:
    RelaySettingError(RelaySetting setting, std::string message) : ERangeError(std::move(message)), setting_(setting) {}
    RelaySetting Setting() const { return setting_; }

private:
    RelaySetting setting_;
};

// Throws RelaySettingError (a Russian message) where a value is not finite or
// above kMaxLoopTemperature in magnitude, d+ or d- not positive, eps
// negative, umin > umax, bias + d+ above umax or bias - d- below umin, m
// outside 1..kMaxSampleSteps, the sensor outside the grid or the time
// outside 1..10000 s.
void CheckRelaySettings(const RelayTestSettings& settings);

// The default amplitude for a bias: half the bias, inside the limits,
// min(|bias| / 2, umax - bias, bias - umin); not positive where the bias
// is at or past a limit.
double DefaultRelayAmplitude(double bias, double umin, double umax);

// What the run measured (see the header's top).
struct RelayMeasurement {
    bool settled = false;
    int periods = 0;  // whole periods of y between crossings of r
    std::optional<double> settleTime;  // s, when settled
    std::optional<double> amplitude;   // a
    std::optional<double> period;      // Tu, s
    // Of whole cycles of u; none with fewer than one.
    std::optional<double> highTime, lowTime;  // t_on, t_off, s
    std::optional<double> gain;               // sum y / sum u
};

// The measurement on its own, fed one sample at a time; the experiment runs
// it as the loop goes. Exposed for tests.
class RelayMeter {
public:
    RelayMeter(double setpoint, double highOutput) : r_(setpoint), high_(highOutput) {}
    // Sample i (from 0, times ascending): its time, y and the u computed from
    // it. True once steady (and from then on).
    bool Add(double t, double y, double u);
    RelayMeasurement Result() const;

private:
    double r_, high_;
    std::vector<double> t_, y_, u_;
    std::vector<double> crossings_;     // times
    std::vector<std::size_t> crossingAt_;  // the sample index of each crossing (the first at or past it)
    std::vector<std::size_t> rises_, falls_;  // samples where u switched to high / away from it
    std::vector<double> amplitudes_;   // per whole period
    bool settled_ = false;
    double settleTime_ = 0;
};

// A relay test's result: its settings, the measurement and the loop's
// record (closed_loop.h, run_record.h's threading rules) with the times, the
// sensor as Y and the relay's output as U. Copies share the record.
class RelayRecord {
public:
    // Checks the settings (CheckRelaySettings) and allocates the columns.
    explicit RelayRecord(const RelayTestSettings& settings);

    const RelayTestSettings& Settings() const { return settings_; }
    const LoopRecord& Loop() const { return loop_; }
    const std::shared_ptr<RunRecord>& Record() const { return loop_.Record(); }
    int Steps() const { return loop_.Steps(); }
    bool Finished() const { return loop_.Finished(); }
    std::span<const double> Times(int steps) const { return loop_.Times(steps); }
    std::span<const double> Y(int steps) const { return loop_.Y(steps); }
    std::span<const double> U(int steps) const { return loop_.U(steps); }
    // Read once the experiment's Run has returned.
    const RelayMeasurement& Measurement() const { return *measurement_; }
    // Ended by RequestStop, neither steady nor at the run's end.
    bool Stopped() const { return *stopped_; }

private:
    RelayTestSettings settings_;
    LoopRecord loop_;
    std::shared_ptr<RelayMeasurement> measurement_ = std::make_shared<RelayMeasurement>();
    std::shared_ptr<bool> stopped_ = std::make_shared<bool>(false);
    friend class RelayExperiment;
};

class RelayObserver {
public:
    virtual ~RelayObserver() = default;
    // Every kLoopProgressSteps steps and after the last step taken, on the
    // running thread.
    virtual void RelayProgress(const RelayRecord& record) = 0;
};

class Plant;

// The relay in the loop's primitive (ClosedLoopRun's loop under a sampled
// controller, plant.h's RunLoop): the steady sample asks the loop to stop,
// which ends it after that sample's step, so the record holds the steps up
// to one step past the steady sample.
class RelayExperiment {
public:
    // On the body's grid, at the settings' sensor: ClosedLoopRun's grid loop.
    // Runs into a fresh record (std::invalid_argument otherwise); true unless
    // RequestStop cut it short.
    bool Run(const RelayRecord& record, RelayObserver* observer = nullptr);
    RelayRecord Run(const RelayTestSettings& settings, RelayObserver* observer = nullptr);
    // On any plant of the lab, through its RunLoop (for the body, the same
    // grid loop: the same bits).
    bool Run(const RelayRecord& record, const Plant& plant, RelayObserver* observer = nullptr);
    // Any thread; as ClosedLoopRun's.
    void RequestStop() { run_.RequestStop(); }

private:
    bool Run(const RelayRecord& record, const Plant* plant, RelayObserver* observer);
    ClosedLoopRun run_;
};

// The record as comma-separated text, one row a step, numbers as in csv.h:
//   t,r,y,u
//   0.01,100,0,250.7
inline constexpr std::string_view kRelayCsvHeader = "t,r,y,u\n";
// The rows of steps first + 1 .. last (0 <= first <= last <= Steps()), in
// pieces of some tens of kilobytes; false as soon as `write` is.
bool WriteRelayCsvRows(const RelayRecord& record, int first, int last,
                       const std::function<bool(std::string_view)>& write);

}  // namespace thermoreg

/*
 * Runs a relay in the closed loop and measures the oscillation it causes. A RelayRecord checks its
 * settings while it is built; the private Run then drives the loop with a controller that passes
 * each sensor sample to the relay and gives the meter that sample with the relay's answer. Once
 * the meter reports a steady oscillation, the controller asks the same run to stop. After the loop
 * ends, Run stores the measurement and the stop flag in state shared by the record's copies, and
 * only then makes its own last call to the observer.
 */
#include "relay/relay_experiment.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "plant/plant.h"
#include "text/csv.h"

namespace thermoreg {

namespace {

bool Moderate(double v) { return std::isfinite(v) && std::abs(v) <= kMaxLoopTemperature; }

void Require(bool ok, RelaySetting setting, const std::string& message) {
    if (!ok) throw RelaySettingError(setting, message);
}

}  // namespace

// The order matters: each number is checked alone before it enters a sum or a comparison, so the
// later tests of bias + high and bias - low work on finite values, and the error names the first
// setting at fault.
void CheckRelaySettings(const RelayTestSettings& s) {
    using enum RelaySetting;
    const std::string limit = " по модулю не больше 1e12";
    const RelaySettings& r = s.relay;
    Require(Moderate(r.setpoint), Setpoint, "Уставка должна быть конечным числом" + limit);
    Require(Moderate(r.bias), Bias, "Смещение реле должно быть конечным числом" + limit);
    Require(Moderate(r.high) && r.high > 0, Amplitude, "Амплитуда реле должна быть положительным числом не больше 1e12");
    Require(Moderate(r.low) && r.low > 0, Asymmetry,
            "Амплитуда реле вниз должна быть положительным числом не больше 1e12");
    Require(Moderate(r.hysteresis) && r.hysteresis >= 0, Hysteresis,
            "Гистерезис реле должен быть неотрицательным числом не больше 1e12");
    Require(Moderate(s.umin) && Moderate(s.umax), Limits,
            "Пределы выхода регулятора должны быть конечными числами" + limit);
    Require(s.umin <= s.umax, Limits, "Нижний предел выхода регулятора не может превышать верхний");
    Require(r.bias + r.high <= s.umax, Amplitude,
            "Смещение плюс амплитуда реле не может превышать верхний предел выхода регулятора");
    Require(r.bias - r.low >= s.umin, Asymmetry,
            "Смещение минус амплитуда реле вниз не может быть ниже нижнего предела выхода регулятора");
    Require(s.sampleSteps >= 1 && s.sampleSteps <= kMaxSampleSteps, SamplePeriod,
            "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    Require(Moderate(s.disturbance), Disturbance, "Возмущение должно быть конечным числом" + limit);
    Require(std::isfinite(s.LoadTime()), DisturbanceTime, "Время возмущения должно быть конечным числом");
    // The shared checks throw a plain ERangeError; it is rethrown with the setting's tag so that a
    // caller can tell which input to point at.
    try {
        CheckSensorPosition(s.sensor);
    } catch (const ERangeError& e) {
        throw RelaySettingError(Sensor, e.Message());
    }
    try {
        CheckSeconds(s.seconds);
    } catch (const ERangeError& e) {
        throw RelaySettingError(Time, e.Message());
    }
}

double DefaultRelayAmplitude(double bias, double umin, double umax) {
    // With bias 167.154 and limits 0 and 1000 the candidates are 83.577, 832.846 and 167.154, so
    // the result is 83.577.
    return std::min({std::abs(bias) / 2, umax - bias, bias - umin});
}

bool RelayMeter::Add(double t, double y, double u) {
    const std::size_t i = y_.size();
    t_.push_back(t);
    y_.push_back(y);
    u_.push_back(u);
    if (i == 0) return false;
    // Exact comparison works because the relay and the meter get their high output from the same
    // sum, bias + high. The first sample has no predecessor, so a relay that starts high records
    // no rise there.
    const bool high = u == high_, wasHigh = u_[i - 1] == high_;
    if (high && !wasHigh) rises_.push_back(i);
    if (!high && wasHigh) falls_.push_back(i);
    // Once settled, samples and switches are still stored but crossings are not, so the period and
    // amplitude stay those of the steady stretch. The strict left comparison also keeps the
    // divisor below positive.
    if (settled_ || !(y_[i - 1] < r_ && r_ <= y)) return settled_;
    // Linear interpolation between the two samples: for r = 100, y going from 99 to 101 puts the
    // crossing halfway between their times.
    crossings_.push_back(t_[i - 1] + (t - t_[i - 1]) * ((r_ - y_[i - 1]) / (y - y_[i - 1])));
    crossingAt_.push_back(i);
    const std::size_t c = crossings_.size();
    if (c < 2) return false;
    // The range ends before sample i, which already belongs to the next period.
    const auto [lo, hi] = std::minmax_element(y_.begin() + std::ptrdiff_t(crossingAt_[c - 2]), y_.begin() + std::ptrdiff_t(i));
    amplitudes_.push_back((*hi - *lo) / 2);
    // Three amplitudes mean four crossings, so the loop below can reach back to crossings_[c - 4].
    if (amplitudes_.size() < std::size_t(kRelaySteadyPeriods)) return false;
    double minT = 0, maxT = 0, minA = 0, maxA = 0;
    for (int j = 0; j < kRelaySteadyPeriods; ++j) {
        const double length = crossings_[c - 1 - std::size_t(j)] - crossings_[c - 2 - std::size_t(j)];
        const double a = amplitudes_[amplitudes_.size() - 1 - std::size_t(j)];
        minT = j ? std::min(minT, length) : length, maxT = std::max(maxT, length);
        minA = j ? std::min(minA, a) : a, maxA = std::max(maxA, a);
    }
    const double agree = 1 + kRelaySteadyTolerance;
    // A flat signal must not count as steady, hence minA > 0. For example, periods of 24.00, 24.05
    // and 24.10 s agree, as 24.10 <= 1.005 * 24.00 = 24.12.
    if (maxT <= agree * minT && maxA <= agree * minA && minA > 0) {
        settled_ = true;
        settleTime_ = crossings_.back();
    }
    return settled_;
}

// Works on whatever was gathered, settled or not: fields without one whole period or one whole
// cycle behind them stay empty.
RelayMeasurement RelayMeter::Result() const {
    RelayMeasurement m;
    m.settled = settled_;
    if (settled_) m.settleTime = settleTime_;
    const std::size_t c = crossings_.size();
    m.periods = c > 1 ? int(c - 1) : 0;
    if (m.periods > 0) {
        const std::size_t n = std::min<std::size_t>(std::size_t(m.periods), kRelaySteadyPeriods);
        // The n lengths telescope, so their mean is the span from first to last crossing divided
        // by n.
        m.period = (crossings_[c - 1] - crossings_[c - 1 - n]) / double(n);
        const auto [lo, hi] = std::minmax_element(y_.begin() + std::ptrdiff_t(crossingAt_[c - 1 - n]),
                                                  y_.begin() + std::ptrdiff_t(crossingAt_[c - 1]));
        m.amplitude = (*hi - *lo) / 2;
    }
    // Whole cycles of u: rise to rise, a fall between.
    const std::size_t rises = rises_.size();
    if (rises >= 2) {
        const std::size_t n = std::min<std::size_t>(rises - 1, kRelaySteadyPeriods);
        const std::size_t from = rises_[rises - 1 - n], to = rises_[rises - 1];
        double on = 0, off = 0;
        for (std::size_t k = rises - 1 - n; k + 1 < rises; ++k) {
            // Two rises have a fall between them, since a rise needs the previous sample to be off
            // high; the first fall after rises_[k] therefore exists and lies before the next rise.
            const auto fall = std::upper_bound(falls_.begin(), falls_.end(), rises_[k]);
            on += t_[*fall] - t_[rises_[k]];
            off += t_[rises_[k + 1]] - t_[*fall];
        }
        m.highTime = on / double(n);
        m.lowTime = off / double(n);
        double sy = 0, su = 0;
        // The closing rise is left out because it opens the next cycle; including it would count
        // that phase twice.
        for (std::size_t i = from; i < to; ++i) sy += y_[i], su += u_[i];
        if (su != 0) m.gain = sy / su;
    }
    return m;
}

namespace {

// Called from RelayRecord's initialiser list, so bad settings throw before the loop's record is
// constructed.
LoopSettings LoopOf(const RelayTestSettings& s) {
    CheckRelaySettings(s);
    LoopSettings loop;
    loop.setpoint = s.relay.setpoint;
    loop.umin = s.umin, loop.umax = s.umax;
    loop.sampleSteps = s.sampleSteps;
    loop.disturbance = s.disturbance;
    loop.disturbanceTime = s.disturbanceTime;
    loop.sensor = s.sensor;
    loop.seconds = s.seconds;
    return loop;  // the PID's gains go unused
}

// The relay with its meter: the steady sample asks the loop to stop.
class MeteredRelay : public SampledController {
public:
    MeteredRelay(const RelayTestSettings& s, ClosedLoopRun& run)
        : relay_(s.relay), meter_(s.relay.setpoint, s.relay.bias + s.relay.high), m_(s.sampleSteps), run_(run) {}
    double Sample(double y) override {
        const double u = relay_.Sample(y);
        // Add stands first in the condition because it must store each sample, even after the stop
        // request. It keeps returning true once settled, and ended_ limits the request to one.
        if (meter_.Add(StepTime(samples_++ * m_), y, u) && !ended_) {
            ended_ = true;
            run_.RequestStop();
        }
        return u;
    }
    bool Ended() const { return ended_; }
    const RelayMeter& Meter() const { return meter_; }

private:
    RelayController relay_;
    RelayMeter meter_;
    int m_, samples_ = 0;
    ClosedLoopRun& run_;
    bool ended_ = false;
};

class Progress : public LoopObserver {
public:
    Progress(const RelayRecord& record, RelayObserver* observer) : record_(record), observer_(observer) {}
    void LoopProgress(const LoopRecord&) override {
        // A finished record is not reported from here, because the measurement is not stored yet;
        // Run makes that call itself afterwards.
        if (observer_ && !record_.Finished()) observer_->RelayProgress(record_);
    }

private:
    const RelayRecord& record_;
    RelayObserver* observer_;
};

}  // namespace

RelayRecord::RelayRecord(const RelayTestSettings& settings) : settings_(settings), loop_(LoopOf(settings), std::nullopt) {}

RelayRecord RelayExperiment::Run(const RelayTestSettings& settings, RelayObserver* observer) {
    RelayRecord record(settings);
    Run(record, nullptr, observer);
    return record;
}

bool RelayExperiment::Run(const RelayRecord& record, RelayObserver* observer) { return Run(record, nullptr, observer); }

bool RelayExperiment::Run(const RelayRecord& record, const Plant& plant, RelayObserver* observer) {
    return Run(record, &plant, observer);
}

bool RelayExperiment::Run(const RelayRecord& relay, const Plant* plant, RelayObserver* observer) {
    MeteredRelay controller(relay.Settings(), run_);
    Progress progress(relay, observer);
    // The controller holds a reference to run_, so its stop request reaches this very loop,
    // whether run_ or the plant drives it.
    const bool completed = plant ? plant->RunLoop(run_, relay.Loop(), controller, &progress)
                                 : run_.Run(relay.Loop(), controller, &progress);
    *relay.measurement_ = controller.Meter().Result();
    // A loop cut short by the relay's own steady signal counts as success; only an early end
    // without that signal is a stop.
    const bool stopped = !completed && !controller.Ended();
    *relay.stopped_ = stopped;
    if (observer) observer->RelayProgress(relay);
    return !stopped;
}

// Index i holds step i + 1, so first = 0 and last = 2 write steps 1 and 2. With first equal to
// last, write is not called and the result is true.
bool WriteRelayCsvRows(const RelayRecord& record, int first, int last,
                       const std::function<bool(std::string_view)>& write) {
    constexpr std::size_t kChunk = 1 << 16, kFields = 3;
    const auto t = record.Times(last), y = record.Y(last), u = record.U(last);
    const double r = record.Settings().relay.setpoint;
    // Before each row used is below kChunk, so the spare room for one longest row is enough to
    // format first and flush afterwards.
    std::vector<char> buffer(kChunk + CsvRowMax(kFields));
    std::size_t used = 0;
    for (std::size_t i = std::size_t(first); i < t.size(); ++i) {
        const double row[kFields] = {r, y[i], u[i]};
        used += FormatCsvRow(t[i], row, buffer.data() + used);
        if (used >= kChunk) {
            if (!write({buffer.data(), used})) return false;
            used = 0;
        }
    }
    return used == 0 || write({buffer.data(), used});
}

}  // namespace thermoreg

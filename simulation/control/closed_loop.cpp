/*
 * Checks a loop's settings, builds the record that holds its results, and steps a controlled plant
 * 0.01 s at a time into it. The shorter Run overloads wrap the grid as a LoopStepper or build PID
 * regulators, then end in the one overload that holds the loop. There a predicted loop on the
 * fitted model can run beside the plant, sharing the sample times and the load but not the
 * controller state. A record takes one run, and settings are checked when it is constructed, so
 * the stepping code relies on them. The stop flag is the only state set from outside while a run
 * is going.
 */
#include "control/closed_loop.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "text/text_to_int.h"

namespace thermoreg {

namespace {

// A time constant of 0 passes: the decay factor exp(-0.01 / 0) is then 0, and the model follows
// its delayed input at once.
bool Usable(const std::optional<FopdtModel>& m) {
    return m && std::isfinite(m->gain) && std::isfinite(m->delay) && m->delay >= 0 &&
           std::isfinite(m->timeConstant) && m->timeConstant >= 0;
}

}  // namespace

RegulatorSettings LoopSettings::Regulator() const {
    return {gains, filter, SamplePeriod(), setpoint, umin, umax, setpointWeight};
}

std::optional<int> SampleStepsOf(double seconds) {
    // Written as !(seconds > 0) so that NaN is refused too; the upper bound keeps the rounded
    // product small enough for int.
    if (!(seconds > 0) || seconds > StepTime(kMaxSampleSteps)) return std::nullopt;
    const int m = int(std::lround(seconds * kStepsPerSecond));
    // Rounding alone would accept periods off the grid: 0.004 rounds to m = 0, and 0.055 to a
    // neighbour whose StepTime differs from it.
    if (m < 1 || StepTime(m) != seconds) return std::nullopt;
    return m;
}

namespace {

std::string Seconds(double v) {
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the pointer range.
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr) + " с";
}

// The first failing check throws, so the order of the calls decides which setting is reported when
// several are bad.
void Require(bool ok, LoopSetting setting, const std::string& message) {
    if (!ok) throw LoopSettingError(setting, message);
}

bool Moderate(double v) { return std::isfinite(v) && std::abs(v) <= kMaxLoopTemperature; }

}  // namespace

void CheckLoopSettings(const LoopSettings& s) {
    using enum LoopSetting;
    const PidGains& g = s.gains;
    const std::string gainLimit = "1e12";
    Require(g.kc > 0 && g.kc <= kMaxLoopGain, Kc,
            "Коэффициент усиления Kc должен быть положительным числом не больше " + gainLimit);
    // NaN fails this comparison, so later checks see a positive Ti, possibly kNoIntegral.
    Require(g.ti > 0, Ti, "Постоянная интегрирования Ti должна быть положительной");
    Require(g.ti == kNoIntegral || g.ti <= kMaxLoopGain, Ti,
            "Постоянная интегрирования Ti не может превышать " + gainLimit + " с");
    Require(std::isfinite(g.td), Td, "Постоянная дифференцирования Td должна быть конечным числом");
    Require(g.td >= 0, Td, "Постоянная дифференцирования Td не может быть отрицательной");
    Require(g.td <= kMaxLoopGain, Td, "Постоянная дифференцирования Td не может превышать " + gainLimit + " с");
    Require(g.td == 0 || std::isfinite(g.ti), Td, "Постоянная дифференцирования Td задаётся только вместе с Ti");
    Require(s.filter >= kMinDerivativeFilter && s.filter <= kMaxDerivativeFilter, Filter,
            "Фильтр производной N должен лежать в пределах от 0.001 до 1e6");
    const std::string temperatureLimit = " по модулю не больше 1e12";
    Require(Moderate(s.setpoint), Setpoint, "Уставка должна быть конечным числом" + temperatureLimit);
    Require(s.setpointWeight >= 0 && s.setpointWeight <= 1, SetpointWeight,
            "Вес уставки b должен лежать в пределах от 0 до 1");
    Require(Moderate(s.umin), Umin, "Пределы выхода регулятора должны быть конечными числами" + temperatureLimit);
    Require(Moderate(s.umax), Umax, "Пределы выхода регулятора должны быть конечными числами" + temperatureLimit);
    Require(s.umin <= s.umax, Umin, "Нижний предел выхода регулятора не может превышать верхний");
    Require(s.sampleSteps >= 1 && s.sampleSteps <= kMaxSampleSteps, SamplePeriod,
            "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    Require(Moderate(s.disturbance), Disturbance, "Возмущение должно быть конечным числом" + temperatureLimit);
    // Only a given time can fail here, as half the run time is finite. A negative one is accepted
    // and puts the load on from the first step.
    Require(std::isfinite(s.LoadTime()), DisturbanceTime, "Время возмущения должно быть конечным числом");
    // The sampled integral: see the header.
    const double half = s.SamplePeriod() / 2;
    const std::string diverges = ": иначе интеграл регулятора расходится (hs/T >= 2)";
    Require(g.ti == kNoIntegral || g.ti > half, Ti,
            "Постоянная интегрирования Ti (" + Seconds(g.ti) + ") должна быть больше половины периода дискретизации (" +
                Seconds(half) + ")" + diverges);
    if (g.td > 0) {
        const double tt = std::sqrt(g.ti * g.td);
        Require(tt > half, Td,
                "Постоянная слежения Tt = √(Ti·Td) (" + Seconds(tt) +
                    ") должна быть больше половины периода дискретизации (" + Seconds(half) + ")" + diverges);
    }
    try {
        CheckSensorPosition(s.sensor);
    } catch (const ERangeError& e) {
        // Rethrown with the setting attached, so a caller can name its own field for these two
        // checks as well.
        throw LoopSettingError(Sensor, e.Message());
    }
    try {
        CheckSeconds(s.seconds);
    } catch (const ERangeError& e) {
        throw LoopSettingError(Time, e.Message());
    }
}

LoopRecord::LoopRecord(const LoopSettings& settings, const std::optional<FopdtModel>& model)
    : settings_(settings) {
    CheckLoopSettings(settings_);
    if (Usable(model)) model_ = model;
    RunInputs inputs;
    inputs.inputTemperature = 0;
    inputs.sensor = settings_.sensor;
    inputs.seconds = settings_.seconds;
    record_ = std::make_shared<RunRecord>(std::move(inputs), RecordKeeps{.field = false});
    // The order fixes the column numbers 0, 1 and 2 that the accessors and the run loop use.
    record_->AddColumn(std::string(kLoopOutputColumn));
    record_->AddColumn(std::string(kLoopFaceColumn));
    if (model_) record_->AddColumn(std::string(kLoopModelColumn));
}

namespace {

// Clears the stop request when the run returns, however it returns.
struct StopClearer {
    std::atomic<bool>& stop;
    ~StopClearer() { stop.store(false, std::memory_order_relaxed); }
};

}  // namespace

LoopRecord ClosedLoopRun::Run(const LoopSettings& settings, const std::optional<FopdtModel>& model,
                              LoopObserver* observer) {
    // Set up before the record, so a pending stop request is also cleared when the settings are
    // refused and the constructor throws.
    StopClearer clear{stop_};
    LoopRecord record(settings, model);
    Run(record, observer);
    return record;
}

namespace {

// The grid at one sensor.
class GridStepper final : public LoopStepper {
public:
    // Sensor positions count from 1 and cells from 0.
    GridStepper(ThermalModel& grid, const SensorPosition& sensor)
        : grid_(grid), x_(sensor.x - 1), r_(sensor.r - 1), f_(sensor.f - 1) {}
    void Reset() override { grid_.Reset(); }
    double Step(double face) override {
        grid_.TimeStep(face);
        return grid_.Cell(x_, r_, f_);
    }

private:
    ThermalModel& grid_;
    int x_, r_, f_;
};

}  // namespace

bool ClosedLoopRun::Run(const LoopRecord& loop, LoopObserver* observer) {
    GridStepper grid(grid_, loop.Settings().sensor);
    return Run(loop, grid, observer);
}

bool ClosedLoopRun::Run(const LoopRecord& loop, SampledController& controller, LoopObserver* observer) {
    GridStepper grid(grid_, loop.Settings().sensor);
    // No model controller is passed, so a record that carries a model is refused with
    // std::invalid_argument.
    return Run(loop, grid, controller, nullptr, observer);
}

bool ClosedLoopRun::Run(const LoopRecord& loop, LoopStepper& plant, LoopObserver* observer) {
    // Two regulators, because each carries its own state from sample to sample and the two loops
    // feed back different outputs.
    PidRegulator regulator(loop.Settings().Regulator()), modelRegulator(loop.Settings().Regulator());
    return Run(loop, plant, regulator, &modelRegulator, observer);
}

bool ClosedLoopRun::Run(const LoopRecord& loop, LoopStepper& plant, SampledController& regulator,
                        SampledController* modelRegulator, LoopObserver* observer) {
    StopClearer clear{stop_};
    RunRecord& rec = *loop.Record();
    if (rec.Steps() != 0 || rec.Finished()) throw std::invalid_argument("a loop run needs a fresh record");
    const LoopSettings& s = loop.Settings();
    const std::optional<FopdtModel>& fitted = loop.Model();
    if (fitted && !modelRegulator) throw std::invalid_argument("a predicted loop needs its own controller");
    const int steps = rec.Capacity(), m = s.sampleSteps;

    // The predicted loop: its faces of the last q + 1 steps in a ring.
    const bool predicted = fitted.has_value();
    double a = 0, inflow = 0;
    std::size_t q = 0;
    if (predicted) {
        a = std::exp(-0.01 / fitted->timeConstant);
        inflow = fitted->gain * (1 - a);
        const double shift = std::round(fitted->delay / 0.01);
        // A delay longer than the run becomes steps + 1, which n never exceeds, so the model stays
        // at 0. It also keeps a huge double from being converted to an integer.
        q = shift > steps ? std::size_t(steps) + 1 : std::size_t(shift);
    }
    // q + 1 slots keep the face of step n - q until it is read. With q = 2, step 5 writes slot 2
    // and reads slot 0, written at step 3.
    std::vector<double> ring(predicted ? std::min<std::size_t>(q, steps) + 1 : 0, 0.0);

    plant.Reset();
    const double d = s.disturbance, td = s.LoadTime();
    double y = 0, yModel = 0, u = 0, uModel = 0;
    int taken = 0;
    for (int n = 1; n <= steps; ++n) {
        if (stop_.load(std::memory_order_relaxed)) break;
        const int k = n - 1;
        const double t = StepTime(k);
        // y is still the value after the previous step. With m = 5 the controllers sample at n =
        // 1, 6, 11 and hold their outputs between.
        if (k % m == 0) {
            u = regulator.Sample(y);
            if (predicted) uModel = modelRegulator->Sample(yModel);
        }
        const double load = t >= td ? d : 0;
        const double face = u + load;
        y = plant.Step(face);
        if (!std::isfinite(y) || !std::isfinite(u) || !std::isfinite(face)) {
            // Steps count from 1, so 0 can mean that no such step occurred. Breaking before
            // Publish leaves the record ending at step n - 1.
            loop.notFinite_->store(n, std::memory_order_relaxed);
            break;
        }
        rec.SetValue(0, k, y);
        rec.SetColumn(0, k, u);
        rec.SetColumn(1, k, face);
        if (predicted) {
            const std::size_t size = ring.size();
            ring[std::size_t(n) % size] = uModel + load;
            const double delayed = std::size_t(n) > q ? ring[(std::size_t(n) - q) % size] : 0;
            yModel = a * yModel + inflow * delayed;
            if (!std::isfinite(yModel) || !std::isfinite(uModel)) {
                loop.notFinite_->store(n, std::memory_order_relaxed);
                break;
            }
            rec.SetColumn(2, k, yModel);
        }
        // Published only once every column of the step is written, so a reader that takes Steps()
        // first finds complete rows.
        rec.Publish(n);
        taken = n;
        if (observer && n % kLoopProgressSteps == 0) observer->LoopProgress(loop);
    }
    const bool completed = taken == steps;
    rec.Finish(completed);
    // Reports a last step the loop has not reported: 1200 steps give calls at 500, 1000 and 1200.
    // A run that took no step gives none.
    if (observer && taken % kLoopProgressSteps != 0) observer->LoopProgress(loop);
    return completed;
}

}  // namespace thermoreg

/*
 * Simulates a regulator driving the heat grid and records every step taken. The settings are
 * checked before anything runs, and where the fitted model is usable the same loop also advances a
 * second regulator on that model's output. RequestStop sets a flag that Run reads before each
 * step; it is never cleared, so a stop requested before Run gives a record with no steps.
 */
#include "closed_loop.h"

#include <cmath>
#include <string>

#include "text_to_int.h"

namespace thermoreg {

namespace {

void Require(bool ok, const char* message) {
    if (!ok) throw ERangeError(message);
}

void CheckCoordinate(std::int32_t value, char axis, int last) {
    if (value < 1 || value > last)
        throw ERangeError(std::string("Координата ") + axis + " должна быть в пределах от 1 до " +
                          std::to_string(last));
}

// The gain may have either sign. A time constant of 0 is accepted: a then becomes exp(-infinity) =
// 0, and the model follows its delayed input at once.
bool Usable(const std::optional<FopdtModel>& m) {
    return m && std::isfinite(m->gain) && std::isfinite(m->delay) && m->delay >= 0 &&
           std::isfinite(m->timeConstant) && m->timeConstant >= 0;
}

}  // namespace

RegulatorSettings LoopSettings::Regulator() const {
    return {gains, filter, SamplePeriod(), setpoint, umin, umax};
}

std::optional<int> SampleStepsOf(double seconds) {
    // The negated comparison refuses NaN as well, and the upper bound keeps the rounded result
    // within int.
    if (!(seconds > 0) || seconds > StepTime(kMaxSampleSteps)) return std::nullopt;
    const int m = int(std::lround(seconds * kStepsPerSecond));
    if (m < 1 || StepTime(m) != seconds) return std::nullopt;
    return m;
}

void CheckLoopSettings(const LoopSettings& s) {
    const PidGains& g = s.gains;
    Require(std::isfinite(g.kc) && g.kc > 0, "Коэффициент усиления Kc должен быть положительным конечным числом");
    // NaN fails this comparison while infinity passes; the check of Td below allows an infinite Ti
    // only with Td = 0.
    Require(g.ti > 0, "Постоянная интегрирования Ti должна быть положительной");
    Require(std::isfinite(g.td) && g.td >= 0, "Постоянная дифференцирования Td не может быть отрицательной");
    Require(g.td == 0 || std::isfinite(g.ti), "Постоянная дифференцирования Td задаётся только вместе с Ti");
    Require(std::isfinite(s.filter) && s.filter > 0, "Фильтр производной N должен быть положительным числом");
    Require(std::isfinite(s.setpoint), "Уставка должна быть конечным числом");
    Require(std::isfinite(s.umin) && std::isfinite(s.umax), "Пределы выхода регулятора должны быть конечными числами");
    Require(s.umin <= s.umax, "Нижний предел выхода регулятора не может превышать верхний");
    Require(s.sampleSteps >= 1 && s.sampleSteps <= kMaxSampleSteps,
            "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
    Require(std::isfinite(s.disturbance), "Возмущение должно быть конечным числом");
    Require(std::isfinite(s.LoadTime()), "Время возмущения должно быть конечным числом");
    CheckCoordinate(s.sensor.r, 'R', kRows);
    CheckCoordinate(s.sensor.x, 'X', kPlanes);
    CheckCoordinate(s.sensor.f, 'F', kColumns);
    if (s.seconds < kMinSeconds || s.seconds > kMaxSeconds)
        throw ERangeError("Время расчета должно быть в пределах от " + std::to_string(kMinSeconds) + " до " +
                          std::to_string(kMaxSeconds) + " сек");
}

LoopRecord ClosedLoopRun::Run(const LoopSettings& s, const std::optional<FopdtModel>& fitted,
                              LoopObserver* observer) {
    CheckLoopSettings(s);
    LoopRecord rec;
    rec.settings = s;
    if (Usable(fitted)) rec.model = fitted;
    const int steps = s.Steps(), m = s.sampleSteps;
    rec.times.reserve(steps);
    rec.y.reserve(steps);
    rec.u.reserve(steps);
    rec.face.reserve(steps);
    if (rec.model) rec.yModel.reserve(steps);

    // The predicted loop: its faces of the last q + 1 steps in a ring.
    const bool predicted = rec.model.has_value();
    double a = 0, inflow = 0;
    std::size_t q = 0;
    if (predicted) {
        a = std::exp(-0.01 / rec.model->timeConstant);
        inflow = rec.model->gain * (1 - a);
        const double shift = std::round(rec.model->delay / 0.01);
        // Capping a delay beyond the run's end before the cast keeps a huge value from
        // overflowing. n > q then never holds and the predicted output stays 0.
        q = shift > steps ? std::size_t(steps) + 1 : std::size_t(shift);
    }
    // The q + 1 slots hold just the faces still needed. With q = 3, step 5 writes slot 1 and reads
    // slot 2, last written at step 2.
    std::vector<double> ring(predicted ? std::min<std::size_t>(q, steps) + 1 : 0, 0.0);

    grid_.Reset();
    PidRegulator regulator(s.Regulator()), modelRegulator(s.Regulator());
    // The settings count cells from 1, the grid from 0.
    const int x = s.sensor.x - 1, r = s.sensor.r - 1, f = s.sensor.f - 1;
    const double d = s.disturbance, td = s.LoadTime();
    double y = 0, yModel = 0, u = 0, uModel = 0;
    for (int n = 1; n <= steps; ++n) {
        if (stop_.load(std::memory_order_relaxed)) break;
        const int k = n - 1;
        const double t = StepTime(k);
        // Must come before the grid's step, as the regulator acts on the sensor's value after the
        // previous one. With m = 5 it samples at n = 1, 6, 11 and holds u in between.
        if (k % m == 0) {
            u = regulator.Sample(y);
            if (predicted) uModel = modelRegulator.Sample(yModel);
        }
        const double load = t >= td ? d : 0;
        const double face = u + load;
        grid_.TimeStep(face);
        y = grid_.Cell(x, r, f);
        rec.times.push_back(StepTime(n));
        rec.y.push_back(y);
        rec.u.push_back(u);
        rec.face.push_back(face);
        if (predicted) {
            const std::size_t size = ring.size();
            // Written before the read below, so that q = 0 uses this very step's face.
            ring[std::size_t(n) % size] = uModel + load;
            const double delayed = std::size_t(n) > q ? ring[(std::size_t(n) - q) % size] : 0;
            yModel = a * yModel + inflow * delayed;
            rec.yModel.push_back(yModel);
        }
        // Set once the columns have their entry for step n, so the observer finds them as long as
        // stepsTaken says.
        rec.stepsTaken = n;
        if (observer && n % kLoopProgressSteps == 0) observer->LoopProgress(rec);
    }
    rec.completed = rec.stepsTaken == steps;
    // Reports the last step unless the loop already did: 1200 steps are reported at 500, 1000 and
    // here. A run stopped before its first step reports nothing.
    if (observer && rec.stepsTaken % kLoopProgressSteps != 0) observer->LoopProgress(rec);
    return rec;
}

}  // namespace thermoreg

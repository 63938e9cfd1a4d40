/*
 * Runs the thermal grid at a constant input until a step changes nothing, and keeps the sensor's
 * history as a step response per unit of input. A finished open-loop run with matching input and
 * sensor can supply the first part, the grid then going on from its last snapshot. Trailing steps
 * that left the sensor unchanged are cut before the result is built.
 */
#include "control/plant_response.h"

#include <algorithm>

#include "model/temperature_grid.h"
#include "run/simulation_run.h"

namespace thermoreg {

PlantResponse::PlantResponse(std::int32_t input, std::vector<double> sensor)
    : input_(input), sensor_(std::move(sensor)) {
    s_.reserve(sensor_.size() + 1);
    s_.push_back(0);
    // The input must not be 0; ComputePlantResponse turns that case away first.
    const double u = double(input_);
    for (double y : sensor_) s_.push_back(y / u);
}

std::vector<double> PlantResponse::SensorValues(int steps) const {
    // Filled with the final value, then overwritten from the start: with J = 3, five steps give y1
    // y2 y3 y3 y3, two give y1 y2. A negative count gives an empty list.
    std::vector<double> out(std::size_t(std::max(steps, 0)), sensor_.empty() ? 0 : sensor_.back());
    std::copy_n(sensor_.begin(), std::min(out.size(), sensor_.size()), out.begin());
    return out;
}

namespace {

// The record's run reused: same input and sensor, every step kept, and the
// grid after its last step among its snapshots.
bool Reusable(const RunRecord* rec, std::int32_t input, const SensorPosition& sensor) {
    if (!rec || !rec->Finished() || !rec->Keeps().everyStep) return false;
    const RunInputs& in = rec->Inputs();
    if (in.inputTemperature != input || !(in.sensor == sensor)) return false;
    const FieldSnapshots& field = rec->Snapshots();
    const int n = rec->Steps(), count = field.Count();
    // Without a snapshot at the very last step the grid could not be continued from where the
    // values end.
    return n > 0 && count > 0 && field.Step(count - 1) == n;
}

}  // namespace

PlantOutcome ComputePlantResponse(std::int32_t input, const SensorPosition& sensor, const RunRecord* openLoop,
                                  const std::atomic<bool>* stop) {
    if (input == 0) return {nullptr, "входная температура 0"};
    CheckSensorPosition(sensor);
    std::vector<double> y;
    auto grid = std::make_unique<ThermalModel>();
    if (Reusable(openLoop, input, sensor)) {
        const int n = openLoop->Steps();
        const auto values = openLoop->Values(0, n);
        y.assign(values.begin(), values.end());
        TemperatureGrid last;
        const FieldView view = openLoop->Snapshots().Grid(openLoop->Snapshots().Count() - 1);
        std::copy(view.begin(), view.end(), &last.v[0][0][0]);
        grid->SetTemperatures(last);
    } else {
        grid->Reset();
    }
    const int x = sensor.x - 1, r = sensor.r - 1, f = sensor.f - 1;
    bool fixed = false;
    while (int(y.size()) < kMaxPlantSteps) {
        if (stop && stop->load(std::memory_order_relaxed)) return {nullptr, "прервано"};
        grid->TimeStep(input);
        // Tested before the value is stored, so the step that changed no cell is not recorded.
        if (grid->AtFixedPoint()) {
            fixed = true;
            break;
        }
        y.push_back(grid->Cell(x, r, f));
    }
    if (!fixed) return {nullptr, "сетка не пришла к неподвижной точке за 20000 с"};
    // J: the last step that changed the sensor.
    std::size_t last = y.size();
    while (last > 0 && (last == 1 ? y[0] == 0 : y[last - 1] == y[last - 2])) --last;
    if (last == 0) return {nullptr, "тепло не доходит до датчика"};
    // For y = 0, 3, 5, 5, 5 this leaves three values, J = 3. The first step is compared with s_0 =
    // 0, so a sensor that stays at 0 ends with none.
    y.resize(last);
    return {std::make_shared<const PlantResponse>(input, std::move(y)), {}};
}

}  // namespace thermoreg

// The plant itself, not a model of it: the grid's open-loop response to its
// input temperature, run until the grid reaches its fixed point, and from it
// the sampled plant the regulator sees.
//
//   s_j = (sensor after step j) / (input temperature), in double, s_0 = 0,
//         j = 0..J, J the last step that changed the sensor (the grid
//         is run to the first step that changes no cell);
//   for a sample period hs = m * 0.01 s the pulse response
//   p_i = s_(i*m) - s_((i-1)*m), i = 1..M, M = ceil(J / m), s_j = s_J past J,
//   P_m(w) = sum_(i=1..M) p_i e^(-j w hs i),   0 < w <= pi / hs.
//
// Past the fixed point every p_i is exactly 0, so P_m is a finite sum: it is
// the transfer function from the held regulator output to the sampled
// sensor. While u stays inside its limits the closed loop as it runs is
// linear in it, exactly (y after sample i = sum_k p_k u_(i-k)).
//
// Worked example, the default plant (input 200, sensor 5 5 5): the grid's
// first step that changes no cell is 156,857 (1568.57 s), J = 155,928
// (1559.28 s), s_J = 0.598250637979267; at hs = 0.01 s M = J, at hs = 5 s
// M = 312. A sensor on the heated face has s_j = 1 for j >= 1, so
// p_1 = 1, M = 1 and P_m = e^(-j w hs).
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run/run_record.h"

namespace thermoreg {

// Steps a plant run may take before it gives up on the fixed point (20000 s;
// the grid reaches it after about 157,000 steps from any input).
inline constexpr int kMaxPlantSteps = 2'000'000;

class PlantResponse {
public:
    // The sensor after steps 1..J at input `input` (not 0).
    PlantResponse(std::int32_t input, std::vector<double> sensor);

    std::span<const double> Step() const { return s_; }  // s_0..s_J
    int FixedPointStep() const { return int(s_.size()) - 1; }  // J
    double FinalGain() const { return s_.back(); }             // s_J
    std::int32_t Input() const { return input_; }
    // The sensor after steps 1..`steps`, as an open-loop run of that length
    // records it (past J the grid no longer changes).
    std::vector<double> SensorValues(int steps) const;

private:
    std::int32_t input_;
    std::vector<double> sensor_;  // after steps 1..J
    std::vector<double> s_;
};

// A plant response, or why there is none (a Russian sentence for windows).
struct PlantOutcome {
    std::shared_ptr<const PlantResponse> response;
    std::string reason;  // empty where there is a response
};

// The response at `inputTemperature` for `sensor`: from zero, or, when
// `openLoop` is given (a run at that input and sensor, keeping every step;
// its field snapshots give the grid at its last step), its values reused
// and the grid continued from its last step, which gives the same bits. A
// run already past the fixed point needs no step more. Stops early, with
// no response and the reason "прервано", as soon as `stop` reads true.
// No response for input 0, a sensor whose every s_j is 0 (the heat never
// reaches it) or a grid that reaches no fixed point in kMaxPlantSteps.
PlantOutcome ComputePlantResponse(std::int32_t inputTemperature, const SensorPosition& sensor,
                                  const RunRecord* openLoop = nullptr, const std::atomic<bool>* stop = nullptr);

}  // namespace thermoreg

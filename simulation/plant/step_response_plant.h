// Any linear plant given by its unit step response at 0.01 s (plant.h):
// s_0 = 0, s_1..s_J, s_j = s_J past J. Its closed loop follows from the
// response exactly, by superposition, limits included: the loop's input
// (the face) changes only at a sample or at the load's step, by
//   delta_c = face(n_c) - face(n_c - 1) at step n_c (face(0) = 0),
// and the sensor after step n is
//   y(n) = sum_c delta_c s_(n - n_c + 1)   over the changes with n_c <= n.
// A change whose response has settled (n - n_c + 1 >= J) adds delta_c s_J:
// those are kept as one running sum, so a step costs one term per change
// within the last J steps, a loop O(steps * min(J, steps) / m) for a sample
// period of m steps.
//
// On the body this is the grid's loop but for the arithmetic: the default
// body's response (input 200, sensor 5 5 5; J = 155,928, s_J =
// 0.598250637979267) run so, SIMC PI at hs = 0.05 s for 100 s with the
// limit met and a load, stays within 1e-12 of the setpoint of the grid's
// own loop (8e-13 at r = 100). Its cost, 500 s at hs = 0.01 s: 0.7 s, ten
// times less for each tenfold hs (the grid's loop: 0.17 s at any hs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plant/plant.h"

namespace thermoreg {

// The most steps of 0.01 s a response may hold (100,000 s, 800 MB would be
// the next decade): the first-order model's settles after about 37 tau.
inline constexpr int kMaxResponseSteps = 10'000'000;

// The superposition above as a LoopStepper (closed_loop.h). Keeps the
// response alive.
class StepResponseStepper final : public LoopStepper {
public:
    explicit StepResponseStepper(std::shared_ptr<const PlantResponse> response);
    void Reset() override;
    double Step(double face) override;

private:
    std::shared_ptr<const PlantResponse> response_;
    const double* s_;        // s_0..s_J
    std::int64_t last_;      // J
    std::vector<std::int64_t> start_;  // n_c of each change, oldest first
    std::vector<double> delta_;
    std::size_t head_ = 0;   // the changes before it have settled
    double settled_ = 0;     // their sum of delta_c
    double face_ = 0;
    std::int64_t n_ = 0;
};

class StepResponsePlant final : public Plant {
public:
    // `step`: s_1..s_J (s_0 = 0 is not given); trailing values equal to the
    // one before are dropped, they change nothing. ERangeError (a Russian
    // message) for a value that is not finite or more than
    // kMaxResponseSteps values. `model`: the fitted model; where none is
    // given, FitFopdt on the response (a run of J steps at input 1).
    StepResponsePlant(std::vector<double> step, std::string description,
                      std::optional<FopdtModel> model = std::nullopt);
    // A response made already (the body's, from ComputePlantResponse):
    // s_j as it holds them.
    StepResponsePlant(std::shared_ptr<const PlantResponse> response, std::string description,
                      std::optional<FopdtModel> model = std::nullopt);

    const std::shared_ptr<const PlantResponse>& Response() const { return response_; }

    std::string Description() const override { return description_; }
    // The response; none, "отклик объекта равен нулю", where every s_j is 0.
    PlantOutcome StepResponse(const std::atomic<bool>* stop = nullptr) const override;
    std::optional<FopdtModel> FittedModel() const override { return model_; }
    bool RunLoop(ClosedLoopRun& run, const LoopRecord& record, LoopObserver* observer = nullptr) const override;
    bool RunLoop(ClosedLoopRun& run, const LoopRecord& record, SampledController& controller,
                 LoopObserver* observer = nullptr) const override;

private:
    std::shared_ptr<const PlantResponse> response_;
    std::string description_;
    std::optional<FopdtModel> model_;
};

// K e^(-theta s) / (tau s + 1) as a plant: its step response at 0.01 s,
//   s_j = K (1 - e^(-(t_j - theta) / tau))  for t_j = 0.01 j > theta, else 0
// (tau = 0: s_j = K for t_j > theta), up to the first j at which s_j is K
// in double (about theta + 37.4 tau); its fitted
// model itself, its description "модель: K = 0.6, θ = 10 с, τ = 50 с".
// ERangeError for K not finite or 0, theta or tau negative or not finite,
// or a response longer than kMaxResponseSteps (tau above about 2,700 s).
// With theta a whole number of steps its loop is the loop the model
// predicts (closed_loop.h's "y_model"), to rounding.
StepResponsePlant FopdtPlant(const FopdtModel& model);

}  // namespace thermoreg

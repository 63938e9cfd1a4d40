// The body's grid as a plant (plant.h): the open-loop run of given inputs
// (input temperature, sensor, time) and its continuation to the grid's fixed
// point.
//
//   Description()   the run's inputs as the windows name them:
//                   "200 град., X=5 R=5 F=5, 500 с";
//   StepResponse()  ComputePlantResponse (plant_response.h) at the input and
//                   sensor, reusing the open-loop run where one was given;
//   FittedModel()   FitFopdt on the open-loop run of the inputs' length;
//   RunLoop()       ClosedLoopRun's grid loop; the record's sensor must be
//                   the plant's (std::invalid_argument otherwise).
//
// Worked example: BodyPlant({200, {5, 5, 5}, 500}) gives J = 155,928 and
// s_J = 0.598250637979267.
#pragma once

#include <memory>

#include "plant/plant.h"
#include "run/run_record.h"

namespace thermoreg {

class BodyPlant final : public Plant {
public:
    // `openLoop`: a finished run of the same inputs keeping every step, or
    // null (std::invalid_argument for another run). Its values give
    // the fitted model; where it keeps every step and its field (snapshots up
    // to its last step) the step response continues it. Without one,
    // FittedModel runs the open loop itself, on the calling thread.
    // ERangeError for inputs out of range.
    explicit BodyPlant(const RunInputs& inputs, std::shared_ptr<const RunRecord> openLoop = nullptr);

    const RunInputs& Inputs() const { return inputs_; }

    std::string Description() const override;
    PlantOutcome StepResponse(const std::atomic<bool>* stop = nullptr) const override;
    std::optional<FopdtModel> FittedModel() const override;
    bool RunLoop(ClosedLoopRun& run, const LoopRecord& record, LoopObserver* observer = nullptr) const override;
    bool RunLoop(ClosedLoopRun& run, const LoopRecord& record, SampledController& controller,
                 LoopObserver* observer = nullptr) const override;

private:
    RunInputs inputs_;
    std::shared_ptr<const RunRecord> openLoop_;
};

}  // namespace thermoreg

/*
 * Adapts the grid model to the plant interface by checking the inputs once, at construction, and
 * handing the work to the run and response functions. An open-loop record, if given, is shared by
 * the step response and the fit; otherwise each obtains its data without one. Both closed-loop
 * overloads pass one sensor check before the run starts.
 */
#include "plant/body_plant.h"

#include <stdexcept>
#include <utility>

#include "run/headless_run.h"
#include "run/simulation_run.h"

namespace thermoreg {

// The fourth member of the inputs is left value-initialised, not copied from the caller, and the
// record comparison below doesn't look at it.
BodyPlant::BodyPlant(const RunInputs& inputs, std::shared_ptr<const RunRecord> openLoop)
    : inputs_{inputs.inputTemperature, inputs.sensor, inputs.seconds, {}}, openLoop_(std::move(openLoop)) {
    CheckSensorPosition(inputs_.sensor);
    CheckSeconds(inputs_.seconds);
    if (openLoop_) {
        const RunInputs& in = openLoop_->Inputs();
        // Length must match too: for 500 s inputs, a 400 s record throws even with equal
        // temperature and sensor.
        if (!openLoop_->Finished() || !openLoop_->Keeps().everyStep || in.inputTemperature != inputs_.inputTemperature ||
            !(in.sensor == inputs_.sensor) || in.seconds != inputs_.seconds)
            throw std::invalid_argument("the open-loop run is not of the plant's inputs");
    }
}

std::string BodyPlant::Description() const {
    const RunInputs& in = inputs_;
    return std::to_string(in.inputTemperature) + " град., X=" + std::to_string(in.sensor.x) +
           " R=" + std::to_string(in.sensor.r) + " F=" + std::to_string(in.sensor.f) + ", " +
           std::to_string(in.seconds) + " с";
}

PlantOutcome BodyPlant::StepResponse(const std::atomic<bool>* stop) const {
    return ComputePlantResponse(inputs_.inputTemperature, inputs_.sensor, openLoop_.get(), stop);
}

std::optional<FopdtModel> BodyPlant::FittedModel() const {
    std::shared_ptr<const RunRecord> rec = openLoop_;
    // The new record stays local, so without a stored one every call repeats the run.
    if (!rec) rec = RunHeadless(inputs_, RecordKeeps{.field = false});
    return FitFopdt(rec->Times(), rec->Values(), inputs_.inputTemperature);
}

namespace {

// Only the sensor is compared; the record's other settings pass unchecked.
void RequireSensor(const LoopRecord& record, const SensorPosition& sensor) {
    if (!(record.Settings().sensor == sensor)) throw std::invalid_argument("the loop's sensor is not the plant's");
}

}  // namespace

bool BodyPlant::RunLoop(ClosedLoopRun& run, const LoopRecord& record, LoopObserver* observer) const {
    RequireSensor(record, inputs_.sensor);
    return run.Run(record, observer);
}

bool BodyPlant::RunLoop(ClosedLoopRun& run, const LoopRecord& record, SampledController& controller,
                        LoopObserver* observer) const {
    RequireSensor(record, inputs_.sensor);
    return run.Run(record, controller, observer);
}

}  // namespace thermoreg

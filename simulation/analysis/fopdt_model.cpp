/*
 * Picks gain, delay and time constant out of a step-response analysis, giving no model unless both
 * the gain and the shape are defined.
 */
#include "analysis/fopdt_model.h"

namespace thermoreg {

std::optional<FopdtModel> FitFopdt(const std::optional<StepCharacteristics>& c) {
    if (!c || !c->gain || !c->shape) return std::nullopt;
    return FopdtModel{*c->gain, c->shape->model.delay, c->shape->model.timeConstant};
}

std::optional<FopdtModel> FitFopdt(std::span<const double> times, std::span<const double> values, double input) {
    return FitFopdt(AnalyzeStepResponse(times, values, input));
}

}  // namespace thermoreg

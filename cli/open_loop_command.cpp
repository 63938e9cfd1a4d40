/*
 * Runs the simulation into a record that the view watches, then puts the step response's
 * characteristics if that format was asked for. The run is registered for signals before it starts
 * and unregistered after its last use. The JSON form bypasses the view and writes straight to the
 * line writer.
 */
#include "open_loop_command.h"

#include <memory>

#include "analysis/step_response.h"
#include "name_values.h"
#include "stop_signals.h"

namespace thermoreg {

bool RunOpenLoopCommand(const RunInputs& inputs, OutputFormat format, bool json, ConsoleView& view,
                        SimulationRun& run, LineWriter& out) {
    StopOnSignal(&run);
    const auto record = std::make_shared<RunRecord>(inputs, RecordKeepsFor(format));
    view.Attach(record);
    // A run that returns false gets no characteristics, but the view is still finished below and
    // its result returned.
    if (run.Run(record) && format == OutputFormat::Analyze) {
        if (json)
            PutCharacteristicsJson(*record, out);
        else
            view.PutCharacteristics(inputs.inputTemperature);
    }
    StopOnSignal(static_cast<SimulationRun*>(nullptr));
    return view.Finish();
}

void PutCharacteristicsJson(const RunRecord& rec, LineWriter& out) {
    const auto c = AnalyzeStepResponse(rec.Times(), rec.Values(), rec.Inputs().inputTemperature);
    // There are two levels of absence: without an analysis everything is null, while an analysis
    // without a shape still gives the final value and perhaps the gain.
    const StepShape* shape = c && c->shape ? &*c->shape : nullptr;
    auto of = [&](double StepShape::*member) { return shape ? std::optional(shape->*member) : std::nullopt; };
    NameValues values;
    values.Number("final", c ? std::optional(c->finalValue) : std::nullopt)
        .Number("gain", c ? c->gain : std::nullopt)
        .Number("delay", shape ? std::optional(shape->model.delay) : std::nullopt)
        .Number("time_constant", shape ? std::optional(shape->model.timeConstant) : std::nullopt)
        .Number("rise_time", of(&StepShape::riseTime))
        .Number("settling_time", of(&StepShape::settlingTime))
        .Number("overshoot", of(&StepShape::overshootPercent))
        .Flag("settled", shape ? std::optional(shape->settled) : std::nullopt);
    out.Put(values.Json() + "\n");
}

}  // namespace thermoreg

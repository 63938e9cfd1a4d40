/*
 * Prints a plant's frequency response as CSV, one row a frequency, with the fitted model beside it
 * and, when a rule or gains are given, the open loop and its two sensitivities. One entry point
 * obtains the plant from an open-loop run, the other is handed it. Both then need a step response,
 * convert the loop if asked, pick the sampled plant and pass everything to one table writer. A
 * missing response or an unconverted loop ends the command before the header is written.
 */
#include "bode_command.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "control/plant_margins.h"
#include "loop_on_plant.h"
#include "loop_setup.h"
#include "stop_signals.h"

namespace thermoreg {

namespace {

// A zero response, or a pole on the unit circle, has no finite level: n/a.
std::string Decibels(double magnitude) {
    const double db = 20 * std::log10(magnitude);
    return std::isfinite(db) ? LoopNumber(db) : "n/a";
}
double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

// omega = 10^(k/100) for every whole k with 1e-4 <= omega < pi/hs, then
// pi/hs; each phase unwrapped from omega -> 0.
void PutBode(LineWriter& out, const SampledPlant& plant, const std::optional<FopdtModel>& model,
             const LoopSettings* loop) {
    std::vector<double> omegas;
    for (int k = -400;; ++k) {
        const double w = std::pow(10.0, k / 100.0);
        // Stopping at >= keeps the limit from appearing twice, since it is appended below. At hs =
        // 0.01 s it is 314.16: k = 249 gives 309.03 and stays, k = 250 gives 316.23 and ends the
        // grid.
        if (w >= plant.Nyquist()) break;
        omegas.push_back(w);
    }
    omegas.push_back(plant.Nyquist());
    std::string text = "omega,plant_db,plant_deg,model_db,model_deg";
    if (loop) text += ",loop_db,loop_deg,sensitivity_db,complementary_db";
    if (!out.Put(text + "\n")) return;
    std::optional<RegulatorSweep> c;
    if (loop) c.emplace(loop->gains, loop->filter, plant.SamplePeriod());
    for (const double w : omegas) {
        const PlantPoint p = plant.At(w);
        const double plantPhase = plant.UnwrappedPhase(p);
        text = LoopNumber(w) + "," + Decibels(std::abs(p.p)) + "," + LoopNumber(Degrees(plantPhase)) + ",";
        if (model)
            text += Decibels(std::abs(ModelResponse(*model, w))) + "," +
                    LoopNumber(Degrees(ModelPhase(*model, w)));
        else
            text += "n/a,n/a";
        if (loop) {
            // At(w) must precede Phase() in each row: Phase() takes no frequency of its own.
            const Complex l = c->At(w) * p.p;
            // The unwrapped phases are summed because the argument of l would wrap: -100 and -120
            // degrees give -220 here, not 140.
            text += "," + Decibels(std::abs(l)) + "," + LoopNumber(Degrees(c->Phase() + plantPhase)) + "," +
                    Decibels(1 / std::abs(1.0 + l)) + "," + Decibels(std::abs(l / (1.0 + l)));
        }
        if (!out.Put(text + "\n")) return;
    }
}

}  // namespace

void RunBodeCommand(const LoopOptions& o, const LoopValues& v, const RunInputs& inputs, LineWriter& out,
                    std::FILE* progressTerminal) {
    const bool gains = o.rule || o.kc;
    // Gains typed are checked whole before the open-loop run; a rule's
    // need its model.
    if (!o.rule && o.kc) MakeLoop(o, v, inputs, std::nullopt);
    ProgressBar progress(progressTerminal);
    progress.Start(inputs.Steps());
    const auto open = RunOpenLoop(inputs, progress, true);
    if (!open) return;
    if (!open->response.response)
        throw ERangeError(std::string(inputs.inputTemperature == 0 ? "--temperature" : "--sensor") +
                          ": Нет отклика объекта: " + open->response.reason);
    std::optional<ConvertedLoop> loop;
    // An empty result ends the command without a table.
    if (gains && !(loop = MakeLoop(o, v, inputs, open->model, &*open, false))) return;
    // With gains, the plant the loop sampled at --sample.
    std::optional<SampledPlant> own;
    // Declared outside the conditional, own keeps the plant alive for the reference until the
    // table is written.
    const SampledPlant& plant = loop ? *loop->plant : own.emplace(*open->response.response, v.sampleSteps);
    PutBode(out, plant, open->model, loop ? &loop->settings : nullptr);
}

void RunBodeOnPlant(const LoopOptions& o, const GivenPlant& given, const std::string& separator, LineWriter& out) {
    const LoopValues v = ReadLoopValues(o, separator, given.sampleSteps);
    const OpenLoop open{given.plant, given.plant->FittedModel(), given.plant->StepResponse(StopFlag())};
    // Tested before the response, so that a stop by signal returns quietly instead of being
    // reported as a plant without a response.
    if (CaughtSignal() != 0) return;
    if (!open.response.response) throw ERangeError("Нет отклика объекта: " + open.response.reason);
    // Any plant but the body carries the default sensor (plant.h).
    RunInputs inputs;
    inputs.seconds = given.seconds;
    std::optional<ConvertedLoop> loop;
    if ((o.rule || o.kc) && !(loop = MakeLoop(o, v, inputs, open.model, &open, false))) return;
    std::optional<SampledPlant> own;
    const SampledPlant& plant = loop ? *loop->plant : own.emplace(*open.response.response, v.sampleSteps);
    PutBode(out, plant, open.model, loop ? &loop->settings : nullptr);
}

}  // namespace thermoreg

/*
 * Makes what the regulator's commands work on: the open-loop run with its model and plant, and the
 * settings of the closed loop. MakeLoop starts from the defaults, lays the plant's and then the
 * typed values over them, and checks the whole at the end. Migo's gains come after the other
 * settings, because they depend on the sampled plant and its weight on the complete loop. Each run
 * is registered with StopOnSignal while it lasts, and an empty result means that a signal ended
 * the work.
 */
#include "loop_setup.h"

#include <cmath>

#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "control/tuning_rules.h"
#include "loop_on_plant.h"
#include "plant/body_plant.h"
#include "run/headless_run.h"
#include "stop_signals.h"
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

// The open-loop run's window: only its progress shows.
class SilentView : public QuietRunView {
public:
    explicit SilentView(ProgressBar& progress) : progress_(progress) {}
    void AdvanceProgress(int amount) override { progress_.Advance(amount); }

private:
    // The caller's bar, which must outlive the view.
    ProgressBar& progress_;
};

// The rule migo's gains for the loop of `s` (its other settings made) on
// `plant` sampled at its period (null: none, for `noPlantReason`), and,
// with `weigh` and no --setpoint-weight, its setpoint weight from runs of
// that loop on `object`. False when a signal stopped those runs.
bool TuneMigo(const LoopOptions& o, const LoopValues& v, const std::optional<FopdtModel>& model,
              const SampledPlant* plant, std::string_view noPlantReason, const Plant* object, bool weigh,
              LoopSettings& s, std::string& note) {
    const MsRuleOutcome outcome =
        TuneUnderMs(plant, noPlantReason, model, v.type, v.td, v.filter, v.msLimit, StopFlag());
    // Asked before the outcome is looked at, so that a search cut short by a signal is not
    // reported as a rule that gives no gains.
    if (CaughtSignal() != 0) return false;
    if (!outcome.gains) throw ERangeError("--rule: Правило migo не даёт настроек: " + outcome.reason);
    s.gains = *outcome.gains;
    note = outcome.note;
    if (weigh && !o.setpointWeight) {
        // The weight runs simulate this loop, so its settings are checked before them; MakeLoop's
        // own check comes only afterwards.
        CheckLoopSettingsNamed(o, s);
        // `object` must not be null when a weight is to be found.
        const auto weight = WeightOf(*object, s);
        if (!weight) return false;
        s.setpointWeight = *weight;
    }
    return true;
}

}  // namespace

std::optional<OpenLoop> RunOpenLoop(const RunInputs& inputs, ProgressBar& progress, bool withPlant) {
    SilentView view(progress);
    SimulationRun run(view);
    const auto rec = std::make_shared<RunRecord>(inputs, RecordKeeps{.field = withPlant});
    StopOnSignal(&run);
    const bool completed = run.Run(rec);
    // The typed null selects the overload. The registration has to go before `run`, a local, is
    // destroyed.
    StopOnSignal(static_cast<SimulationRun*>(nullptr));
    if (!completed) return std::nullopt;
    OpenLoop out;
    out.plant = std::make_shared<BodyPlant>(inputs, rec);
    out.model = out.plant->FittedModel();
    if (withPlant) out.response = out.plant->StepResponse(StopFlag());
    // A signal during StepResponse comes after `completed` was set, so it needs a test of its own.
    if (CaughtSignal() != 0) return std::nullopt;
    return out;
}

std::optional<double> WeightOf(const Plant& plant, const LoopSettings& s) {
    ClosedLoopRun run;
    StopOnSignal(&run);
    const auto found = PlantSetpointWeight(plant, s, run);
    StopOnSignal(static_cast<ClosedLoopRun*>(nullptr));
    return found ? std::optional(found->weight) : std::nullopt;
}

// A NaN in any gain fails its comparison and gives false. The mark for no integral is accepted
// apart from the upper bound on Ti.
bool GainsInLoopRange(const PidGains& g) {
    return g.kc > 0 && g.kc <= kMaxLoopGain && (g.ti == kNoIntegral || g.ti <= kMaxLoopGain) && g.td >= 0 &&
           g.td <= kMaxLoopGain;
}

std::optional<ConvertedLoop> MakeLoop(const LoopOptions& o, const LoopValues& v, const RunInputs& inputs,
                                      const std::optional<FopdtModel>& model, const OpenLoop* open, bool weigh,
                                      const GivenPlant* given) {
    ConvertedLoop c;
    LoopSettings& s = c.settings;
    s.sensor = inputs.sensor;
    s.seconds = inputs.seconds;
    s.filter = v.filter;
    // A given plant's defaults, and its absolute values less its operating point.
    double y0 = 0, u0 = 0;
    if (given) {
        s.setpoint = given->setpoint, s.umin = given->umin, s.umax = given->umax;
        y0 = given->y0, u0 = given->u0;
    }
    if (IsMigo(o)) {
        // Gains last: the optimum needs the sample period, its weight the whole loop.
    } else if (o.rule) {
        // CheckLoopUsage has already refused unknown names, so the lookup is dereferenced
        // directly.
        const TuningRule rule = *RuleByName(*o.rule);
        // Without a model there are no gains either, and the message below then avoids
        // TuneRefusal, which needs the model.
        const auto gains = model ? Tune(rule, v.type, *model, v.parameters) : std::nullopt;
        if (!gains)
            throw ERangeError("--rule: Правило " + *o.rule + " не даёт настроек для модели этого датчика" +
                              (model ? " (" + TuneRefusal(rule, v.type, *model, v.parameters) + ")"
                                     : std::string(" (нет модели: тепло не доходит до датчика)")));
        s.gains = *gains;
    } else {
        if (!v.kc) throw ERangeError("--loop: Для замкнутого контура нужны настройки: --rule или --kc");
        s.gains.kc = *v.kc;
        if (v.ti) s.gains.ti = *v.ti;
        if (v.td) s.gains.td = *v.td;
    }
    // With y0 = 40, --setpoint 55 becomes 15. Without the option the given plant's default stays
    // as it is, being a deviation already.
    if (v.setpoint) s.setpoint = *v.setpoint - y0;
    if (v.setpointWeight) s.setpointWeight = *v.setpointWeight;
    if (v.umin) s.umin = *v.umin - u0;
    if (v.umax) s.umax = *v.umax - u0;
    s.sampleSteps = v.sampleSteps;
    // Not shifted by u0: the load is an amount added, not a level.
    if (v.disturbance) s.disturbance = *v.disturbance;
    if (v.disturbanceTime) s.disturbanceTime = *v.disturbanceTime;
    // Needs the sample period set above, and must precede TuneMigo, which works on this sampled
    // plant.
    if (open && open->response.response) c.plant.emplace(*open->response.response, s.sampleSteps);
    if (IsMigo(o) && !TuneMigo(o, v, model, c.plant ? &*c.plant : nullptr, open ? open->response.reason : "",
                               open ? open->plant.get() : nullptr, weigh, s, c.note))
        return std::nullopt;
    CheckLoopSettingsNamed(o, s);
    return c;
}

void AddMargins(NameValues& values, const std::optional<LoopMargins>& m, const std::string& prefix) {
    // All four names are put even without margins, so the output keeps the same set of names.
    values.Number(prefix + "gain_margin", m ? std::optional(m->gainMargin) : std::nullopt)
        .Number(prefix + "phase_margin", m ? m->phaseMarginDegrees : std::nullopt)
        .Number(prefix + "delay_margin", m ? m->delayMargin : std::nullopt)
        .Number(prefix + "ms", m ? std::optional(m->ms) : std::nullopt);
}

}  // namespace thermoreg

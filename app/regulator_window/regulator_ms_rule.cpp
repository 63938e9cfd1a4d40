/*
 * Finds controller gains under an Ms limit on a worker and, if asked, the setpoint weight that
 * goes with them. The work gets the plant's response if the request lacks it, samples it, tunes,
 * and then weighs with the gains just found. Its result comes back through the delivery callback,
 * which stores it before finished() is emitted. A stop goes two ways, through the worker's flag
 * and through the loop run's own request.
 */
#include "regulator_window/regulator_ms_rule.h"

#include "control/plant_margins.h"
#include "regulator_window/regulator_fields.h"

namespace thermoreg {

QString MsRuleCaption() {
    const std::string_view caption = thermoreg::kRuleTable[thermoreg::kMsRuleRow].caption;
    return QString::fromUtf8(caption.data(), qsizetype(caption.size()));
}

double ReadMsLimit(std::string_view field, std::string_view text, std::string_view separator) {
    const double m = thermoreg::ReadDecimal(field, text, separator);
    // The bounds in the message use the caller's separator, so they can be typed back as shown.
    if (!thermoreg::MsLimitInRange(m))
        throw thermoreg::FieldError(std::string(field), "Значение в поле «" + std::string(field) +
                                                            "» должно лежать в пределах от " +
                                                            thermoreg::DecimalText(thermoreg::kMinMsLimit, separator) +
                                                            " до " +
                                                            thermoreg::DecimalText(thermoreg::kMaxMsLimit, separator));
    return m;
}

MsRuleJob::MsRuleJob(QObject* parent) : QObject(parent) {}

MsRuleJob::~MsRuleJob() = default;  // the worker stops and joins

void MsRuleJob::requestStop() { worker_.requestStop(); }

void MsRuleJob::start(Request request) {
    // A request made during a run is dropped, not queued: run_ must stay in place while the work
    // holds its raw pointer.
    if (isRunning()) return;
    run_ = std::make_unique<thermoreg::ClosedLoopRun>();
    result_ = {};
    thermoreg::ClosedLoopRun* run = run_.get();
    auto work = [run, r = std::move(request)](const std::atomic<bool>& stop) {
        Result out;
        out.plant = r.plant;
        out.plantReason = r.noPlantReason;
        try {
            if (!out.plant && out.plantReason.isEmpty() && r.source) {
                const auto made = r.source->StepResponse(&stop);
                out.plant = made.response;
                out.plantReason = QString::fromStdString(made.reason);
            }
            std::optional<thermoreg::SampledPlant> sampled;
            // Without a plant this stays empty, and TuneUnderMs gets null together with the
            // reason.
            if (out.plant && !stop.load()) sampled.emplace(*out.plant, r.loop.sampleSteps);
            out.outcome = thermoreg::TuneUnderMs(sampled ? &*sampled : nullptr, out.plantReason.toStdString(),
                                                 r.model, r.type, r.td, r.loop.filter, r.limit, &stop);
            if (out.outcome.gains && r.weigh && !stop.load()) {
                thermoreg::LoopSettings loop = r.loop;
                loop.gains = *out.outcome.gains;
                const auto weight = r.source ? thermoreg::PlantSetpointWeight(*r.source, loop, *run)
                                             : thermoreg::LoopSetpointWeight(loop, *run);
                if (weight) out.weight = weight->weight;
            }
        } catch (const std::exception& e) {
            // Gains found before the weighing failed are dropped too, so the test below does not
            // take their missing weight for a stop.
            out.outcome.gains.reset();
            out.outcome.reason = e.what();
        }
        // Gains that lack a requested weight also mark the result as stopped, even with the flag
        // unset.
        out.stopped = stop.load() || (r.weigh && out.outcome.gains && !out.weight);
        // A stopped plant run is no answer about the plant.
        if (out.stopped && !out.plant) out.plantReason.clear();
        return out;
    };
    worker_.start(std::move(work),
                  [this](Result out) {
                      result_ = std::move(out);
                      emit finished();
                  },
                  [run] { run->RequestStop(); });
}

}  // namespace thermoreg

#include "regulator_window/regulator_ms_rule.h"

#include "control/plant_margins.h"
#include "regulator_window/regulator_fields.h"

QString MsRuleCaption() { return QStringLiteral("Оптимум по Ms"); }

double ReadMsLimit(std::string_view field, std::string_view text, std::string_view separator) {
    const double m = thermoreg::ReadDecimal(field, text, separator);
    if (!thermoreg::MsLimitInRange(m))
        throw thermoreg::FieldError(std::string(field), "Значение в поле «" + std::string(field) +
                                                            "» должно лежать в пределах от " +
                                                            thermoreg::DecimalText(thermoreg::kMinMsLimit, separator) +
                                                            " до " +
                                                            thermoreg::DecimalText(thermoreg::kMaxMsLimit, separator));
    return m;
}

MsRuleJob::MsRuleJob(QObject* parent) : QObject(parent) {}

MsRuleJob::~MsRuleJob() {
    requestStop();
    if (thread_.joinable()) thread_.join();
}

void MsRuleJob::requestStop() {
    stop_.store(true);
    run_.RequestStop();
}

void MsRuleJob::start(Request request) {
    if (isRunning()) return;
    stop_.store(false);
    result_ = {};
    thread_ = std::thread([this, r = std::move(request)] {
        Result out;
        try {
            std::optional<thermoreg::SampledPlant> sampled;
            if (r.plant) sampled.emplace(*r.plant, r.loop.sampleSteps);
            out.outcome = thermoreg::TuneUnderMs(sampled ? &*sampled : nullptr, r.noPlantReason.toStdString(),
                                                 r.model, r.type, r.td, r.loop.filter, r.limit);
            if (out.outcome.gains && r.weigh && !stop_.load()) {
                thermoreg::LoopSettings loop = r.loop;
                loop.gains = *out.outcome.gains;
                const auto weight = thermoreg::LoopSetpointWeight(loop, run_);
                if (weight) out.weight = weight->weight;
            }
        } catch (const std::exception& e) {
            out.outcome.gains.reset();
            out.outcome.reason = e.what();
        }
        out.stopped = stop_.load() || (r.weigh && out.outcome.gains && !out.weight);
        result_ = std::move(out);
        // Dropped by Qt if the job is gone; its destructor joins first.
        QMetaObject::invokeMethod(this, &MsRuleJob::ended, Qt::QueuedConnection);
    });
}

void MsRuleJob::ended() {
    if (thread_.joinable()) thread_.join();
    emit finished();
}

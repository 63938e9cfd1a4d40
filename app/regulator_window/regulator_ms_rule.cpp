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
    if (run_) run_->RequestStop();
}

void MsRuleJob::start(Request request) {
    if (isRunning()) return;
    stop_.store(false);
    run_ = std::make_unique<thermoreg::ClosedLoopRun>();
    result_ = {};
    thread_ = std::thread([this, r = std::move(request)] {
        Result out;
        out.plant = r.plant;
        out.plantReason = r.noPlantReason;
        try {
            if (!out.plant && out.plantReason.isEmpty() && r.openLoop) {
                const thermoreg::RunInputs& in = r.openLoop->Inputs();
                const auto made = thermoreg::ComputePlantResponse(in.inputTemperature, in.sensor, r.openLoop.get(), &stop_);
                out.plant = made.response;
                out.plantReason = QString::fromStdString(made.reason);
            }
            std::optional<thermoreg::SampledPlant> sampled;
            if (out.plant && !stop_.load()) sampled.emplace(*out.plant, r.loop.sampleSteps);
            out.outcome = thermoreg::TuneUnderMs(sampled ? &*sampled : nullptr, out.plantReason.toStdString(),
                                                 r.model, r.type, r.td, r.loop.filter, r.limit, &stop_);
            if (out.outcome.gains && r.weigh && !stop_.load()) {
                thermoreg::LoopSettings loop = r.loop;
                loop.gains = *out.outcome.gains;
                const auto weight = thermoreg::LoopSetpointWeight(loop, *run_);
                if (weight) out.weight = weight->weight;
            }
        } catch (const std::exception& e) {
            out.outcome.gains.reset();
            out.outcome.reason = e.what();
        }
        out.stopped = stop_.load() || (r.weigh && out.outcome.gains && !out.weight);
        // A stopped plant run is no answer about the plant.
        if (out.stopped && !out.plant) out.plantReason.clear();
        result_ = std::move(out);
        // Dropped by Qt if the job is gone; its destructor joins first.
        QMetaObject::invokeMethod(this, &MsRuleJob::ended, Qt::QueuedConnection);
    });
}

void MsRuleJob::ended() {
    if (thread_.joinable()) thread_.join();
    emit finished();
}

}  // namespace thermoreg

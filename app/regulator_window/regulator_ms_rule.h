// The rule "Оптимум по Ms" for the regulator window, on a worker thread: the
// sampled plant at the loop's sample period, the optimum under the limit,
// and its setpoint weight from runs of the loop on the grid. A stop ends the
// work before the next grid step.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "common/worker.h"
#include "control/closed_loop.h"
#include "control/ms_rule.h"
#include "control/plant_response.h"
#include "plant/plant.h"

namespace thermoreg {

// "Оптимум по Ms".
QString MsRuleCaption();

// The field "Ms не более" as a limit: FieldError naming the field where it
// is empty, no number, or outside 1.1–2.5.
double ReadMsLimit(std::string_view field, std::string_view text, std::string_view separator);

class MsRuleJob : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::shared_ptr<const thermoreg::PlantResponse> plant;  // null: none, for `noPlantReason`
        QString noPlantReason;
        // The plant the loop runs on; without `plant` (and no reason yet),
        // its response is worked out first.
        std::shared_ptr<const thermoreg::Plant> source;
        std::optional<thermoreg::FopdtModel> model;
        thermoreg::ControllerType type = thermoreg::ControllerType::PI;
        std::optional<double> td;  // PID's, typed; AMIGO's where none
        double limit = thermoreg::kDefaultMsLimit;
        thermoreg::LoopSettings loop;  // its sample period, N and, for b, the whole loop
        bool weigh = true;             // find b too
    };
    struct Result {
        thermoreg::MsRuleOutcome outcome;
        std::optional<double> weight;  // b, where weighed
        bool stopped = false;
        // The plant's response as used, or why there is none.
        std::shared_ptr<const thermoreg::PlantResponse> plant;
        QString plantReason;
    };

    explicit MsRuleJob(QObject* parent = nullptr);
    ~MsRuleJob() override;  // stops and joins

    void start(Request request);
    bool isRunning() const { return worker_.isRunning(); }
    void requestStop();
    // After finished().
    const Result& result() const { return result_; }

signals:
    void finished();

private:
    // Made anew by each start, so that a stop asked for between runs does
    // not carry over to the next one; replaced only while no work runs.
    std::unique_ptr<thermoreg::ClosedLoopRun> run_;
    Result result_;  // the work's, once delivered
    Worker worker_{this};  // last: joined before the run it drives goes
};

}  // namespace thermoreg

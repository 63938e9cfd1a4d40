// The plant itself for the regulator window, on workers (common/worker.h): its
// response to the grid's fixed point (the window's run continued), then, on
// request, the sampled plant at a run's sample period and the margins of
// the loop as it runs on it. The window stays responsive meanwhile; a stop
// ends the work before the next grid step.
#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/worker.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "plant/plant.h"

namespace thermoreg {

class PlantJob : public QObject {
    Q_OBJECT
public:
    struct Request {
        thermoreg::PidGains gains;
        double filter = thermoreg::kDefaultDerivativeFilter;
        int sampleSteps = 1;
    };
    struct Answer {
        std::optional<thermoreg::LoopMargins> margins;
        std::shared_ptr<const thermoreg::SampledPlant> plant;
    };

    // For `plant`'s step response; nothing runs before start().
    explicit PlantJob(std::shared_ptr<const thermoreg::Plant> plant, QObject* parent = nullptr);
    // For the body of `run`, a completed open-loop run (continued for the response).
    explicit PlantJob(std::shared_ptr<const thermoreg::RunRecord> run, QObject* parent = nullptr);
    ~PlantJob() override;  // stops and joins

    // Starts the work on its own thread; again, nothing.
    void start();
    // Before start(): the response (or, null, why there is none) as already
    // worked out from the same run, so that the thread does not run the
    // grid to its fixed point again. Later, nothing.
    void takeResponse(std::shared_ptr<const thermoreg::PlantResponse> response, const QString& reason);

    // GUI thread. Whether the response is known (or known to be none).
    bool responseKnown() const { return known_; }
    bool hasResponse() const { return response_ != nullptr; }
    // The plant's response once known; null before, or where there is none.
    const std::shared_ptr<const thermoreg::PlantResponse>& response() const { return response_; }
    // Why there is none (Russian), once known.
    const QString& reason() const { return reason_; }

    // Queues the margins of these loops; answered by marginsReady(ticket),
    // in the order asked, once the response is known (none without one).
    int requestMargins(std::vector<Request> requests);

    void requestStop();

signals:
    void responseReady();
    void marginsReady(int ticket, std::vector<PlantJob::Answer> answers);

private:
    // The sampled plants made so far, by sample period (in grid steps).
    using Sampled = std::map<int, std::shared_ptr<const thermoreg::SampledPlant>>;
    struct Answered {
        std::vector<Answer> answers;
        Sampled sampled;
    };
    // GUI thread: starts the next margins asked for, once the response is
    // known and no margins are being worked out.
    void next();

    std::shared_ptr<const thermoreg::Plant> plant_;
    // Set before start(), handed to the response's work.
    std::optional<thermoreg::PlantOutcome> given_;
    bool started_ = false, stopped_ = false;
    std::deque<std::pair<int, std::vector<Request>>> queue_;
    int nextTicket_ = 0;
    Sampled sampled_;
    bool known_ = false;
    std::shared_ptr<const thermoreg::PlantResponse> response_;
    QString reason_;
    // Last: joined before what their work reads goes. The response first,
    // then the margins, one request at a time, in the order asked.
    Worker responseWorker_{this};
    Worker marginsWorker_{this};
};

}  // namespace thermoreg

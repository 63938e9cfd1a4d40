// The plant itself for the regulator window, on a worker thread: its
// response to the grid's fixed point (the window's run continued), then, on
// request, the sampled plant at a run's sample period and the margins of
// the loop as it runs on it. The window stays responsive meanwhile; a stop
// ends the work before the next grid step.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "run/run_record.h"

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

    // For `run`'s input, sensor and steps; nothing runs before start().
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
    void work();
    // GUI thread, on the poll's tick: takes what the worker left in the
    // mailbox. The worker touches no Qt object, so nothing of Qt's crosses
    // threads.
    void deliver();

    std::shared_ptr<const thermoreg::RunRecord> run_;
    // Set before the thread starts, read by it only.
    std::optional<thermoreg::PlantOutcome> given_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::pair<int, std::vector<Request>>> queue_;  // guarded by mutex_
    // The worker's results, guarded by mutex_ (so that whatever it made is
    // seen whole by the GUI thread, which takes them under the same lock).
    struct Mail {
        bool responseDone = false;
        std::shared_ptr<const thermoreg::PlantResponse> response;
        std::string reason;
        std::vector<std::pair<int, std::vector<Answer>>> answers;
    };
    Mail mail_;
    int nextTicket_ = 0, answered_ = 0;
    QTimer poll_;
    // GUI thread only, set from the worker's posted answer.
    bool known_ = false;
    std::shared_ptr<const thermoreg::PlantResponse> response_;
    QString reason_;
    std::thread thread_;
};

}  // namespace thermoreg

/*
 * Works out a plant's step response on one worker, then answers queued margin requests one at a
 * time on a second. The delivered response sets known_ and calls next(), and each delivery of
 * margins calls next() again, so the queue drains itself. The work runs on captured copies; the
 * members change only in the calls and the delivery callbacks.
 */
#include "regulator_window/regulator_plant.h"

#include "plant/body_plant.h"

namespace thermoreg {

PlantJob::PlantJob(std::shared_ptr<const thermoreg::Plant> plant, QObject* parent)
    : QObject(parent), plant_(std::move(plant)) {}

PlantJob::PlantJob(std::shared_ptr<const thermoreg::RunRecord> run, QObject* parent)
    : PlantJob(std::make_shared<const thermoreg::BodyPlant>(run->Inputs(), run), parent) {}

PlantJob::~PlantJob() = default;  // the workers stop and join

void PlantJob::takeResponse(std::shared_ptr<const thermoreg::PlantResponse> response, const QString& reason) {
    if (started_) return;
    given_ = thermoreg::PlantOutcome{std::move(response), reason.toStdString()};
}

void PlantJob::start() {
    if (started_ || stopped_) return;
    started_ = true;
    responseWorker_.start(
        [plant = plant_, given = std::move(given_)](const std::atomic<bool>& stop) {
            // A given outcome still goes through the worker, so responseReady() comes by the same
            // path as for a computed one.
            if (given) return *given;
            thermoreg::PlantOutcome outcome;
            try {
                outcome = plant->StepResponse(&stop);
            } catch (const std::exception& e) {
                outcome.reason = e.what();
            }
            return outcome;
        },
        [this](thermoreg::PlantOutcome outcome) {
            if (stopped_) return;  // a stopped plant run is no answer about the plant
            known_ = true;
            response_ = std::move(outcome.response);
            reason_ = QString::fromStdString(outcome.reason);
            emit responseReady();
            next();
        });
    // A moved-from optional still holds a value, hence the explicit reset.
    given_.reset();
}

void PlantJob::requestStop() {
    stopped_ = true;
    queue_.clear();
    responseWorker_.requestStop();
    marginsWorker_.requestStop();
}

int PlantJob::requestMargins(std::vector<Request> requests) {
    const int ticket = ++nextTicket_;
    // The first request launches the response if nothing has yet. After a stop the caller still
    // gets a ticket, but no answer follows.
    start();
    if (stopped_) return ticket;
    queue_.emplace_back(ticket, std::move(requests));
    next();
    return ticket;
}

void PlantJob::next() {
    if (!known_ || stopped_ || queue_.empty() || marginsWorker_.isRunning()) return;
    auto [ticket, requests] = std::move(queue_.front());
    queue_.pop_front();
    // The work extends a copy of the sampled plants and hands it back. As one run goes at a time,
    // no addition is lost: from an empty map, requests with periods 1, 1 and 5 build two plants.
    marginsWorker_.start(
        [response = response_, requests = std::move(requests), sampled = sampled_](const std::atomic<bool>& stop) mutable {
            Answered out;
            for (const Request& r : requests) {
                if (stop.load()) break;
                Answer a;
                if (response) {
                    auto& plant = sampled[r.sampleSteps];
                    if (!plant) plant = std::make_shared<const thermoreg::SampledPlant>(*response, r.sampleSteps);
                    a.plant = plant;
                    a.margins = thermoreg::ComputePlantMargins(*plant, r.gains, r.filter);
                }
                out.answers.push_back(std::move(a));
            }
            out.sampled = std::move(sampled);
            return out;
        },
        [this, ticket](Answered out) {
            if (stopped_) return;
            sampled_ = std::move(out.sampled);
            emit marginsReady(ticket, out.answers);
            next();
        });
}

}  // namespace thermoreg

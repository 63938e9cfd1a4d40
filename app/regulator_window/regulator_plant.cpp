#include "regulator_window/regulator_plant.h"

PlantJob::PlantJob(std::shared_ptr<const thermoreg::RunRecord> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {
    thread_ = std::thread([this] { work(); });
}

PlantJob::~PlantJob() {
    requestStop();
    if (thread_.joinable()) thread_.join();
}

void PlantJob::requestStop() {
    {
        // Under the lock, so that a worker about to wait sees it.
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

int PlantJob::requestMargins(std::vector<Request> requests) {
    const int ticket = ++nextTicket_;
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(ticket, std::move(requests));
    }
    wake_.notify_all();
    return ticket;
}

void PlantJob::work() {
    const thermoreg::RunInputs& in = run_->Inputs();
    thermoreg::PlantOutcome outcome;
    try {
        outcome = thermoreg::ComputePlantResponse(in.inputTemperature, in.sensor, run_.get(), &stop_);
    } catch (const std::exception& e) {
        outcome.reason = e.what();
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const thermoreg::PlantResponse> response = outcome.response;
    const QString reason = QString::fromStdString(outcome.reason);
    // Dropped by Qt if the job is gone; its destructor joins first.
    QMetaObject::invokeMethod(
        this,
        [this, response, reason] {
            known_ = true;
            response_ = response;
            reason_ = reason;
            emit responseReady();
        },
        Qt::QueuedConnection);

    std::map<int, std::shared_ptr<const thermoreg::SampledPlant>> sampled;
    for (;;) {
        std::pair<int, std::vector<Request>> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_.load(std::memory_order_relaxed) || !queue_.empty(); });
            if (stop_.load(std::memory_order_relaxed)) return;
            job = std::move(queue_.front());
            queue_.erase(queue_.begin());
        }
        std::vector<Answer> answers;
        for (const Request& r : job.second) {
            if (stop_.load(std::memory_order_relaxed)) return;
            Answer a;
            if (response) {
                auto& plant = sampled[r.sampleSteps];
                if (!plant) plant = std::make_shared<const thermoreg::SampledPlant>(*response, r.sampleSteps);
                a.plant = plant;
                a.margins = thermoreg::ComputePlantMargins(*plant, r.gains, r.filter);
            }
            answers.push_back(std::move(a));
        }
        QMetaObject::invokeMethod(
            this, [this, ticket = job.first, answers = std::move(answers)] { emit marginsReady(ticket, answers); },
            Qt::QueuedConnection);
    }
}

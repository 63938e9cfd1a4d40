#include "regulator_window/regulator_plant.h"

namespace thermoreg {

namespace {

constexpr int kPollMs = 20;

}  // namespace

PlantJob::PlantJob(std::shared_ptr<const thermoreg::RunRecord> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &PlantJob::deliver);
}

void PlantJob::takeResponse(std::shared_ptr<const thermoreg::PlantResponse> response, const QString& reason) {
    if (thread_.joinable()) return;
    given_ = thermoreg::PlantOutcome{std::move(response), reason.toStdString()};
}

void PlantJob::start() {
    if (thread_.joinable() || stop_.load(std::memory_order_relaxed)) return;
    poll_.start();
    thread_ = std::thread([this] { work(); });
}

PlantJob::~PlantJob() {
    requestStop();
    if (thread_.joinable()) thread_.join();
}

void PlantJob::requestStop() {
    poll_.stop();
    {
        // Under the lock, so that a worker about to wait sees it.
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

int PlantJob::requestMargins(std::vector<Request> requests) {
    const int ticket = ++nextTicket_;
    start();
    if (!stop_.load(std::memory_order_relaxed)) poll_.start();
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(ticket, std::move(requests));
    }
    wake_.notify_all();
    return ticket;
}

void PlantJob::work() {
    thermoreg::PlantOutcome outcome;
    if (given_) {
        outcome = std::move(*given_);
    } else {
        const thermoreg::RunInputs& in = run_->Inputs();
        try {
            outcome = thermoreg::ComputePlantResponse(in.inputTemperature, in.sensor, run_.get(), &stop_);
        } catch (const std::exception& e) {
            outcome.reason = e.what();
        }
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const thermoreg::PlantResponse> response = outcome.response;
    {
        std::lock_guard lock(mutex_);
        mail_.responseDone = true;
        mail_.response = response;
        mail_.reason = outcome.reason;
    }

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
        {
            std::lock_guard lock(mutex_);
            mail_.answers.emplace_back(job.first, std::move(answers));
        }
    }
}

void PlantJob::deliver() {
    Mail mail;
    {
        std::lock_guard lock(mutex_);
        std::swap(mail, mail_);
        mail_.responseDone = false;
    }
    if (mail.responseDone && !known_) {
        known_ = true;
        response_ = std::move(mail.response);
        reason_ = QString::fromStdString(mail.reason);
        emit responseReady();
    }
    answered_ += int(mail.answers.size());
    if (known_ && answered_ == nextTicket_) poll_.stop();
    for (auto& [ticket, answers] : mail.answers) emit marginsReady(ticket, answers);
}

}  // namespace thermoreg

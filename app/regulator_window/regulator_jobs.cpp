#include "regulator_window/regulator_jobs.h"

#include <exception>

namespace thermoreg {

struct LoopJobs::Worker {
    Worker(std::string n, int c, thermoreg::LoopRecord r) : name(std::move(n)), colour(c), record(std::move(r)) {}

    std::string name;
    int colour = 0;
    thermoreg::LoopRecord record;
    thermoreg::ClosedLoopRun run;
    std::optional<thermoreg::RegulatorRun> result;  // written by the thread before it posts its end
    std::string error;
};

LoopJobs::LoopJobs(QObject* parent) : QObject(parent) {}

LoopJobs::~LoopJobs() {
    requestStop();
    joinAll();
}

void LoopJobs::start(std::vector<Job> jobs, const std::optional<thermoreg::FopdtModel>& model) {
    if (isRunning()) return;
    std::vector<std::unique_ptr<Worker>> workers;
    int planned = 0;
    for (Job& job : jobs) {
        workers.push_back(std::make_unique<Worker>(std::move(job.name), job.colour, thermoreg::LoopRecord(job.settings, model)));
        planned += job.settings.Steps();
    }
    workers_ = std::move(workers);
    error_.clear();
    planned_ = planned;
    ended_ = 0;
    threads_.reserve(workers_.size());
    for (const std::unique_ptr<Worker>& w : workers_) {
        threads_.emplace_back([this, worker = w.get()] {
            try {
                worker->run.Run(worker->record);
                worker->result = thermoreg::MakeRegulatorRun(worker->name, worker->record);
                worker->result->colour = worker->colour;
            } catch (const std::exception& e) {
                worker->error = e.what();
            }
            // Dropped by Qt if the jobs are gone; their destructor joins first.
            QMetaObject::invokeMethod(this, &LoopJobs::workerEnded, Qt::QueuedConnection);
        });
    }
}

int LoopJobs::stepsTaken() const {
    int steps = 0;
    for (const std::unique_ptr<Worker>& w : workers_) steps += w->record.Steps();
    return steps;
}

std::vector<LoopJobs::Live> LoopJobs::live() const {
    std::vector<Live> out;
    for (const std::unique_ptr<Worker>& w : workers_) out.push_back({w->name, w->colour, w->record});
    return out;
}

void LoopJobs::requestStop() {
    for (const std::unique_ptr<Worker>& w : workers_) w->run.RequestStop();
}

void LoopJobs::workerEnded() {
    if (!isRunning() || ++ended_ < int(threads_.size())) return;
    joinAll();
    for (const std::unique_ptr<Worker>& w : workers_)
        if (error_.empty() && !w->error.empty()) error_ = w->error;
    emit finished();
}

void LoopJobs::joinAll() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

std::vector<thermoreg::RegulatorRun> LoopJobs::takeRuns() {
    std::vector<thermoreg::RegulatorRun> runs;
    for (std::unique_ptr<Worker>& w : workers_)
        if (w->result) runs.push_back(std::move(*w->result));
    workers_.clear();
    return runs;
}

}  // namespace thermoreg

/*
 * Runs several closed-loop simulations at once, one thread a job, and reports a single end for the
 * batch. Each thread leaves its result or error in its own Worker, then queues workerEnded() to
 * the thread this object lives in. The last end joins the threads and emits finished(), after
 * which takeRuns() hands over the results.
 */
#include "regulator_jobs.h"

#include <exception>

struct LoopJobs::Worker : thermoreg::LoopObserver {
    Job job;
    thermoreg::ClosedLoopRun run;
    std::atomic<int> steps{0};
    std::optional<thermoreg::RegulatorRun> result;  // written by the thread before it posts its end
    std::string error;

    void LoopProgress(const thermoreg::LoopRecord& record) override {
        steps.store(record.stepsTaken, std::memory_order_relaxed);
    }
};

LoopJobs::LoopJobs(QObject* parent) : QObject(parent) {}

LoopJobs::~LoopJobs() {
    // Without the stop first, the join would wait for the runs to go their full length.
    requestStop();
    joinAll();
}

void LoopJobs::start(std::vector<Job> jobs, const std::optional<thermoreg::FopdtModel>& model) {
    if (isRunning()) return;
    workers_.clear();
    error_.clear();
    planned_ = 0;
    ended_ = 0;
    for (Job& job : jobs) {
        auto w = std::make_unique<Worker>();
        planned_ += job.settings.Steps();
        w->job = std::move(job);
        workers_.push_back(std::move(w));
    }
    threads_.reserve(workers_.size());
    for (const std::unique_ptr<Worker>& w : workers_) {
        threads_.emplace_back([this, worker = w.get(), model] {
            try {
                thermoreg::LoopRecord record = worker->run.Run(worker->job.settings, model, worker);
                worker->result = thermoreg::MakeRegulatorRun(worker->job.name, std::move(record));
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
    for (const std::unique_ptr<Worker>& w : workers_) steps += w->steps.load(std::memory_order_relaxed);
    return steps;
}

void LoopJobs::requestStop() {
    for (const std::unique_ptr<Worker>& w : workers_) w->run.RequestStop();
}

void LoopJobs::workerEnded() {
    // With three threads, the first two ends only raise ended_ and the third goes on. The count
    // needs no lock, as the queued calls run one after another on this object's thread.
    if (!isRunning() || ++ended_ < int(threads_.size())) return;
    joinAll();
    // The error kept is the first in job order, not in time.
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
    // A run that threw has no result and is skipped, so the list can be shorter than the jobs.
    for (std::unique_ptr<Worker>& w : workers_)
        if (w->result) runs.push_back(std::move(*w->result));
    workers_.clear();
    return runs;
}

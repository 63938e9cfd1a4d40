/*
 * Runs a batch of closed loops, each in a slot with its own worker, and reports once when the last
 * has ended. start() fills the slots and resets the counters, the workers run the plant's loop and
 * build a RegulatorRun or an error text, and runEnded() counts the deliveries. Progress is read
 * from the records while the work is still writing them. The results wait in the slots until
 * takeRuns() moves them out.
 */
#include "regulator_window/regulator_jobs.h"

#include <exception>

namespace thermoreg {

// One run: what its work writes is the record (read live by its rules) and
// the run's state; its result comes back through the worker.
struct LoopJobs::Slot {
    Slot(QObject* receiver, std::string n, int c, thermoreg::LoopRecord r)
        : name(std::move(n)), colour(c), record(std::move(r)), worker(receiver) {}

    struct Outcome {
        std::optional<thermoreg::RegulatorRun> run;
        std::string error;
    };

    std::string name;
    int colour = 0;
    thermoreg::LoopRecord record;
    thermoreg::ClosedLoopRun run;
    Outcome outcome;  // GUI thread, once delivered
    Worker worker;    // last: joined before the run and the record go
};

LoopJobs::LoopJobs(QObject* parent) : QObject(parent) {}

LoopJobs::~LoopJobs() = default;  // each slot's worker stops and joins

void LoopJobs::start(std::vector<Job> jobs, const std::optional<thermoreg::FopdtModel>& model,
                     std::shared_ptr<const thermoreg::Plant> plant) {
    // Replacing slots_ now would destroy slots whose work is still going.
    if (isRunning()) return;
    std::vector<std::unique_ptr<Slot>> made;
    int planned = 0;
    for (Job& job : jobs) {
        made.push_back(std::make_unique<Slot>(this, std::move(job.name), job.colour,
                                              thermoreg::LoopRecord(job.settings, model)));
        planned += job.settings.Steps();
    }
    slots_ = std::move(made);
    error_.clear();
    planned_ = planned;
    ended_ = 0;
    // Slots and counters are set before a worker starts, so an early end is counted against the
    // whole batch. With no jobs, running_ stays false and finished() is not emitted.
    running_ = !slots_.empty();
    for (const std::unique_ptr<Slot>& s : slots_) {
        Slot* slot = s.get();
        slot->worker.start(
            [slot, plant](const std::atomic<bool>&) {
                Slot::Outcome out;
                try {
                    plant->RunLoop(slot->run, slot->record);
                    out.run = thermoreg::MakeRegulatorRun(slot->name, slot->record);
                    out.run->colour = slot->colour;
                } catch (const std::exception& e) {
                    out.error = e.what();
                }
                return out;
            },
            [this, slot](Slot::Outcome out) {
                slot->outcome = std::move(out);
                runEnded();
            },
            [slot] { slot->run.RequestStop(); });
    }
}

int LoopJobs::stepsTaken() const {
    int steps = 0;
    for (const std::unique_ptr<Slot>& s : slots_) steps += s->record.Steps();
    return steps;
}

std::vector<LoopJobs::Live> LoopJobs::live() const {
    std::vector<Live> out;
    for (const std::unique_ptr<Slot>& s : slots_) out.push_back({s->name, s->colour, s->record});
    return out;
}

void LoopJobs::requestStop() {
    for (const std::unique_ptr<Slot>& s : slots_) s->worker.requestStop();
}

void LoopJobs::runEnded() {
    // With three slots the first two ends return here and the third goes on.
    if (!running_ || ++ended_ < int(slots_.size())) return;
    running_ = false;
    // The error kept is the first in job order, not the first to happen.
    for (const std::unique_ptr<Slot>& s : slots_)
        if (error_.empty() && !s->outcome.error.empty()) error_ = s->outcome.error;
    emit finished();  // last: a slot may take the runs, and the slots go
}

std::vector<thermoreg::RegulatorRun> LoopJobs::takeRuns() {
    std::vector<thermoreg::RegulatorRun> runs;
    // Failed slots are skipped, so fewer runs than jobs may come back, still in job order.
    for (std::unique_ptr<Slot>& s : slots_)
        if (s->outcome.run) runs.push_back(std::move(*s->outcome.run));
    slots_.clear();
    return runs;
}

}  // namespace thermoreg

// Closed-loop runs on workers (common/worker.h), one a run, all started at once.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/worker.h"
#include "control/closed_loop.h"
#include "plant/plant.h"
#include "regulator_window/regulator_results.h"

namespace thermoreg {

class LoopJobs : public QObject {
    Q_OBJECT
public:
    struct Job {
        std::string name;
        thermoreg::LoopSettings settings;
        int colour = 0;  // its rule's (RuleColour)
    };

    explicit LoopJobs(QObject* parent = nullptr);
    ~LoopJobs() override;  // stops and joins

    // Makes every job's record (ERangeError for bad settings, and then
    // nothing starts), then starts each on its own worker, its loop on
    // `plant`; `model` gives each its predicted loop.
    void start(std::vector<Job> jobs, const std::optional<thermoreg::FopdtModel>& model,
               std::shared_ptr<const thermoreg::Plant> plant);
    bool isRunning() const { return running_; }

    // Steps taken so far over all jobs, and all the steps they plan.
    int stepsTaken() const;
    int stepsPlanned() const { return planned_; }

    // The jobs' names and records from start() on, in the jobs' order,
    // while they fill (copies share the records; read them by the
    // record's rules) and after.
    struct Live {
        std::string name;
        int colour = 0;
        thermoreg::LoopRecord record;
    };
    std::vector<Live> live() const;

    // Asks every run to end before its next step; finished() follows.
    void requestStop();

    // After finished(): the runs in the order of the jobs (a stopped run has
    // the steps it took) and the first error a worker met, if any.
    std::vector<thermoreg::RegulatorRun> takeRuns();
    const std::string& error() const { return error_; }

signals:
    // Every run has ended and its thread is joined.
    void finished();

private:
    struct Slot;
    void runEnded();

    std::vector<std::unique_ptr<Slot>> slots_;
    bool running_ = false;
    int planned_ = 0;
    int ended_ = 0;
    std::string error_;
};

}  // namespace thermoreg

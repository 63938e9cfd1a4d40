// The regulator window's work apart from its widgets: the plant, its own
// response (and the sampled plant at hs = 0.01 s for the view before any
// run), the plant's margins of each run's loop, all on PlantJob's workers;
// "Оптимум по Ms" on its worker (MsRuleJob), with what waits on it; and the
// runs themselves (LoopJobs), a worker each, which own their results. The window asks and shows; the session answers through signals,
// on the GUI thread, and drops an answer to a question no longer asked
// (margins of runs since replaced).
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "plant/plant.h"
#include "regulator_window/regulator_jobs.h"
#include "regulator_window/regulator_ms_rule.h"
#include "regulator_window/regulator_plant.h"
#include "regulator_window/regulator_results.h"

namespace thermoreg {

class RegulatorSession : public QObject {
    Q_OBJECT
public:
    // Nothing runs before startPlant(), startOptimum() or startRuns().
    explicit RegulatorSession(std::shared_ptr<const Plant> plant, QObject* parent = nullptr);
    ~RegulatorSession() override;  // the workers stop and join

    const std::shared_ptr<const Plant>& plant() const { return plant_; }
    const PlantJob& plantJob() const { return *plantJob_; }
    // The plant alone at the grid's own step, once worked out; else null.
    const std::shared_ptr<const SampledPlant>& plantAtStep() const { return plantAtStep_; }

    // Starts the plant's response (again: nothing). A response offered
    // before (offerResponse) is taken rather than made again.
    void startPlant();
    // The response as some other work made it from the same plant (the
    // optimum's worker), or, null, why there is none; for startPlant().
    void offerResponse(std::shared_ptr<const PlantResponse> response, const QString& reason);
    // The response as known so far, from either: null with an empty reason
    // while neither has it.
    std::shared_ptr<const PlantResponse> knownResponse();
    const QString& knownResponseReason() const { return offeredReason_; }

    // Makes every job's record (EInputError for bad settings; then nothing
    // changes), then starts each loop on the plant on its own worker, the
    // fitted `model` giving each its predicted loop; the runs before are
    // gone. runsEnded() follows.
    void startRuns(std::vector<LoopJobs::Job> jobs, const std::optional<FopdtModel>& model);
    bool runsRunning() const { return jobs_.isRunning(); }
    const LoopJobs& loops() const { return jobs_; }
    // Steps the runs have taken so far, over all of them; once ended, all they took.
    int stepsTaken() const { return jobs_.isRunning() ? jobs_.stepsTaken() : endedSteps_; }
    void stopRuns() { jobs_.requestStop(); }
    // The runs in the jobs' order once ended (a stopped run with the steps
    // it took), each with the plant's margins once they have come.
    const std::vector<RegulatorRun>& runs() const { return runs_; }
    // No runs any more (nor their margins to come).
    void clearRuns();
    // Whether the runs' margins are asked and may still come (the response
    // not yet known, or known and there).
    bool runMarginsPending() const { return marginsTicket_ != 0 && marginsMayCome(); }
    // Whether a plant's margin can still come at all: the response not
    // yet known, or known and there.
    bool marginsMayCome() const { return !plantJob_->responseKnown() || plantJob_->hasResponse(); }

    // "Оптимум по Ms": what it is sought for (the fields, the loop of
    // "Моделировать", the comparison), and what it is asked.
    enum class MsPurpose { Fill, Simulate, Compare };
    struct MsAsk {
        MsPurpose purpose = MsPurpose::Fill;
        ControllerType type = ControllerType::PI;
        std::optional<double> td;  // PID's, typed; AMIGO's where none
        double limit = kDefaultMsLimit;
        LoopSettings loop;                   // its sample period, N, and the loop the optimum's run takes
        std::vector<LoopJobs::Job> waiting;  // the loops of "Сравнить правила" that run after it
    };
    struct MsAnswer {
        MsAsk ask;
        MsRuleJob::Result result;
    };
    // Starts the optimum on the plant's response as known so far (else its
    // worker makes it from the plant) for the fitted model `model`; nothing
    // while one runs. Answered by optimumFinished, stopped or not; the
    // response it used is offered to the plant's worker.
    void startOptimum(MsAsk ask, const std::optional<FopdtModel>& model);
    bool optimumRunning() const { return msJob_.isRunning(); }
    // What the optimum under way (or the last) is sought for.
    MsPurpose optimumPurpose() const { return msAsk_.purpose; }
    void stopOptimum() { msJob_.requestStop(); }

    // Stops every worker for good.
    void requestStop();

signals:
    void optimumFinished(const thermoreg::RegulatorSession::MsAnswer& answer);
    // The response is known (or known to be none).
    void responseKnown();
    // plantAtStep() has come.
    void plantAtStepReady();
    // Every run has ended: runs() holds them, their plant margins asked
    // (runMarginsReady answers); `error`, the first a worker met, if any;
    // `started`, how many runs started.
    void runsEnded(const std::string& error, std::size_t started);
    // The plant's margins of runs() have come, each into its run.
    void runMarginsReady();

private:
    void marginsCame(int ticket, const std::vector<PlantJob::Answer>& answers);
    // The plant's margins of runs()' loops, at each run's gains, filter and
    // sample period; starts the plant's work where nothing has yet.
    void requestRunMargins();

    std::shared_ptr<const Plant> plant_;
    std::shared_ptr<const SampledPlant> plantAtStep_;
    std::shared_ptr<const PlantResponse> offered_;
    QString offeredReason_;
    int marginsTicket_ = 0, plantTicket_ = 0;
    MsAsk msAsk_;
    MsRuleJob msJob_;
    std::vector<RegulatorRun> runs_;
    int endedSteps_ = 0;
    LoopJobs jobs_;
    std::unique_ptr<PlantJob> plantJob_;  // last: joined first
};

}  // namespace thermoreg

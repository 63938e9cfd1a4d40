/*
 * Joins the work of three jobs: the plant's response and margins, the closed loops, and the search
 * for the optimum. When the loops end, their results move into runs_ and their margins are asked
 * of the plant's job; the answer is matched by ticket and written back into the same runs.
 * offered_ and offeredReason_ carry the response between the optimum's job and the plant's,
 * whichever has it first.
 */
#include "regulator_window/regulator_session.h"

#include <utility>

namespace thermoreg {

RegulatorSession::RegulatorSession(std::shared_ptr<const Plant> plant, QObject* parent)
    : QObject(parent), plant_(std::move(plant)), plantJob_(std::make_unique<PlantJob>(plant_)) {
    connect(plantJob_.get(), &PlantJob::responseReady, this, [this] {
        // The plant alone at hs = 0.01 s, for the view before any run.
        if (plantJob_->hasResponse()) plantTicket_ = plantJob_->requestMargins({PlantJob::Request{}});
        emit responseKnown();
    });
    connect(plantJob_.get(), &PlantJob::marginsReady, this, &RegulatorSession::marginsCame);
    connect(&jobs_, &LoopJobs::finished, this, [this] {
        // Both counts are read before takeRuns() takes the results away; stepsTaken() returns
        // endedSteps_ once the loops have ended.
        const std::size_t started = jobs_.live().size();
        endedSteps_ = jobs_.stepsTaken();
        runs_ = jobs_.takeRuns();
        // Asked before the signal, so a slot of runsEnded already sees runMarginsPending() in its
        // new state.
        requestRunMargins();
        emit runsEnded(jobs_.error(), started);
    });
    connect(&msJob_, &MsRuleJob::finished, this, [this] {
        const MsRuleJob::Result& res = msJob_.result();
        offerResponse(res.plant, res.plantReason);
        // The answer owns its copies, so a slot that starts another optimum does not change what
        // it is reading. Only the purpose is put back, for optimumPurpose().
        MsAnswer answer{std::move(msAsk_), res};
        msAsk_ = MsAsk{};
        msAsk_.purpose = answer.ask.purpose;
        emit optimumFinished(answer);
    });
}

void RegulatorSession::startOptimum(MsAsk ask, const std::optional<FopdtModel>& model) {
    if (msJob_.isRunning()) return;
    MsRuleJob::Request r;
    // The plant's response from the plant's own worker once it has one;
    // before, the optimum's worker makes it from the plant.
    r.plant = knownResponse();
    // Read after knownResponse(), which may have just filled it.
    r.noPlantReason = offeredReason_;
    r.source = plant_;
    r.model = model;
    r.type = ask.type;
    r.td = ask.td;
    r.limit = ask.limit;
    r.loop = ask.loop;
    msAsk_ = std::move(ask);
    msJob_.start(std::move(r));
}

RegulatorSession::~RegulatorSession() = default;

void RegulatorSession::offerResponse(std::shared_ptr<const PlantResponse> response, const QString& reason) {
    if (response) offered_ = std::move(response);
    // A reason counts only while there is no response.
    if (!offered_ && !reason.isEmpty()) offeredReason_ = reason;
}

std::shared_ptr<const PlantResponse> RegulatorSession::knownResponse() {
    if (!offered_ && offeredReason_.isEmpty() && plantJob_->responseKnown()) {
        offered_ = plantJob_->response();
        if (!offered_) offeredReason_ = plantJob_->reason();
    }
    return offered_;
}

// The optimum's worker may have made the plant's response from the same
// plant already: the plant's worker takes it rather than making it again.
void RegulatorSession::startPlant() {
    if (offered_ || !offeredReason_.isEmpty()) plantJob_->takeResponse(offered_, offeredReason_);
    plantJob_->start();
}

void RegulatorSession::startRuns(std::vector<LoopJobs::Job> jobs, const std::optional<FopdtModel>& model) {
    // Comes before clearRuns(): if it throws on bad settings, the earlier runs and their ticket
    // stay.
    jobs_.start(std::move(jobs), model, plant_);
    clearRuns();
}

void RegulatorSession::clearRuns() {
    runs_.clear();
    // Margins still on their way for the old runs no longer match and are dropped.
    marginsTicket_ = 0;
}

void RegulatorSession::requestRunMargins() {
    std::vector<PlantJob::Request> requests;
    // The requests keep the order of runs_, since marginsCame pairs answers with runs by index.
    for (const RegulatorRun& run : runs_) {
        const LoopSettings& s = run.record.Settings();
        requests.push_back({s.gains, s.filter, s.sampleSteps});
    }
    if (requests.empty()) {
        marginsTicket_ = 0;
        return;
    }
    startPlant();
    marginsTicket_ = plantJob_->requestMargins(std::move(requests));
}

void RegulatorSession::marginsCame(int ticket, const std::vector<PlantJob::Answer>& answers) {
    if (ticket == plantTicket_ && !answers.empty()) {
        plantAtStep_ = answers.front().plant;
        emit plantAtStepReady();
    } else if (ticket == marginsTicket_ && answers.size() == runs_.size()) {
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            runs_[i].plantMargins = answers[i].margins;
            runs_[i].plant = answers[i].plant;
        }
        emit runMarginsReady();
    }
}

void RegulatorSession::requestStop() {
    jobs_.requestStop();
    msJob_.requestStop();
    plantJob_->requestStop();
}

}  // namespace thermoreg

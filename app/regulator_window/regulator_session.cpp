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
}

RegulatorSession::~RegulatorSession() = default;

void RegulatorSession::offerResponse(std::shared_ptr<const PlantResponse> response, const QString& reason) {
    if (response) offered_ = std::move(response);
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

void RegulatorSession::requestRunMargins(const std::vector<RegulatorRun>& runs) {
    std::vector<PlantJob::Request> requests;
    for (const RegulatorRun& run : runs) {
        const LoopSettings& s = run.record.Settings();
        requests.push_back({s.gains, s.filter, s.sampleSteps});
    }
    marginsAsked_ = requests.size();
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
    } else if (ticket == marginsTicket_ && answers.size() == marginsAsked_) {
        emit runMarginsReady(answers);
    }
}

void RegulatorSession::requestStop() { plantJob_->requestStop(); }

}  // namespace thermoreg

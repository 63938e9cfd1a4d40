/*
 * Runs a closed loop on a plant given by its sampled unit step response, by summing shifted and
 * scaled copies of that response. Both RunLoop overloads put a fresh StepResponseStepper on the
 * shared response and pass it to the ClosedLoopRun. Plain values go through Checked first, and a
 * plant without a model gets one from Fitted; FopdtPlant instead samples a model's formula and
 * keeps that model.
 */
#include "plant/step_response_plant.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "run/run_record.h"
#include "text/text_to_int.h"

namespace thermoreg {

// The later initializers read response_, not the moved-from parameter, so response_ must stay
// declared first.
StepResponseStepper::StepResponseStepper(std::shared_ptr<const PlantResponse> response)
    : response_(std::move(response)),
      s_(response_->Step().data()),
      last_(response_->FixedPointStep()) {}

void StepResponseStepper::Reset() {
    start_.clear();
    delta_.clear();
    head_ = 0;
    settled_ = 0;
    face_ = 0;
    n_ = 0;
}

// Steps must come in order, one call per step. With J = 3, a change at step 5 counts with s_1 at
// step 5 and s_2 at step 6; at step 7 it moves into settled_ and counts with s_3 from then on.
double StepResponseStepper::Step(double face) {
    ++n_;
    if (face != face_) {
        start_.push_back(n_);
        delta_.push_back(face - face_);
        face_ = face;
    }
    while (head_ < start_.size() && n_ - start_[head_] + 1 >= last_) settled_ += delta_[head_++];
    // Settled changes are dropped from the front now and then, so that a
    // long loop keeps no more than about twice the live ones.
    if (head_ >= 1024 && 2 * head_ >= start_.size()) {
        start_.erase(start_.begin(), start_.begin() + std::ptrdiff_t(head_));
        delta_.erase(delta_.begin(), delta_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    double y = settled_ * s_[last_];
    const std::size_t count = start_.size();
    const std::int64_t* start = start_.data();
    const double* delta = delta_.data();
    const std::int64_t top = n_ + 1;
    // Unsettled changes have n_ - start + 1 < J, so the index stays between 1 and J - 1.
    for (std::size_t i = head_; i < count; ++i) y += delta[i] * s_[top - start[i]];
    return y;
}

namespace {

std::vector<double> Checked(std::vector<double> step) {
    if (step.size() > std::size_t(kMaxResponseSteps))
        throw ERangeError("Переходная характеристика объекта длиннее " + std::to_string(kMaxResponseSteps) +
                          " шагов по 0.01 с");
    for (std::size_t j = 0; j < step.size(); ++j)
        if (!std::isfinite(step[j]))
            throw ERangeError("Переходная характеристика объекта: значение s_" + std::to_string(j + 1) +
                              " не является конечным числом");
    // The value before s_1 is s_0 = 0, so {0.2, 0.5, 0.5} keeps two values and an all-zero
    // response becomes empty.
    std::size_t last = step.size();
    while (last > 0 && step[last - 1] == (last == 1 ? 0.0 : step[last - 2])) --last;
    step.resize(last);
    return step;
}

std::optional<FopdtModel> Fitted(const PlantResponse& response) {
    const auto s = response.Step();
    // Step() begins with s_0, so fewer than two values leave nothing to fit.
    if (s.size() < 2) return std::nullopt;
    std::vector<double> times(s.size() - 1);
    for (std::size_t j = 0; j < times.size(); ++j) times[j] = StepTime(int(j + 1));
    return FitFopdt(times, s.subspan(1), 1.0);
}

}  // namespace

StepResponsePlant::StepResponsePlant(std::vector<double> step, std::string description,
                                     std::optional<FopdtModel> model)
    : StepResponsePlant(std::make_shared<const PlantResponse>(1, Checked(std::move(step))), std::move(description),
                        std::move(model)) {}

StepResponsePlant::StepResponsePlant(std::shared_ptr<const PlantResponse> response, std::string description,
                                     std::optional<FopdtModel> model)
    : response_(std::move(response)), description_(std::move(description)), model_(std::move(model)) {
    if (!model_) model_ = Fitted(*response_);
}

// The stop flag goes unused: the response already exists, and only a scan for a nonzero value is
// left.
PlantOutcome StepResponsePlant::StepResponse(const std::atomic<bool>*) const {
    for (const double v : response_->Step())
        if (v != 0) return {response_, {}};
    return {nullptr, "отклик объекта равен нулю"};
}

bool StepResponsePlant::RunLoop(ClosedLoopRun& run, const LoopRecord& record, LoopObserver* observer) const {
    StepResponseStepper stepper(response_);
    return run.Run(record, stepper, observer);
}

bool StepResponsePlant::RunLoop(ClosedLoopRun& run, const LoopRecord& record, SampledController& controller,
                                LoopObserver* observer) const {
    StepResponseStepper stepper(response_);
    return run.Run(record, stepper, controller, nullptr, observer);
}

namespace {

// to_chars gives the shortest text that reads back as the same double, 0.6 and not 0.600000;
// adding 0.0 turns -0 into 0.
std::string Number(double v) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, v + 0.0).ptr};
}

}  // namespace

StepResponsePlant FopdtPlant(const FopdtModel& model) {
    const double k = model.gain, theta = model.delay, tau = model.timeConstant;
    if (!std::isfinite(k) || k == 0) throw ERangeError("Коэффициент усиления модели K должен быть конечным и не равным 0");
    if (!std::isfinite(theta) || theta < 0)
        throw ERangeError("Запаздывание модели θ должно быть конечным и неотрицательным");
    if (!std::isfinite(tau) || tau < 0)
        throw ERangeError("Постоянная времени модели τ должна быть конечной и неотрицательной");
    const std::string tooLong =
        "Переходная характеристика модели длиннее " + std::to_string(kMaxResponseSteps) + " шагов по 0.01 с";
    // e^(-x) rounds 1 - e^(-x) to 1 once x > 54 ln 2 = 37.43: a response
    // surely too long is refused before it is made.
    if ((theta + 37 * tau) / 0.01 >= kMaxResponseSteps) throw ERangeError(tooLong);
    std::vector<double> step;
    for (int j = 1;; ++j) {
        // The estimate above takes 37 tau, slightly too short: theta = 0 with tau = 2700 passes it
        // at 99,900 s, but s would reach K only near 101,000 s, so it is refused here.
        if (j > kMaxResponseSteps) throw ERangeError(tooLong);
        const double t = StepTime(j);
        // tau = 0 is split off to avoid a division by zero, and expm1 keeps the digits of the
        // small values just after the delay. For K = 0.6, theta = 10, tau = 50, s at t = 60 is 0.6
        // * (1 - e^-1) = 0.379.
        const double s = !(t > theta) ? 0 : tau == 0 ? k : k * -std::expm1(-(t - theta) / tau);
        step.push_back(s);
        if (s == k) break;
    }
    return StepResponsePlant(std::move(step),
                             "модель: K = " + Number(k) + ", θ = " + Number(theta) + " с, τ = " + Number(tau) + " с",
                             model);
}

}  // namespace thermoreg

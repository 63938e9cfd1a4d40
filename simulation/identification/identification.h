// Identifying a model from a measured record: fopdt K e^(-theta s)/(tau s + 1),
// sopdt K e^(-theta s)/((tau1 s + 1)(tau2 s + 1)) with tau1 >= tau2, or ipdt
// K e^(-theta s)/s (K per second), with the operating point (u0, y0), fitted
// by nonlinear least squares (Ceres Solver) to the output at the samples of
// [from, to], simulated exactly from the record's whole input history
// (zoh_response.h: held input, real-valued delay, uneven time stamps).
//
// The record's first input is taken as held before it too. fopdt and sopdt
// are at rest at the record's start: u0 is its first input (exactly, its
// half-width 0) and y0 the output there, estimated. ipdt has no rest but a
// balance: u0, the input at which its output stays, and y0 its output at
// the start are both estimated (a drift at the start is K (u[0] - u0)).
// Starts: a grid over the delay and the time constants, each solved for K,
// y0 (and u0) by linear least squares (the output is linear in them for a
// given shape), on the samples where the input changes and every m-th (at
// most some 2,000, the held input exactly the same there); the best three
// delays refined by Ceres on those samples, the best of them on all.
//
// Figures over the n samples fitted, residuals e = y - y_model, p parameters:
//   rmse = sqrt(sum e^2 / n), fit = 100 (1 - |e| / |y - mean y|) %,
//   residual_correlation = sum e_k e_(k+1) / sum e_k^2, white when its
//   magnitude is at most 1.96 / sqrt(n), aic = n ln(sum e^2 / n) + 2 p;
//   each parameter's 95 % half-width t(0.975, n - p) sqrt(s^2 C_ii),
//   s^2 = sum e^2 / (n - p), C = (J^T J)^-1 at the optimum (ceres::Covariance).
//
// Example: a record of fopdt K = 0.6, tau = 50 s, theta = 6.3 s from rest at
// u = 20, y = 15, a step to 220 at t = 37 s, sampled every second to 500 s
// with noise 0.05: the fit gives K, tau, theta within a few tenths of a per
// cent, half-widths about as large, u0 = 20, y0 = 15 within its interval.
#pragma once

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "identification/zoh_response.h"
#include "record/record_reader.h"

namespace thermoreg {

// "fopdt", "sopdt", "ipdt".
std::string_view ModelKindName(ModelKind kind);
std::optional<ModelKind> ModelKindNamed(std::string_view name);

struct IdentifiedModel {
    ZohModel<double> model;
    // 95 % half-widths; none where the covariance is singular.
    std::optional<double> gainCi, tau1Ci, tau2Ci, delayCi, u0Ci, y0Ci;
};

struct FitFigures {
    double rmse = 0;
    std::optional<double> fit;  // none for an output that never changes
    std::size_t samples = 0;
    std::size_t parameters = 0;
    double residualCorrelation = 0;
    bool residualsWhite = true;
    double aic = 0;
};

struct Identification {
    IdentifiedModel identified;
    FitFigures figures;
};

// The part of the record fitted: samples with from <= t <= to.
struct FitWindow {
    std::optional<double> from, to;
};

enum class IdentificationErrorCode {
    EmptyWindow,   // from > to, or neither within the record
    TooFewInWindow,
    Stopped,       // the stop flag was raised
    NoFit,         // no start gave a finite fit
};

class IdentificationError : public std::runtime_error {
public:
    IdentificationError(IdentificationErrorCode code, std::size_t samples);
    IdentificationErrorCode Code() const { return code_; }
    std::string Message(RecordLanguage language) const;

private:
    IdentificationErrorCode code_;
    std::size_t samples_;
};

// The Russian verdict of residuals that are not white, for the window.
inline constexpr std::string_view kResidualsNotWhiteRu = "модель не объясняет данные";

// Throws IdentificationError. `stop`, where given, is polled between the
// solver's iterations.
Identification Identify(const MeasuredRecord& record, ModelKind kind, const FitWindow& window = {},
                        const std::atomic<bool>* stop = nullptr);

// The three kinds fitted and the one with the smallest AIC returned.
Identification IdentifyBest(const MeasuredRecord& record, const FitWindow& window = {},
                            const std::atomic<bool>* stop = nullptr);

// The model's output at every sample of `record` (zoh_response.h).
std::vector<double> ModelOutput(const ZohModel<double>& model, const MeasuredRecord& record);

}  // namespace thermoreg

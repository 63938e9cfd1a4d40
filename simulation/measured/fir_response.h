// A record's step response without a model, where it holds several steps (or
// a step not from rest): the pulse response g_1..g_n at the record's sample
// period T estimated by regularised least squares, as in the regularised
// impulse-response estimation of Chen, Ohlsson and Ljung (2012):
//   y_k = y0 + sum_(i=1..n) g_i (u_(k-i) - u0) + e_k,  e_k ~ N(0, s2),
// with u held between samples, the record's first input u0 held before it
// (so the record starts at rest, as identification.h takes it), and the
// prior g ~ N(0, c K), K_ij = lambda^max(i,j) (the stable-spline / TC
// kernel: a smooth, exponentially decaying response). y0 has a flat prior,
// so the data enter centred (the restricted likelihood); c is concentrated
// out, and lambda and s2 / c maximise the marginal likelihood of y (a grid,
// then golden sections in turn). g is the posterior mean, the step response
// S_j = g_1 + ... + g_j at t = jT, and its 95 % band S_j +- 1.96 sd_j from
// the posterior covariance s2 L (L'AL + (s2/c) I)^-1 L' (K = L L', A = Phi'Phi).
//
// FirSettings::fromRest false fits only the samples whose n inputs before
// lie in the record: a record that starts inside a transient is then
// estimated without bias, at the price of its first n samples.
// RecordFirResponse takes that one where it fits clearly better (its noise
// variance below 0.8 times the other's).
//
// Uneven time stamps are taken onto the grid t_0 + kT (T the median period)
// the input held, the output linearly interpolated.
//
// The estimate is credible (FirVerdict::Credible) when the response has
// settled within its n lags (its last fifth moves by at most 5 % of S_n) and
// its gain is known (the band's half-width at n at most 20 % of |S_n|).
//
// Example: a first-order lag K = 2, tau = 5 s from y = 20, sampled every
// 1 s to 400 s, the input 0, then 8 from 20 s, 2 from 150 s, 6 from 280 s,
// noise of sd 0.02 (std::normal_distribution on std::mt19937_64 seed 1), 50
// lags: S_j within 0.005 of 2 (1 - e^(-j/5)) at every lag, S_5 = 1.2689 +-
// 0.0038 (truth 1.2642), S_50 = 2.0003 +- 0.0009, lambda = 0.696, s2 =
// 4.4e-4 (truth 4e-4), y0 = 19.998; Credible.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/record_reader.h"

namespace thermoreg {

enum class FirVerdict {
    Credible,
    TooShort,    // too few samples for the lags (or a period that is not positive)
    NotSettled,  // the response still moves at its last lag
    Uncertain,   // the gain's band too wide
    Uneven,      // the grid at the median period would hold over 4 times the samples (a long gap)
};

// "the record's response has not settled within 300 lags" and the like;
// Russian: "отклик записи не установился за 300 отсчётов".
std::string FirVerdictMessage(FirVerdict verdict, int lags, bool russian);

struct FirSettings {
    int maxLags = 300;  // n at most; n is also at most (N - 1) / 2 samples
    // False for a record not known to start at rest: only the samples k >= n,
    // whose whole history of n inputs the record holds, are fitted (n then
    // at most (N - 1) / 3), so what came before the record does not count.
    bool fromRest = true;
};

struct FirResponse {
    FirVerdict verdict = FirVerdict::TooShort;
    double period = 0;              // T
    std::vector<double> step;       // S_1..S_n at t = jT
    std::vector<double> halfWidth;  // the 95 % band's half-width of each S_j
    double u0 = 0, y0 = 0;
    double lambda = 0, scale = 0, noiseVariance = 0;  // lambda, c, s2 (in the record's units)
    int Lags() const { return int(step.size()); }
};

FirResponse EstimateFirResponse(const MeasuredRecord& record, const FirSettings& settings = {});
// From rest and not, the one that fits (above).
FirResponse RecordFirResponse(const MeasuredRecord& record, int maxLags = 300);

// S at the lab's step of 0.01 s, linearly interpolated between jT (S_0 = 0):
// s_1..s_J, 0.01 J = nT or before; empty where n = 0.
std::vector<double> FirStepAtLabSteps(const FirResponse& fir);

}  // namespace thermoreg

#include "measured/fir_response.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>

#include "control/golden_section.h"

namespace thermoreg {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The criterion -2 log L of (lambda, gamma = s2 / c), c concentrated out, on
// B = U'AU and bu = U'b (U upper triangular ones), yy = y'y, m = N - 1
// degrees of freedom. L = U diag(sqrt d), d_k = lambda^k (1 - lambda)
// (k < n), d_n = lambda^n: K = L L' exactly, no factorisation of K needed.
struct Marginal {
    const MatrixXd& B;
    const VectorXd& bu;
    double yy;
    double m;

    VectorXd Root(double lambda) const {
        const Eigen::Index n = bu.size();
        VectorXd r(n);
        double power = lambda;
        for (Eigen::Index k = 0; k < n; ++k, power *= lambda) r[k] = std::sqrt(k + 1 < n ? power * (1 - lambda) : power);
        return r;
    }

    // -2 log L, or +inf where M is not positive definite; `q` y' Sigma^-1 y.
    double Cost(double lambda, double gamma, double* q = nullptr) const {
        const Eigen::Index n = bu.size();
        const VectorXd r = Root(lambda);
        MatrixXd M = r.asDiagonal() * B * r.asDiagonal();
        M.diagonal().array() += gamma;
        const Eigen::LLT<MatrixXd> llt(M);
        if (llt.info() != Eigen::Success) return std::numeric_limits<double>::infinity();
        const VectorXd beta = r.cwiseProduct(bu);
        const double fit = (yy - beta.dot(llt.solve(beta))) / gamma;
        if (!(fit > 0)) return std::numeric_limits<double>::infinity();
        if (q) *q = fit;
        const double logDet = 2 * llt.matrixLLT().diagonal().array().log().sum();
        return m * std::log(fit / m) + (m - double(n)) * std::log(gamma) + logDet;
    }
};

}  // namespace

std::string FirVerdictMessage(FirVerdict verdict, int lags, bool russian) {
    const std::string n = std::to_string(lags);
    switch (verdict) {
        case FirVerdict::Credible:
            return russian ? "отклик записи оценён" : "the record's response is estimated";
        case FirVerdict::TooShort:
            return russian ? "запись слишком коротка для оценки отклика" : "the record is too short to estimate its response";
        case FirVerdict::NotSettled:
            return russian ? "отклик записи не установился за " + n + " отсчётов"
                           : "the record's response has not settled within " + n + " lags";
        case FirVerdict::Uneven:
            return russian ? "отсчёты записи слишком неравномерны для оценки отклика"
                           : "the record's samples are too uneven to estimate its response";
        case FirVerdict::Uncertain:
            return russian ? "коэффициент усиления отклика записи неопределён (полоса 95 % шире 20 %)"
                           : "the record's response gain is uncertain (its 95 % band is wider than 20 %)";
    }
    return {};
}

FirResponse EstimateFirResponse(const MeasuredRecord& record, const FirSettings& settings) {
    FirResponse out;
    const std::size_t size = record.Size();
    if (size < 8) return out;
    const std::vector<double>& t = record.time;
    std::vector<double> periods(size - 1);
    for (std::size_t i = 1; i < size; ++i) periods[i - 1] = t[i] - t[i - 1];
    const double T = Median(periods);
    out.period = T;
    if (!(T > 0) || !std::isfinite(T)) return out;
    // The grid t_0 + kT: u held, y interpolated.
    // A grid far finer than the record (a long gap) would be mostly made up.
    const double span = (t.back() - t.front()) / T;
    if (!(span <= 4.0 * double(size))) {
        out.verdict = FirVerdict::Uneven;
        return out;
    }
    const Eigen::Index N = Eigen::Index(std::floor(span * (1 + 1e-12))) + 1;
    VectorXd du(N), y(N);
    out.u0 = record.input[0];
    std::size_t i = 0;
    for (Eigen::Index k = 0; k < N; ++k) {
        const double time = t.front() + double(k) * T;
        while (i + 1 < size && t[i + 1] <= time + 1e-9 * T) ++i;
        du[k] = record.input[i] - out.u0;
        if (i + 1 < size) {
            const double w = std::clamp((time - t[i]) / (t[i + 1] - t[i]), 0.0, 1.0);
            y[k] = (1 - w) * record.output[i] + w * record.output[i + 1];
        } else {
            y[k] = record.output[i];
        }
    }
    const Eigen::Index n = std::min<Eigen::Index>(settings.maxLags, (N - 1) / (settings.fromRest ? 2 : 3));
    if (n < 2) return out;
    // The rows fitted: all, or those whose whole history the record holds.
    const Eigen::Index k0 = settings.fromRest ? 0 : n, R = N - k0;
    // Scaled to unit spread, so that the hyperparameters' ranges suit any units.
    const double su = du.cwiseAbs().maxCoeff();
    if (!(su > 0)) return out;
    const double ym = y.tail(R).mean();
    double sy = std::sqrt((y.tail(R).array() - ym).square().sum() / double(R));
    if (!(sy > 0)) sy = 1;
    const VectorXd yc = (y.array() - ym) / sy;
    // Phi_kc = du_(k-c-1) / su (0 before the record) for the rows k0..N-1,
    // centred: A = Phi'Phi - R mean mean', b = Phi' yc, Phi never made. Phi
    // is Toeplitz, so A_(c+1,d+1) = A_(c,d) - Phi_(N-1,c) Phi_(N-1,d) +
    // Phi_(k0-1,c) Phi_(k0-1,d): O(N n + n^2).
    const VectorXd v = du / su;
    VectorXd mean(n), b(n);
    MatrixXd A(n, n);
    {
        const auto at = [&](Eigen::Index k) { return k < 0 ? 0.0 : v[k]; };
        double sum = 0;  // column 0: v_(k0-1) .. v_(N-2)
        for (Eigen::Index k = k0; k < N; ++k) sum += at(k - 1);
        for (Eigen::Index c = 0; c < n; ++c) {
            mean[c] = sum / double(R);
            sum += at(k0 - c - 2) - v[N - c - 2];
            double dot = 0;
            for (Eigen::Index k = std::max(k0, c + 1); k < N; ++k) dot += v[k - c - 1] * yc[k];
            b[c] = dot;
        }
        for (Eigen::Index d = 0; d < n; ++d) {
            double dot = 0;
            for (Eigen::Index k = std::max(k0, d + 1); k < N; ++k) dot += v[k - 1] * v[k - d - 1];
            A(0, d) = dot;
        }
        for (Eigen::Index c = 0; c + 1 < n; ++c)
            for (Eigen::Index d = c; d + 1 < n; ++d)
                A(c + 1, d + 1) = A(c, d) - at(N - c - 2) * at(N - d - 2) + at(k0 - c - 2) * at(k0 - d - 2);
        for (Eigen::Index c = 0; c < n; ++c)
            for (Eigen::Index d = 0; d < c; ++d) A(c, d) = A(d, c);
        A -= double(R) * mean * mean.transpose();
    }
    // B = U'AU, bu = U'b: prefix sums.
    MatrixXd B = A;
    for (Eigen::Index r = 1; r < n; ++r) B.row(r) += B.row(r - 1);
    for (Eigen::Index c = 1; c < n; ++c) B.col(c) += B.col(c - 1);
    VectorXd bu = b;
    for (Eigen::Index r = 1; r < n; ++r) bu[r] += bu[r - 1];
    const Marginal ml{B, bu, yc.tail(R).squaredNorm(), double(R - 1)};
    // lambda = e^-a, ln a over the kernel's decay from 0.2 n to 0.5 samples;
    // ln gamma wide. A grid, then golden sections on each in turn.
    const double aLo = std::log(0.2 / double(n)), aHi = std::log(4.0), gLo = -28, gHi = 12;
    const auto cost = [&](double la, double lg) { return ml.Cost(std::exp(-std::exp(la)), std::exp(lg)); };
    double bestA = aLo, bestG = gLo, best = std::numeric_limits<double>::infinity();
    const int grid = 12;
    for (int ia = 0; ia < grid; ++ia)
        for (int ig = 0; ig < grid; ++ig) {
            const double la = aLo + (aHi - aLo) * ia / (grid - 1), lg = gLo + (gHi - gLo) * ig / (grid - 1);
            const double v = cost(la, lg);
            if (v < best) best = v, bestA = la, bestG = lg;
        }
    const auto narrow = [](double lo, double hi) { return hi - lo < 1e-3; };
    double stepA = (aHi - aLo) / (grid - 1), stepG = (gHi - gLo) / (grid - 1);
    for (int round = 0; round < 3; ++round) {
        const GoldenBracket ga = GoldenSectionMax([&](double la) { return -cost(la, bestG); },
                                                  std::max(aLo - 1, bestA - stepA), std::min(aHi, bestA + stepA), narrow);
        if (-ga.Max() < best) best = -ga.Max(), bestA = ga.ArgMax();
        const GoldenBracket gg = GoldenSectionMax([&](double lg) { return -cost(bestA, lg); }, bestG - stepG,
                                                  bestG + stepG, narrow);
        if (-gg.Max() < best) best = -gg.Max(), bestG = gg.ArgMax();
        stepA /= 2, stepG /= 2;
    }
    if (!std::isfinite(best)) return out;
    const double lambda = std::exp(-std::exp(bestA)), gamma = std::exp(bestG);
    double q = 0;
    ml.Cost(lambda, gamma, &q);
    const double c = q / ml.m, s2 = gamma * c;
    // The posterior: g = L M^-1 beta, Cov(S) = s2 W M^-1 W', W = C L,
    // W_jk = sqrt(d_k) min(j, k) (1-based).
    const VectorXd r = ml.Root(lambda);
    MatrixXd M = r.asDiagonal() * B * r.asDiagonal();
    M.diagonal().array() += gamma;
    const Eigen::LLT<MatrixXd> llt(M);
    const VectorXd x = llt.solve(r.cwiseProduct(bu));
    // g = U diag(r) x: g_i = sum_(k >= i) r_k x_k.
    VectorXd g = r.cwiseProduct(x);
    for (Eigen::Index k = n - 2; k >= 0; --k) g[k] += g[k + 1];
    MatrixXd Wt(n, n);  // W' : column j is row j of W
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index k = 0; k < n; ++k) Wt(k, j) = r[k] * double(std::min(j, k) + 1);
    const MatrixXd Z = llt.matrixL().solve(Wt);
    const double unit = sy / su;  // back to the record's units
    out.step.resize(std::size_t(n));
    out.halfWidth.resize(std::size_t(n));
    double sum = 0;
    for (Eigen::Index j = 0; j < n; ++j) {
        sum += g[j];
        out.step[std::size_t(j)] = sum * unit;
        out.halfWidth[std::size_t(j)] = 1.96 * std::sqrt(s2 * Z.col(j).squaredNorm()) * unit;
    }
    out.y0 = ym + sy * (0 - mean.dot(g));  // y0 = mean(y - Phi g), Phi's own columns
    out.lambda = lambda, out.scale = c * unit * unit, out.noiseVariance = s2 * sy * sy;
    const double end = out.step.back();
    const double fifth = out.step[std::size_t(n - 1 - n / 5)];
    if (!(std::abs(end - fifth) <= 0.05 * std::abs(end)))
        out.verdict = FirVerdict::NotSettled;
    else if (!(out.halfWidth.back() <= 0.2 * std::abs(end)))
        out.verdict = FirVerdict::Uncertain;
    else
        out.verdict = FirVerdict::Credible;
    return out;
}

FirResponse RecordFirResponse(const MeasuredRecord& record, int maxLags) {
    FirResponse atRest = EstimateFirResponse(record, {maxLags, true});
    if (atRest.verdict == FirVerdict::Uneven) return atRest;
    FirResponse free = EstimateFirResponse(record, {maxLags, false});
    if (free.Lags() > 0 && free.noiseVariance < 0.8 * atRest.noiseVariance) return free;
    return atRest;
}

std::vector<double> FirStepAtLabSteps(const FirResponse& fir) {
    std::vector<double> s;
    const std::size_t n = fir.step.size();
    if (n == 0 || !(fir.period > 0)) return s;
    const double steps = std::floor(double(n) * fir.period * 100 * (1 + 1e-12));
    if (!(steps >= 1) || steps > 1e7) return s;
    s.resize(std::size_t(steps));
    for (std::size_t k = 1; k <= s.size(); ++k) {
        const double at = double(k) / 100 / fir.period;  // in periods
        const std::size_t j = std::min(std::size_t(at), n - 1);
        const double w = std::clamp(at - double(j), 0.0, 1.0);
        const double lo = j == 0 ? 0 : fir.step[j - 1];
        s[k - 1] = (1 - w) * lo + w * fir.step[j];
    }
    return s;
}

}  // namespace thermoreg

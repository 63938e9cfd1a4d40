/*
 * Fits a dead-time model to a part of a measured record by least squares and reports it with
 * confidence intervals and quality figures. Identify thins the record to a coarse copy, GridStarts
 * tries fixed shapes on it with LinearFit, and Refine improves the best few with Ceres, then once
 * more on the full samples if any were dropped. The covariance, residuals and figures come from
 * that last parameter vector. Its layout, set by Pack, is shared by Unpack, DelayIndex, SetBounds
 * and the interval code, so these must change together. IdentifyBest runs Identify for the three
 * kinds and keeps the lowest AIC.
 */
#include "identification/identification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <ceres/ceres.h>
#include <ceres/covariance.h>

namespace thermoreg {

namespace {

// A target and not a limit: the stride rounds down, so 3999 samples are all kept and 5000 are
// thinned to about 2500, with input changes on top.
constexpr std::size_t kCoarseSamples = 2000;
constexpr int kStarts = 3;

std::size_t ParameterCount(ModelKind kind) { return kind == ModelKind::Sopdt ? 5 : 4; }

// The parameter vectors: fopdt [K, tau, theta, y0], sopdt [K, tau1, tau2,
// theta, y0], ipdt [K, theta, u0, y0]. A lag model rests at the record's
// start, so its u0 is the first input (any other u0 would only move y0).
std::vector<double> Pack(const ZohModel<double>& m) {
    switch (m.kind) {
    case ModelKind::Fopdt: return {m.gain, m.tau1, m.delay, m.y0};
    case ModelKind::Sopdt: return {m.gain, m.tau1, m.tau2, m.delay, m.y0};
    case ModelKind::Ipdt: break;
    }
    return {m.gain, m.delay, m.u0, m.y0};
}

template <typename T>
ZohModel<T> Unpack(ModelKind kind, const T* p, double firstInput) {
    ZohModel<T> m;
    m.kind = kind;
    m.gain = p[0];
    switch (kind) {
    case ModelKind::Fopdt:
        m.tau1 = p[1], m.delay = p[2], m.u0 = T(firstInput), m.y0 = p[3];
        break;
    case ModelKind::Sopdt:
        m.tau1 = p[1], m.tau2 = p[2], m.delay = p[3], m.u0 = T(firstInput), m.y0 = p[4];
        break;
    case ModelKind::Ipdt:
        m.delay = p[1], m.u0 = p[2], m.y0 = p[3];
        break;
    }
    return m;
}

// The entries between index 0 and this one are the time constants: one for fopdt, two for sopdt,
// none for ipdt. SetBounds relies on that.
int DelayIndex(ModelKind kind) { return kind == ModelKind::Fopdt ? 2 : kind == ModelKind::Sopdt ? 3 : 1; }

// Samples to simulate, and the positions [first, last] among them fitted.
struct Samples {
    // The arrays begin at the record's start even when the fitted part begins later, since earlier
    // input still acts through the delay and the lags.
    std::vector<double> t, u, y;
    std::size_t first = 0, last = 0;
    std::size_t Fitted() const { return last - first + 1; }
};

struct Residuals {
    ModelKind kind;
    const Samples* s;
    template <typename T>
    bool operator()(const T* const p, T* r) const {
        const ZohModel<T> m = Unpack(kind, p, s->u[0]);
        const std::size_t first = s->first;
        const std::vector<double>& y = s->y;
        SimulateZoh(m, s->t, s->u, s->last + 1, [&](std::size_t i, const T& model) {
            if (i >= first) r[i - first] = model - T(y[i]);
        });
        return true;
    }
};

class StopCallback : public ceres::IterationCallback {
public:
    explicit StopCallback(const std::atomic<bool>* stop) : stop_(stop) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
        // Ceres calls this after each iteration, so a stop takes effect between iterations. A null
        // pointer means the fit cannot be stopped.
        return stop_ && stop_->load(std::memory_order_relaxed) ? ceres::SOLVER_ABORT : ceres::SOLVER_CONTINUE;
    }

private:
    const std::atomic<bool>* stop_;
};

struct Bounds {
    double tauMin, tauMax, delayMax;
};

// AutoDiffCostFunction needs the parameter count at compile time, hence one instantiation for five
// and one for four. The problem owns the cost function and that owns the functor, but the samples
// are only pointed to and must outlive the problem.
ceres::CostFunction* MakeCost(ModelKind kind, const Samples& s) {
    const int residuals = int(s.Fitted());
    switch (kind) {
    case ModelKind::Sopdt:
        return new ceres::AutoDiffCostFunction<Residuals, ceres::DYNAMIC, 5>(new Residuals{kind, &s}, residuals);
    case ModelKind::Fopdt:
    case ModelKind::Ipdt: break;
    }
    return new ceres::AutoDiffCostFunction<Residuals, ceres::DYNAMIC, 4>(new Residuals{kind, &s}, residuals);
}

void SetBounds(ceres::Problem& problem, double* p, ModelKind kind, const Bounds& b) {
    const int d = DelayIndex(kind);
    problem.SetParameterLowerBound(p, d, 0.0);
    problem.SetParameterUpperBound(p, d, b.delayMax);
    for (int i = 1; i < d; ++i) {
        problem.SetParameterLowerBound(p, i, b.tauMin);
        problem.SetParameterUpperBound(p, i, b.tauMax);
    }
}

// Refines `p` in place; returns the sum of squared residuals.
double Refine(ModelKind kind, const Samples& s, std::vector<double>& p, const Bounds& bounds,
              const std::atomic<bool>* stop) {
    ceres::Problem problem;
    problem.AddResidualBlock(MakeCost(kind, s), nullptr, p.data());
    SetBounds(problem, p.data(), kind, bounds);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = 200;
    options.function_tolerance = 1e-12;
    options.parameter_tolerance = 1e-12;
    options.gradient_tolerance = 1e-14;
    options.logging_type = ceres::SILENT;
    options.num_threads = 1;
    StopCallback callback(stop);
    options.callbacks.push_back(&callback);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // An aborted solve returns normally with a partial result, so the flag is read again here and
    // the result thrown away.
    if (stop && stop->load()) throw IdentificationError(IdentificationErrorCode::Stopped, 0);
    // Ceres reports half the sum of squares: residuals 3 and 4 give a cost of 12.5 and a return
    // value of 25. Infinity makes a failed refinement lose the comparison in Identify.
    return std::isfinite(summary.final_cost) ? 2 * summary.final_cost : std::numeric_limits<double>::infinity();
}

// y ~ b[0] + b[1] x[0] + b[2] x[1] + ... by least squares over the fitted
// positions (normal equations, partial pivoting); the residual sum, or
// infinity where the regressors are (nearly) dependent.
double LinearFit(const Samples& s, const std::vector<const std::vector<double>*>& x, std::vector<double>& b) {
    const std::size_t m = x.size() + 1;
    std::vector<double> a(m * (m + 1), 0.0);
    auto regressor = [&](std::size_t j, std::size_t i) { return j == 0 ? 1.0 : (*x[j - 1])[i]; };
    for (std::size_t i = s.first; i <= s.last; ++i)
        for (std::size_t j = 0; j < m; ++j) {
            const double rj = regressor(j, i);
            for (std::size_t k = 0; k < m; ++k) a[j * (m + 1) + k] += rj * regressor(k, i);
            a[j * (m + 1) + m] += rj * s.y[i];
        }
    // Saved before elimination changes it: the pivot test needs each regressor's original scale.
    std::vector<double> diagonal(m);
    for (std::size_t j = 0; j < m; ++j) diagonal[j] = a[j * (m + 1) + j];
    for (std::size_t c = 0; c < m; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < m; ++r)
            if (std::abs(a[r * (m + 1) + c]) > std::abs(a[pivot * (m + 1) + c])) pivot = r;
        for (std::size_t k = 0; k <= m; ++k) std::swap(a[c * (m + 1) + k], a[pivot * (m + 1) + k]);
        const double p = a[c * (m + 1) + c];
        // A regressor that is all zero, such as the response to an input that never changes, has
        // diagonal 0 and pivot 0 and fails here, as 0 > 0 is false. The negated form refuses NaN
        // as well.
        if (!(std::abs(p) > 1e-10 * diagonal[c])) return std::numeric_limits<double>::infinity();
        // Clears the column above the pivot as well as below it, so each unknown later follows
        // from one division with no back substitution.
        for (std::size_t r = 0; r < m; ++r) {
            if (r == c) continue;
            const double f = a[r * (m + 1) + c] / p;
            for (std::size_t k = c; k <= m; ++k) a[r * (m + 1) + k] -= f * a[c * (m + 1) + k];
        }
    }
    b.assign(m, 0.0);
    for (std::size_t j = 0; j < m; ++j) b[j] = a[j * (m + 1) + m] / a[j * (m + 1) + j];
    double sum = 0;
    for (std::size_t i = s.first; i <= s.last; ++i) {
        double e = s.y[i];
        for (std::size_t j = 0; j < m; ++j) e -= b[j] * regressor(j, i);
        sum += e * e;
    }
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

struct Start {
    std::vector<double> p;
    double cost;
};

// Delays and time constants are fractions of the window, so the grid suits any time unit: 7 shapes
// for ipdt, 49 for fopdt, 147 for sopdt. A window of 100 s is searched with delays up to 35 s and
// tau1 from 0.3 s to 300 s, all inside the bounds Identify sets.
std::vector<Start> GridStarts(ModelKind kind, const Samples& s, double window) {
    static constexpr double kDelays[] = {0, 0.01, 0.025, 0.05, 0.1, 0.2, 0.35};
    static constexpr double kTaus[] = {0.003, 0.01, 0.03, 0.1, 0.3, 1, 3};
    static constexpr double kRatios[] = {0.05, 0.25, 0.7};
    std::vector<ZohModel<double>> shapes;
    for (const double d : kDelays) {
        ZohModel<double> m;
        m.kind = kind;
        m.delay = d * window;
        if (kind == ModelKind::Ipdt) {
            shapes.push_back(m);
            continue;
        }
        for (const double tau : kTaus) {
            m.tau1 = tau * window;
            if (kind == ModelKind::Fopdt) {
                shapes.push_back(m);
                continue;
            }
            for (const double r : kRatios) {
                m.tau2 = m.tau1 * r;
                shapes.push_back(m);
            }
        }
    }
    // The output is y0 + K r (+ c (t - t0) for ipdt, c = K (u[0] - u0)), r the
    // unit-gain response to u - u[0]: linear in y0, K (and c) for a shape.
    std::vector<Start> starts;
    std::vector<double> r(s.last + 1), drift(s.last + 1);
    for (std::size_t i = 0; i <= s.last; ++i) drift[i] = s.t[i] - s.t[0];
    for (ZohModel<double>& m : shapes) {
        m.gain = 1, m.u0 = s.u[0], m.y0 = 0;
        SimulateZoh(m, s.t, s.u, s.last + 1, [&](std::size_t i, double v) { r[i] = v; });
        std::vector<double> b;
        const bool ipdt = kind == ModelKind::Ipdt;
        const double cost = ipdt ? LinearFit(s, {&r, &drift}, b) : LinearFit(s, {&r}, b);
        // A zero gain would leave delay and time constants without effect, giving Ceres no slope
        // to follow, and would divide by zero for ipdt.
        if (!std::isfinite(cost) || b[1] == 0) continue;
        m.gain = b[1], m.y0 = b[0];
        // From c = K (u[0] - u0): with u[0] = 10, K = 2 and c = 6, u0 is 10 - 3 = 7.
        if (ipdt) m.u0 = s.u[0] - b[2] / b[1];
        starts.push_back({Pack(m), cost});
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.cost < b.cost; });
    // The best for each delay, the best delays first.
    std::vector<Start> chosen;
    const int d = DelayIndex(kind);
    for (const Start& start : starts) {
        if (int(chosen.size()) == kStarts) break;
        // Exact comparison works because equal delays come from the same product and are copied
        // unchanged. Different delays matter because the refinement is local and could settle in
        // the same minimum from neighbouring starts.
        const bool seen = std::any_of(chosen.begin(), chosen.end(), [&](const Start& c) { return c.p[d] == start.p[d]; });
        if (!seen) chosen.push_back(start);
    }
    return chosen;
}

// The correction terms are powers of 1/nu: nu = 10 gives about 2.228, and a large nu tends to the
// normal 1.96.
double TQuantile975(double nu) {
    // Cornish-Fisher expansion about the normal quantile; within 1e-4 for nu >= 5.
    const double z = 1.959963984540054;
    const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z, z9 = z7 * z * z;
    const double g1 = (z3 + z) / 4, g2 = (5 * z5 + 16 * z3 + 3 * z) / 96;
    const double g3 = (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / 384;
    const double g4 = (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) / 92160;
    return z + g1 / nu + g2 / (nu * nu) + g3 / (nu * nu * nu) + g4 / (nu * nu * nu * nu);
}

// Ceres reports through glog on stderr (a singular covariance, say); this
// library reports through its results, and the runner's stderr is its own.
void QuietCeres() {
    // The static initialiser runs once, even with several threads. The flag is process-wide, so it
    // silences glog messages below fatal for the rest of the program too.
    static const bool quiet = [] {
        FLAGS_minloglevel = google::GLOG_FATAL;
        return true;
    }();
    (void)quiet;
}

}  // namespace

std::string_view ModelKindName(ModelKind kind) {
    return kind == ModelKind::Fopdt ? "fopdt" : kind == ModelKind::Sopdt ? "sopdt" : "ipdt";
}

std::optional<ModelKind> ModelKindNamed(std::string_view name) {
    for (const ModelKind k : {ModelKind::Fopdt, ModelKind::Sopdt, ModelKind::Ipdt})
        if (ModelKindName(k) == name) return k;
    return std::nullopt;
}

IdentificationError::IdentificationError(IdentificationErrorCode code, std::size_t samples)
    : std::runtime_error("identification refused"), code_(code), samples_(samples) {}

std::string IdentificationError::Message(RecordLanguage language) const {
    const bool ru = language == RecordLanguage::Russian;
    switch (code_) {
    case IdentificationErrorCode::EmptyWindow:
        return ru ? "в выбранном отрезке нет отсчётов" : "no sample lies within the part chosen";
    case IdentificationErrorCode::TooFewInWindow:
        return ru ? "в выбранном отрезке " + std::to_string(samples_) + " отсчётов, нужно не меньше " +
                        std::to_string(kMinRecordSamples)
                  : std::to_string(samples_) + " samples in the part chosen, at least " +
                        std::to_string(kMinRecordSamples) + " needed";
    case IdentificationErrorCode::Stopped:
        return ru ? "оценка остановлена" : "the fit was stopped";
    case IdentificationErrorCode::NoFit:
        break;
    }
    return ru ? "модель не удалось подобрать" : "no model could be fitted";
}

std::vector<double> ModelOutput(const ZohModel<double>& model, const MeasuredRecord& record) {
    std::vector<double> y(record.Size());
    SimulateZoh(model, record.time, record.input, record.Size(), [&](std::size_t i, double v) { y[i] = v; });
    return y;
}

Identification Identify(const MeasuredRecord& record, ModelKind kind, const FitWindow& window,
                        const std::atomic<bool>* stop) {
    QuietCeres();
    const std::vector<double>& t = record.time;
    const std::size_t n = record.Size();
    if (n == 0) throw IdentificationError(IdentificationErrorCode::EmptyWindow, 0);
    std::size_t i0 = 0, i1 = n - 1;
    // Both ends are inclusive and the times must be ascending. Times 0, 1, 2, 3 with from = 0.5
    // and to = 2 give i0 = 1 and i1 = 2.
    if (window.from) i0 = std::size_t(std::lower_bound(t.begin(), t.end(), *window.from) - t.begin());
    if (window.to) {
        const auto end = std::upper_bound(t.begin(), t.end(), *window.to);
        if (end == t.begin()) throw IdentificationError(IdentificationErrorCode::EmptyWindow, 0);
        i1 = std::size_t(end - t.begin()) - 1;
    }
    if (i0 >= n || i0 > i1) throw IdentificationError(IdentificationErrorCode::EmptyWindow, 0);
    const std::size_t fitted = i1 - i0 + 1;
    if (fitted < kMinRecordSamples) throw IdentificationError(IdentificationErrorCode::TooFewInWindow, fitted);

    Samples full;
    full.t.assign(t.begin(), t.begin() + std::ptrdiff_t(i1 + 1));
    full.u.assign(record.input.begin(), record.input.begin() + std::ptrdiff_t(i1 + 1));
    full.y.assign(record.output.begin(), record.output.begin() + std::ptrdiff_t(i1 + 1));
    full.first = i0, full.last = i1;

    // The coarse samples: every change of the input (so the held input is
    // the same), the part's ends, and every stride-th.
    const std::size_t stride = std::max<std::size_t>(1, (i1 + 1) / kCoarseSamples);
    Samples coarse;
    for (std::size_t i = 0; i <= i1; ++i) {
        const bool keep = i == 0 || i == i0 || i == i1 || i % stride == 0 || full.u[i] != full.u[i - 1];
        if (!keep) continue;
        if (i == i0) coarse.first = coarse.t.size();
        coarse.t.push_back(full.t[i]), coarse.u.push_back(full.u[i]), coarse.y.push_back(full.y[i]);
    }
    coarse.last = coarse.t.size() - 1;
    const bool same = coarse.t.size() == full.t.size();

    const double span = t[i1] - t[i0];
    const double history = t[i1] - t[0];
    // A delay longer than the history would move every input change past the end of the fitted
    // part. For a span of 100 the time constants may range from 0.0001 to 100000.
    const Bounds bounds{1e-6 * span, 1e3 * span, history};
    std::vector<double> best;
    double bestCost = std::numeric_limits<double>::infinity();
    for (Start& start : GridStarts(kind, coarse, span)) {
        const double cost = Refine(kind, coarse, start.p, bounds, stop);
        if (cost < bestCost) bestCost = cost, best = start.p;
    }
    if (best.empty()) throw IdentificationError(IdentificationErrorCode::NoFit, 0);
    double ssr = same ? bestCost : Refine(kind, full, best, bounds, stop);
    if (!std::isfinite(ssr)) throw IdentificationError(IdentificationErrorCode::NoFit, 0);

    // The interval's C: Ceres' covariance of the final problem, without bounds.
    const std::size_t p = ParameterCount(kind);
    std::vector<double> covariance(p * p, std::numeric_limits<double>::quiet_NaN());
    bool haveCovariance = false;
    {
        ceres::Problem problem;
        problem.AddResidualBlock(MakeCost(kind, full), nullptr, best.data());
        ceres::Covariance::Options options;
        options.algorithm_type = ceres::DENSE_SVD;
        options.num_threads = 1;
        ceres::Covariance cov(options);
        const std::vector<std::pair<const double*, const double*>> blocks = {{best.data(), best.data()}};
        // This is the inverse of J'J at best, not yet scaled by the noise variance. Compute fails
        // for a rank-deficient Jacobian, and half then returns none.
        haveCovariance = cov.Compute(blocks, &problem) && cov.GetCovarianceBlock(best.data(), best.data(), covariance.data());
    }

    Identification result;
    ZohModel<double> model = Unpack(kind, best.data(), full.u[0]);
    std::vector<double> residuals(fitted);
    SimulateZoh(model, full.t, full.u, i1 + 1, [&](std::size_t i, double v) {
        if (i >= i0) residuals[i - i0] = full.y[i] - v;
    });
    ssr = 0;
    for (const double e : residuals) ssr += e * e;
    const double nFit = double(fitted);
    const double s2 = fitted > p ? ssr / (nFit - double(p)) : std::numeric_limits<double>::quiet_NaN();
    // More than p + 4 samples means at least 5 degrees of freedom, the range the quantile formula
    // is stated for.
    const double t975 = fitted > p + 4 ? TQuantile975(nFit - double(p)) : std::numeric_limits<double>::quiet_NaN();
    // Half the width of the 95% interval: a diagonal entry 0.04 with s2 = 0.25 gives v = 0.01, and
    // with 96 degrees of freedom about 1.985 * 0.1 = 0.1985.
    auto half = [&](int i) -> std::optional<double> {
        if (!haveCovariance) return std::nullopt;
        const double v = covariance[std::size_t(i) * p + std::size_t(i)] * s2;
        if (!(v >= 0) || !std::isfinite(v) || !std::isfinite(t975)) return std::nullopt;
        return t975 * std::sqrt(v);
    };
    IdentifiedModel& id = result.identified;
    id.gainCi = half(0);
    const int d = DelayIndex(kind);
    id.delayCi = half(d);
    // A lag model's u0 is fixed at the first input and not estimated, hence an exact 0.
    id.u0Ci = kind == ModelKind::Ipdt ? half(d + 1) : std::optional<double>(0.0);
    id.y0Ci = half(int(p) - 1);
    if (kind != ModelKind::Ipdt) id.tau1Ci = half(1);
    if (kind == ModelKind::Sopdt) {
        id.tau2Ci = half(2);
        // The two lags can be exchanged without changing the response, so the larger is reported
        // as tau1. The intervals swap with them, after half has read the covariance in its
        // original order.
        if (model.tau2 > model.tau1) {
            std::swap(model.tau1, model.tau2);
            std::swap(id.tau1Ci, id.tau2Ci);
        }
    }
    id.model = model;

    FitFigures& f = result.figures;
    f.samples = fitted;
    f.parameters = p;
    f.rmse = std::sqrt(ssr / nFit);
    const double mean = std::accumulate(full.y.begin() + std::ptrdiff_t(i0), full.y.end(), 0.0) / nFit;
    double spread = 0;
    for (std::size_t i = i0; i <= i1; ++i) spread += (full.y[i] - mean) * (full.y[i] - mean);
    // 100 is a perfect match, 0 no better than the mean, and worse models go negative. An ssr of 1
    // against a spread of 100 gives 90. A constant output leaves the field at its initial value.
    if (spread > 0) f.fit = 100 * (1 - std::sqrt(ssr) / std::sqrt(spread));
    double lag = 0;
    for (std::size_t k = 0; k + 1 < fitted; ++k) lag += residuals[k] * residuals[k + 1];
    f.residualCorrelation = ssr > 0 ? lag / ssr : 0;
    // The 95% band for uncorrelated residuals: 100 samples allow up to 0.196.
    f.residualsWhite = std::abs(f.residualCorrelation) <= 1.96 / std::sqrt(nFit);
    // The floor keeps the logarithm finite for a perfect fit. An extra parameter costs 2, so it
    // has to lower the first term by more than that.
    f.aic = nFit * std::log(std::max(ssr / nFit, std::numeric_limits<double>::min())) + 2 * double(p);
    return result;
}

// The AIC values are comparable because the three kinds are fitted to the same samples. On a tie
// the earlier kind stays, as the comparison is strict.
Identification IdentifyBest(const MeasuredRecord& record, const FitWindow& window, const std::atomic<bool>* stop) {
    std::optional<Identification> best;
    for (const ModelKind kind : {ModelKind::Fopdt, ModelKind::Sopdt, ModelKind::Ipdt}) {
        try {
            Identification candidate = Identify(record, kind, window, stop);
            if (!best || candidate.figures.aic < best->figures.aic) best = std::move(candidate);
        } catch (const IdentificationError& e) {
            if (e.Code() != IdentificationErrorCode::NoFit) throw;  // a kind that fits nothing leaves the others
        }
    }
    if (!best) throw IdentificationError(IdentificationErrorCode::NoFit, 0);
    return *best;
}

}  // namespace thermoreg

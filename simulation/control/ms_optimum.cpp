#include "control/ms_optimum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "control/golden_section.h"
#include "control/plant_margins.h"

namespace thermoreg {

namespace {

using Complex = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kPointsPerDecade = 100;
constexpr double kDecades = 6;        // below pi/hs
constexpr int kLines = 400;           // Kc lines of one scan
constexpr int kMaxDoublings = 40;     // of the scanned Kc range
constexpr int kMaxExchanges = 40;
constexpr double kMsSlack = 1e-7;     // relative, of the answer's Ms over M
constexpr int kRefinedPeaks = 8;

// The regulator's parts per unit gain, at z^-1 = e^(-j x), x = omega hs:
// the proportional-and-derivative part 1 + Kd (1 - z^-1) / (1 - a z^-1) and
// the integral's hs z^-1 / (1 - z^-1) = hs e^(-j x/2) / (2 j sin(x/2)), the
// last form free of the cancellation in 1 - z^-1 at small x.
struct RegulatorParts {
    Complex proportional, integral;
};

RegulatorParts PartsAt(double td, double filter, double hs, double omega) {
    const double x = omega * hs;
    const Complex zInv = std::polar(1.0, -x);
    const Complex oneMinus = Complex(0, 2 * std::sin(x / 2)) * std::polar(1.0, -x / 2);
    RegulatorParts parts{1.0, hs * std::polar(1.0, -x / 2) / Complex(0, 2 * std::sin(x / 2))};
    if (td > 0) {
        const double kd = td * filter / (td + filter * hs), a = td / (td + filter * hs);
        parts.proportional += kd * oneMinus / (1.0 - a * zInv);
    }
    return parts;
}

// L = kc A + ki B on a sorted frequency grid.
struct Grid {
    std::vector<double> omega;
    std::vector<Complex> a, b;
    // The gains with 1 + L = 0 at each frequency, where A and B are not
    // parallel (det != 0): kc = -Im B / det, ki = Im A / det.
    std::vector<double> det, centreKc, centreKi;
    // The loop accepts only Ti > hs/2 and, for PID, sqrt(Ti*Td) > hs/2 (its
    // integral diverges otherwise): ki = Kc/Ti below this many times Kc.
    double kiPerKc = std::numeric_limits<double>::infinity();
};

struct Problem {
    const SampledResponse& plant;
    const MsOptimumSettings& settings;
    double radius;  // 1/M

    bool Integral() const { return settings.type != ControllerType::P; }
    double Td() const { return settings.type == ControllerType::PID ? settings.td : 0; }

    void Add(Grid& g, std::size_t at, double omega) const { Add(g, at, omega, plant.response(omega)); }

    void Add(Grid& g, std::size_t at, double omega, Complex p) const {
        const RegulatorParts parts = PartsAt(Td(), settings.filter, plant.samplePeriod, omega);
        const Complex a = parts.proportional * p, b = Integral() ? parts.integral * p : Complex(0);
        const double det = a.real() * b.imag() - a.imag() * b.real();
        g.omega.insert(g.omega.begin() + std::ptrdiff_t(at), omega);
        g.a.insert(g.a.begin() + std::ptrdiff_t(at), a);
        g.b.insert(g.b.begin() + std::ptrdiff_t(at), b);
        g.det.insert(g.det.begin() + std::ptrdiff_t(at), det);
        g.centreKc.insert(g.centreKc.begin() + std::ptrdiff_t(at), det != 0 ? -b.imag() / det : kInf);
        g.centreKi.insert(g.centreKi.begin() + std::ptrdiff_t(at), det != 0 ? a.imag() / det : kInf);
    }

    Grid MakeGrid() const {
        Grid g;
        const double hs = plant.samplePeriod;
        if (Integral()) {
            // Strictly inside: the bounds themselves are refused.
            constexpr double kInside = 1 - 1e-9;
            g.kiPerKc = 2 / hs * kInside;
            if (Td() > 0) g.kiPerKc = std::min(g.kiPerKc, 4 * Td() / (hs * hs) * kInside);
        }
        const double top = std::numbers::pi / plant.samplePeriod;
        const auto& scan = plant.scanFrequencies;
        if (!scan.empty() && scan.size() == plant.scanValues.size()) {
            g.omega.reserve(scan.size() + 1);
            for (std::size_t i = 0; i < scan.size(); ++i)
                if (scan[i] > 0 && scan[i] < top && (g.omega.empty() || scan[i] > g.omega.back()))
                    Add(g, g.omega.size(), scan[i], plant.scanValues[i]);
            Add(g, g.omega.size(), top);
            return g;
        }
        const int points = int(kDecades * kPointsPerDecade);
        for (int i = points; i >= 1; --i) Add(g, g.omega.size(), top * std::pow(10.0, -double(i) / kPointsPerDecade));
        Add(g, g.omega.size(), top);
        return g;
    }

    void Insert(Grid& g, double omega) const {
        const auto at = std::lower_bound(g.omega.begin(), g.omega.end(), omega);
        if (at != g.omega.end() && *at == omega) return;
        Add(g, std::size_t(at - g.omega.begin()), omega);
    }

    Complex Loop(const PidGains& gains, double omega) const {
        const RegulatorParts parts = PartsAt(Td(), settings.filter, plant.samplePeriod, omega);
        const double ki = Integral() ? gains.kc / gains.ti : 0;
        return (gains.kc * parts.proportional + ki * parts.integral) * plant.response(omega);
    }
};

struct Interval {
    double lo, hi;
};

bool Overlap(const Interval& x, const Interval& y) { return x.lo < y.hi && y.lo < x.hi; }

// The feasible part of [0, inf) between the infeasible intervals, each taken
// as closed (a cut is a single point, lo == hi); pieces of no width are
// dropped, so the two sides of a cut never overlap.
std::vector<Interval> Complement(std::vector<Interval>& bad) {
    std::sort(bad.begin(), bad.end(), [](const Interval& x, const Interval& y) { return x.lo < y.lo; });
    std::vector<Interval> good;
    double from = 0;
    for (const Interval& i : bad) {
        if (i.lo > from) good.push_back({from, i.lo});
        from = std::max(from, i.hi);
    }
    good.push_back({from, kInf});
    return good;
}

// The ki (with x = ki) where |c + x B| < r: between the roots of
// |B|^2 x^2 + 2 Re(c conj B) x + |c|^2 - r^2.
std::optional<Interval> Breach(Complex c, Complex b, double r) {
    const double b2 = std::norm(b), beta = c.real() * b.real() + c.imag() * b.imag(), c2 = std::norm(c) - r * r;
    if (b2 == 0) return c2 < 0 ? std::optional(Interval{-kInf, kInf}) : std::nullopt;
    const double disc = beta * beta - b2 * c2;
    if (!(disc > 0)) return std::nullopt;
    const double q = -(beta + std::copysign(std::sqrt(disc), beta));
    double x1 = q / b2, x2 = q != 0 ? c2 / q : x1;
    if (x1 > x2) std::swap(x1, x2);
    return Interval{x1, x2};
}

// The feasible ki on the line Kc = kc, cut where the gains of 1 + L = 0,
// followed linearly between grid frequencies, cross the strip of Kc from
// `stripFrom` to kc.
std::vector<Interval> Line(const Grid& g, double kc, double stripFrom, double r) {
    std::vector<Interval> bad;
    const std::size_t n = g.omega.size();
    for (std::size_t j = 0; j < n; ++j) {
        const auto breach = Breach(1.0 + kc * g.a[j], g.b[j], r);
        if (breach && breach->hi > 0) bad.push_back({std::max(breach->lo, -1.0), breach->hi});
    }
    const double k0 = std::min(stripFrom, kc), k1 = std::max(stripFrom, kc);
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const double d0 = g.det[j], d1 = g.det[j + 1];
        if (d0 == 0 || d1 == 0 || (d0 > 0) != (d1 > 0)) continue;
        const double x0 = g.centreKc[j], x1 = g.centreKc[j + 1], y0 = g.centreKi[j], y1 = g.centreKi[j + 1];
        if (std::max(x0, x1) < k0 || std::min(x0, x1) > k1) continue;
        // The segment's part inside the strip.
        double t0 = 0, t1 = 1;
        if (x1 != x0) {
            const double ta = (k0 - x0) / (x1 - x0), tb = (k1 - x0) / (x1 - x0);
            t0 = std::max(0.0, std::min(ta, tb));
            t1 = std::min(1.0, std::max(ta, tb));
        }
        const double ya = y0 + t0 * (y1 - y0), yb = y0 + t1 * (y1 - y0);
        const double lo = std::min(ya, yb), hi = std::max(ya, yb);
        if (hi >= 0) bad.push_back({std::max(lo, 0.0), hi});
    }
    std::vector<Interval> good = Complement(bad);
    if (kc > 0 && g.kiPerKc < kInf) {
        // Only the gains the loop accepts; the line Kc = 0 stays whole, so
        // that the accepted gains still join it.
        const double cap = kc * g.kiPerKc;
        std::vector<Interval> kept;
        for (Interval i : good) {
            i.hi = std::min(i.hi, cap);
            if (i.lo < i.hi) kept.push_back(i);
        }
        good = std::move(kept);
    }
    return good;
}

struct GridOptimum {
    double kc = 0, ki = 0;
    bool unbounded = false;
    bool onBound = false;  // ki = Kc kiPerKc: the loop's bound holds it
};

// P: the feasible Kc from 0 up to the first breach of the limit, or the
// first Kc with 1 + Kc A = 0 between grid frequencies (A real and negative).
std::optional<GridOptimum> SolveP(const Grid& g, double r) {
    double limit = kInf;
    for (std::size_t j = 0; j < g.omega.size(); ++j) {
        const auto breach = Breach(1.0, g.a[j], r);
        if (breach && breach->hi > 0) limit = std::min(limit, std::max(breach->lo, 0.0));
        if (j + 1 < g.omega.size()) {
            const Complex a0 = g.a[j], a1 = g.a[j + 1];
            if ((a0.imag() > 0) != (a1.imag() > 0) || a0.imag() == 0) {
                const double t = a0.imag() != a1.imag() ? a0.imag() / (a0.imag() - a1.imag()) : 0;
                const double re = a0.real() + t * (a1.real() - a0.real());
                if (re < 0) limit = std::min(limit, -1 / re);
            }
        }
    }
    if (!(limit > 0)) return std::nullopt;
    if (limit == kInf) return GridOptimum{0, 0, true};
    return GridOptimum{limit, 0, false};
}

// The largest Kc at which ki = 0 meets the limit (the P part alone), inf
// where every Kc does.
double ProportionalLimit(const Grid& g, double r) {
    const auto p = SolveP(g, r);
    return !p ? 0 : p->unbounded ? kInf : p->kc;
}

struct Scan {
    bool reachedEnd = false;  // the last line still had connected gains
    std::optional<GridOptimum> best;
    int bestLine = -1;
    double step = 0;
    Interval bestInterval{0, 0};
};

Scan ScanLines(const Grid& g, double kcTop, double r) {
    Scan scan;
    scan.step = kcTop / kLines;
    std::vector<Interval> connected;
    for (int i = 0; i <= kLines; ++i) {
        const double kc = i * scan.step;
        const auto line = Line(g, kc, i ? kc - scan.step : kc, r);
        std::vector<Interval> next;
        for (const Interval& piece : line) {
            const bool joined = i == 0 ? piece.lo == 0
                                       : std::any_of(connected.begin(), connected.end(),
                                                     [&](const Interval& c) { return Overlap(c, piece); });
            if (joined) next.push_back(piece);
        }
        connected = std::move(next);
        if (connected.empty()) return scan;
        for (const Interval& piece : connected) {
            if (piece.hi == kInf) {
                scan.best = GridOptimum{kc, kInf, true};
                return scan;
            }
            if (i > 0 && (!scan.best || piece.hi > scan.best->ki)) {
                scan.best = GridOptimum{kc, piece.hi, false};
                scan.bestLine = i;
                scan.bestInterval = piece;
            }
        }
    }
    scan.reachedEnd = true;
    return scan;
}

// The largest ki at Kc of the piece that overlaps `around`.
double LineBest(const Grid& g, double kc, const Interval& around, double r) {
    double best = 0;
    for (const Interval& piece : Line(g, kc, kc, r))
        if (Overlap(piece, around)) best = std::max(best, piece.hi);
    return best;
}

// Where the optimum lies on the bound ki = Kc kiPerKc, the feasible gains
// near it may be a sliver along the bound, too thin for lines of constant Kc
// (or their golden section) to follow: the largest ki is then reached along
// the bound itself, in steps of an eighth of a line from `kc` while its point
// stays feasible (cuts included), then by bisection.
GridOptimum AlongTheBound(const Grid& g, double kc, double lineStep, double r) {
    auto holds = [&](double to, double from) {
        const double ki = to * g.kiPerKc;
        for (const Interval& piece : Line(g, to, from, r))
            if (piece.lo < ki && piece.hi >= ki * (1 - 1e-12)) return true;
        return false;
    };
    const double h = lineStep / 8;
    double lo = kc, hi = kc;
    bool ended = false;
    for (int i = 0; i < 8 * kLines && !ended; ++i) {
        hi = lo + h;
        if (!holds(hi, lo)) ended = true;
        else lo = hi;
    }
    for (int i = 0; ended && i < 100 && hi - lo > 1e-12 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        (holds(mid, lo) ? lo : hi) = mid;
    }
    return {lo, lo * g.kiPerKc, false, true};
}

std::optional<GridOptimum> SolveIntegral(const Grid& g, double r) {
    double top = ProportionalLimit(g, r);
    if (top == kInf || top == 0) {
        double largest = 0;
        for (const Complex& a : g.a) largest = std::max(largest, std::abs(a));
        top = largest > 0 ? 1 / largest : 1;
    }
    top *= 2;
    Scan scan;
    for (int doubling = 0;; ++doubling) {
        scan = ScanLines(g, top, r);
        if (scan.best && scan.best->unbounded) return scan.best;
        if (!scan.reachedEnd) break;
        if (doubling == kMaxDoublings) return GridOptimum{top, kInf, true};
        top *= 2;
    }
    if (!scan.best || !(scan.best->ki > 0)) return std::nullopt;
    // Golden section over the two steps around the best line.
    const Interval around = scan.bestInterval;
    const GoldenBracket peak = GoldenSectionMax([&](double kc) { return LineBest(g, kc, around, r); },
                                                std::max(0.0, scan.best->kc - scan.step),
                                                scan.best->kc + scan.step,
                                                [](double lo, double hi) { return hi - lo <= 1e-10 * hi; });
    GridOptimum best = *scan.best;
    if (peak.f1 > best.ki) best = {peak.x1, peak.f1, false};
    if (peak.f2 > best.ki) best = {peak.x2, peak.f2, false};
    if (g.kiPerKc < kInf && best.ki >= best.kc * g.kiPerKc * (1 - 1e-12)) return AlongTheBound(g, best.kc, scan.step, r);
    return best;
}

// The loop's Ms and the frequency of its peak.
struct SampledMs {
    double ms = 0;
    double frequency = 0;
};

// max |S| off the grid: golden section in log omega around the grid's
// largest local peaks.
SampledMs RefinedMs(const Problem& p, const Grid& g, const PidGains& gains) {
    const std::size_t n = g.omega.size();
    const double ki = p.Integral() ? gains.kc / gains.ti : 0;
    std::vector<double> s(n);
    for (std::size_t j = 0; j < n; ++j) s[j] = 1 / std::abs(1.0 + gains.kc * g.a[j] + ki * g.b[j]);
    std::vector<std::size_t> peaks;
    for (std::size_t j = 0; j < n; ++j)
        if ((j == 0 || s[j] >= s[j - 1]) && (j + 1 == n || s[j] >= s[j + 1])) peaks.push_back(j);
    std::sort(peaks.begin(), peaks.end(), [&](std::size_t x, std::size_t y) { return s[x] > s[y]; });
    SampledMs best{s[peaks.front()], g.omega[peaks.front()]};
    const double top = std::numbers::pi / p.plant.samplePeriod;
    auto sAt = [&](double logOmega) { return 1 / std::abs(1.0 + p.Loop(gains, std::exp(logOmega))); };
    for (std::size_t k = 0; k < peaks.size() && k < std::size_t(kRefinedPeaks); ++k) {
        const std::size_t j = peaks[k];
        if (s[j] < 0.8 * best.ms) break;
        const GoldenBracket peak =
            GoldenSectionMax(sAt, std::log(j > 0 ? g.omega[j - 1] : g.omega[j] / 2),
                             std::log(j + 1 < n ? g.omega[j + 1] : top), [](double lo, double hi) { return hi - lo <= 1e-9; });
        if (peak.Max() > best.ms) best = {peak.Max(), std::min(std::exp(peak.ArgMax()), top)};
    }
    return best;
}

PidGains GainsOf(const MsOptimumSettings& s, double kc, double ki) {
    if (s.type == ControllerType::P) return {kc, kNoIntegral, 0};
    return {kc, kc / ki, s.type == ControllerType::PID ? s.td : 0};
}

}  // namespace

bool MsLimitInRange(double limit) { return limit >= kMinMsLimit && limit <= kMaxMsLimit; }

MsOptimumResult OptimiseUnderMs(const SampledResponse& plant, const MsOptimumSettings& s) {
    MsOptimumResult result;
    const bool tdOk = s.type != ControllerType::PID || (std::isfinite(s.td) && s.td > 0);
    if (!MsLimitInRange(s.limit) || !tdOk || !(std::isfinite(s.filter) && s.filter > 0) ||
        !(std::isfinite(plant.samplePeriod) && plant.samplePeriod > 0) || !plant.response) {
        result.failure = MsOptimumFailure::BadSettings;
        return result;
    }
    const Problem problem{plant, s, 1 / s.limit};
    Grid grid = problem.MakeGrid();
    for (int exchange = 0; exchange <= kMaxExchanges; ++exchange) {
        const auto found = s.type == ControllerType::P ? SolveP(grid, problem.radius) : SolveIntegral(grid, problem.radius);
        if (!found || !(found->kc > 0)) {
            result.failure = MsOptimumFailure::NoGain;
            return result;
        }
        if (found->unbounded) {
            result.failure = MsOptimumFailure::Unbounded;
            return result;
        }
        PidGains gains = GainsOf(s, found->kc, found->ki);
        SampledMs ms = RefinedMs(problem, grid, gains);
        if (ms.ms > s.limit * (1 + kMsSlack) && exchange == kMaxExchanges) {
            // The exchange did not settle: back along the line towards zero
            // gain, where the limit holds, until it holds here too.
            double lo = 0, hi = 1;
            for (int i = 0; i < 60; ++i) {
                const double mid = (lo + hi) / 2;
                const PidGains g = s.type == ControllerType::P ? GainsOf(s, mid * found->kc, 0)
                                                               : GainsOf(s, found->kc, mid * found->ki);
                (RefinedMs(problem, grid, g).ms <= s.limit ? lo : hi) = mid;
            }
            gains = s.type == ControllerType::P ? GainsOf(s, lo * found->kc, 0) : GainsOf(s, found->kc, lo * found->ki);
            ms = RefinedMs(problem, grid, gains);
        }
        if (ms.ms <= s.limit * (1 + kMsSlack) || exchange == kMaxExchanges) {
            const bool onBound = found->onBound && gains.kc == found->kc && gains.ti == found->kc / found->ki;
            result.optimum = MsOptimum{gains, ms.ms, ms.frequency, exchange, onBound};
            return result;
        }
        problem.Insert(grid, ms.frequency);
    }
    return result;
}

SampledResponse ResponseOf(const SampledPlant& plant) {
    SampledResponse view;
    view.samplePeriod = plant.SamplePeriod();
    view.response = [&plant](double omega) { return plant.At(omega).p; };
    for (const PlantPoint& point : plant.Scan()) {
        view.scanFrequencies.push_back(point.w);
        view.scanValues.push_back(point.p);
    }
    return view;
}

std::string_view MsFailureText(MsOptimumFailure failure) {
    switch (failure) {
        case MsOptimumFailure::BadSettings: return "настройки оптимума вне допустимых пределов";
        case MsOptimumFailure::NoGain: return "ни одно усиление не удерживает Ms в пределе";
        case MsOptimumFailure::Unbounded: return "предел Ms не ограничивает усиление";
    }
    return "";
}

}  // namespace thermoreg

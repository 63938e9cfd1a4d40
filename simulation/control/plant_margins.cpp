/*
 * Turns the plant's step response into its pulse response at the sample period, evaluates the
 * frequency response of that pulse, and reads stability margins and the maximum sensitivity of a
 * loop from it. The constructor builds the pulse, then the block moments, then the scan; this
 * order matters, since the scan calls At, which reads the moments. The margin functions walk the
 * scan to bracket crossings and peaks, then refine each on At itself. Plant and regulator phases
 * are both unwrapped upwards from the lowest scan frequency, so their sum is the loop's continuous
 * phase.
 */
#include "control/plant_margins.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "control/golden_section.h"
#include "run/simulation_run.h"

namespace thermoreg {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kPointsPerDecade = 100;
// Blocks of 2^l pulse values are summed from their moments where w hs 2^l <= 1:
// then kSeries terms of the Taylor series of e^(-j w hs r) leave 1 / 23! of it.
constexpr int kSeries = 23;
constexpr int kMoments = kSeries + 1;  // one more for the derivative
constexpr int kFirstLevel = 5;         // below 32 a block costs more than the plain sum
constexpr double kMaxTurn = 0.1;       // relative change of P_m between scan points
// Halving at depths 0 to 11 adds at most 2^12 - 1 = 4095 points between two neighbours.
constexpr int kMaxDepth = 12;
constexpr std::size_t kFftFrom = 2048;  // pulse lengths from which the upper band comes from an FFT

// The nearest equivalent angle in [-pi, pi]: 5 gives about -1.283. Unwrapping adds such steps, so
// it follows the phase correctly while neighbouring points differ by less than pi.
double Wrap(double x) { return std::remainder(x, 2 * kPi); }

// In-place radix-2 DFT, X_k = sum x_i e^(-2 pi j k i / N).
void Fft(std::vector<Complex>& x) {
    const std::size_t n = x.size();
    // Bit-reversal order, for which n must be a power of two. j counts in reversed bits (n = 8: i
    // = 1, 2, 3 give j = 4, 2, 6), and i < j swaps each pair once rather than back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    std::vector<Complex> twiddle(n / 2);
    // Each factor is computed directly rather than by repeated multiplication, so rounding does
    // not build up along the table.
    for (std::size_t k = 0; k < n / 2; ++k) twiddle[k] = std::polar(1.0, -2 * kPi * double(k) / double(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < half; ++k) {
                const Complex t = twiddle[k * stride] * x[i + k + half];
                x[i + k + half] = x[i + k] - t;
                x[i + k] += t;
            }
    }
}

// Estimates how far P_m moves from a to b, relative to its size, as the step in w times the larger
// |dp|/|p|. A pure delay of 1 s has a rate of 1, so going from w = 1 to 1.2 gives 0.2, above
// kMaxTurn. A point with p = 0 contributes no rate.
double Relative(const PlantPoint& a, const PlantPoint& b) {
    const double pa = std::abs(a.p), pb = std::abs(b.p);
    const double rate = std::max(pa > 0 ? std::abs(a.dp) / pa : 0.0, pb > 0 ? std::abs(b.dp) / pb : 0.0);
    return (b.w - a.w) * rate;
}

// Ti alone may be infinite, since that is how a regulator without integral action is given; a NaN
// in any argument fails.
bool GainsUsable(const PidGains& g, double filter) {
    return std::isfinite(g.kc) && g.kc > 0 && g.ti > 0 && !std::isnan(g.ti) && std::isfinite(g.td) && g.td >= 0 &&
           std::isfinite(filter) && filter > 0;
}

// A root of f in [a, b] (f(a) = fa and f(b) = fb of opposite signs), by the
// Illinois variant of regula falsi in log w.
template <class F>
double Illinois(F f, double a, double b, double fa, double fb) {
    double ua = std::log(a), ub = std::log(b);
    if (fa == 0) return a;
    if (fb == 0) return b;
    int side = 0;
    double u = ua;
    for (int i = 0; i < 100 && ub - ua > 1e-13; ++i) {
        u = (ua * fb - ub * fa) / (fb - fa);
        // Written as a negation so that a NaN from the secant step also falls back to bisection.
        if (!(u > ua && u < ub)) u = (ua + ub) / 2;
        const double fu = f(std::exp(u));
        if (fu == 0) return std::exp(u);
        if ((fu > 0) == (fb > 0)) {
            ub = u, fb = fu;
            // When b moves twice running, the value kept at a is halved, which draws the next
            // secant point towards a. Without this the bracket could shrink from one side only,
            // and slowly.
            if (side == -1) fa /= 2;
            side = -1;
        } else {
            ua = u, fa = fu;
            if (side == 1) fb /= 2;
            side = 1;
        }
    }
    return std::exp(std::abs(fa) < std::abs(fb) ? ua : ub);
}

// The largest value of f on [a, b] (w), f unimodal there, by golden section in log w.
template <class F>
double GoldenMax(F f, double a, double b) {
    return GoldenSectionMax([&](double u) { return f(std::exp(u)); }, std::log(a), std::log(b),
                            [](double lo, double hi) { return hi - lo <= 1e-9; })
        .Max();
}

// C(z) of a regulator, coefficients as pid_regulator.cpp forms them.
struct Regulator {
    // A zero iGain or dGain marks a missing term, which At then skips. The output limits and the
    // tracking term have no part here: this is the linear response.
    double kc, iGain = 0, dKeep = 0, dGain = 0, hs;

    Regulator(const PidGains& g, double filter, double samplePeriod) : kc(g.kc), hs(samplePeriod) {
        const double Kc = g.kc, Ti = g.ti, Td = g.td, N = filter;
        if (Td > 0) {
            dKeep = Td / (Td + N * hs);
            dGain = Kc * Td * N / (Td + N * hs);
        }
        if (std::isfinite(Ti)) iGain = Kc * hs / Ti;
    }
    Complex At(double w) const {
        // 1 - z^-1 = 2j sin(theta/2) e^(-j theta/2), without the cancellation near w = 0.
        const double theta = w * hs, half = std::sin(theta / 2);
        const Complex back = std::polar(1.0, -theta);  // z^-1
        const Complex difference = Complex(0, 2 * half) * std::polar(1.0, -theta / 2);
        Complex c = kc;
        if (iGain != 0) c += iGain * back / difference;
        if (dGain != 0) c += dGain * difference / (1.0 - dKeep * back);
        return c;
    }
};

// L along the plant's scan, its phase unwrapped from w -> 0.
struct LoopScan {
    std::vector<Complex> l;
    std::vector<double> phase;
};

LoopScan ScanLoop(const SampledPlant& plant, const PidGains& gains, double filter) {
    const auto scan = plant.Scan();
    LoopScan out;
    out.l.resize(scan.size());
    out.phase.resize(scan.size());
    RegulatorSweep c(gains, filter, plant.SamplePeriod());
    for (std::size_t i = 0; i < scan.size(); ++i) {
        // At must come before Phase, which reports the angle of the latest call, and the points
        // must be taken in ascending order for the sweep to unwrap them.
        out.l[i] = c.At(scan[i].w) * scan[i].p;
        out.phase[i] = c.Phase() + scan[i].phase;
    }
    return out;
}

double MaxSensitivity(const SampledPlant& plant, const Regulator& c, const LoopScan& loop) {
    const auto scan = plant.Scan();
    const std::size_t n = scan.size();
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = 1 / std::abs(1.0 + loop.l[i]);
    // The highest few local peaks, each refined where it may matter (a peak
    // moves |S| by far less than 5 % between scan points).
    std::vector<std::size_t> peaks;
    // The ends of the scan count as peaks too, so a sensitivity still rising at the Nyquist
    // frequency is not missed; >= on both sides admits flat tops.
    for (std::size_t i = 0; i < n; ++i)
        if ((i == 0 || s[i] >= s[i - 1]) && (i + 1 == n || s[i] >= s[i + 1])) peaks.push_back(i);
    std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return s[a] > s[b]; });
    if (peaks.size() > 3) peaks.resize(3);
    double ms = 0;
    auto sensitivity = [&](double w) { return 1 / std::abs(1.0 + c.At(w) * plant.At(w).p); };
    for (std::size_t i : peaks) {
        ms = std::max(ms, s[i]);
        // Peaks below 95 % of the highest count with their scan value alone: beside a peak of 2.0,
        // one of 1.85 is under 1.9 and is not refined.
        if (n < 2 || s[i] < 0.95 * s[peaks[0]]) continue;
        const double a = scan[i == 0 ? 0 : i - 1].w, b = scan[std::min(i + 1, n - 1)].w;
        ms = std::max(ms, GoldenMax(sensitivity, a, b));
    }
    return ms;
}

}  // namespace

Complex RegulatorResponse(const PidGains& gains, double filter, double samplePeriod, double w) {
    return Regulator(gains, filter, samplePeriod).At(w);
}

// Carries the unwrapped phase from call to call: the first call takes the principal angle, and
// each later one adds the shortest turn from the last. Calls must therefore follow w in small
// steps.
Complex RegulatorSweep::At(double w) {
    const Complex c = RegulatorResponse(gains_, filter_, hs_, w);
    const double arg = std::arg(c);
    phase_ = first_ ? arg : phase_ + Wrap(arg - arg_);
    first_ = false;
    arg_ = arg;
    return c;
}

Complex ModelResponse(const FopdtModel& m, double w) {
    return m.gain * std::polar(1.0, -w * m.delay) / Complex(1, w * m.timeConstant);
}

// Being in closed form, it runs on past -pi where the angle of ModelResponse would wrap: with
// delay 2, time constant 1 and w = 2 it is -4 - 1.107 = -5.107, not 1.176.
double ModelPhase(const FopdtModel& m, double w) { return -w * m.delay - std::atan(w * m.timeConstant); }

SampledPlant::SampledPlant(const PlantResponse& plant, int m) {
    if (m < 1) throw std::invalid_argument("a sample period of at least one step");
    hs_ = StepTime(m);
    nyquist_ = kPi / hs_;
    const auto s = plant.Step();
    const int J = plant.FixedPointStep();
    const int M = (J + m - 1) / m;
    p_.resize(std::size_t(M));
    // Differences of the step response one sample period apart, the last index held at J. With J =
    // 25 and m = 10, M = 3 and the values are s[10] - s[0], s[20] - s[10] and s[25] - s[20], so
    // their sum is s[J] - s[0].
    for (int i = 1; i <= M; ++i) p_[std::size_t(i - 1)] = s[std::size_t(std::min(i * m, J))] - s[std::size_t((i - 1) * m)];
    MakeMoments();
    MakeScan();
}

void SampledPlant::MakeMoments() {
    const std::size_t M = p_.size();
    // Levels run from kFirstLevel to the first whose block holds the whole pulse: M = 1000 gives 5
    // to 10. A pulse of 32 values or fewer still has the one level.
    firstLevel_ = kFirstLevel;
    lastLevel_ = kFirstLevel;
    while ((std::size_t(1) << lastLevel_) < M) ++lastLevel_;
    moments_.assign(std::size_t(lastLevel_ - firstLevel_ + 1), {});
    // The first level from the pulse itself: nu_(b,k) = sum_r (r/D)^k p_(bD+r).
    {
        const std::size_t D = std::size_t(1) << firstLevel_, blocks = (M + D - 1) / D;
        auto& nu = moments_[0];
        nu.assign(blocks * kMoments, 0.0);
        for (std::size_t i = 0; i < M; ++i) {
            const std::size_t b = i / D;
            // Offsets within a block run from 1 to D, since p_[0] acts one sample late; scaled by
            // D they stay in (0, 1], so high powers cannot overflow.
            const double x = double(i - b * D + 1) / double(D);
            double power = p_[i];
            for (int k = 0; k < kMoments; ++k) nu[b * kMoments + k] += power, power *= x;
        }
    }
    // Each further level joins two blocks: r' = r for the first, D + r for the
    // second, (r'/2D)^k = 2^-k (r/D)^k or 2^-k sum_j C(k,j) (r/D)^j.
    double binomial[kMoments][kMoments] = {};
    for (int k = 0; k < kMoments; ++k) {
        binomial[k][0] = 1;
        for (int j = 1; j <= k; ++j) binomial[k][j] = binomial[k - 1][j - 1] + (j < k ? binomial[k - 1][j] : 0);
    }
    for (int l = firstLevel_ + 1; l <= lastLevel_; ++l) {
        const auto& fine = moments_[std::size_t(l - 1 - firstLevel_)];
        auto& nu = moments_[std::size_t(l - firstLevel_)];
        const std::size_t fineBlocks = fine.size() / kMoments, blocks = (fineBlocks + 1) / 2;
        nu.assign(blocks * kMoments, 0.0);
        for (std::size_t b = 0; b < blocks; ++b) {
            const double* first = &fine[2 * b * kMoments];
            // An odd last block has no partner and is joined with nothing, as if zeros followed: 3
            // fine blocks make 2.
            const double* second = 2 * b + 1 < fineBlocks ? &fine[(2 * b + 1) * kMoments] : nullptr;
            double scale = 1;
            for (int k = 0; k < kMoments; ++k, scale /= 2) {
                double sum = first[k];
                if (second)
                    for (int j = 0; j <= k; ++j) sum += binomial[k][j] * second[j];
                nu[b * kMoments + k] = sum * scale;
            }
        }
    }
}

// The plain sum over the pulse, with a second sum weighted by the delay i + 1 that gives dP/dw =
// -j hs sum (i+1) p_i z^(i+1). The phase is left at 0 for MakeScan to fill.
PlantPoint SampledPlant::Direct(double w) const {
    const double theta = w * hs_;
    const Complex step = std::polar(1.0, -theta);
    Complex z = step, sum = 0, moment = 0;
    for (std::size_t i = 0; i < p_.size(); ++i) {
        // The running product gathers rounding error, so it is set afresh every 256 terms.
        if (i % 256 == 255) z = std::polar(1.0, -theta * double(i + 1));
        sum += p_[i] * z;
        moment += (double(i + 1) * p_[i]) * z;
        z *= step;
    }
    return {w, sum, Complex(0, -hs_) * moment, 0};
}

// Needs x = w hs 2^level <= 1, which At ensures, for the truncated series to hold. Work grows with
// the number of blocks rather than the pulse length.
PlantPoint SampledPlant::Blocked(double w, int level) const {
    const double D = std::ldexp(1.0, level), x = w * hs_ * D;
    // c_k = (-j x)^k / k!
    Complex c[kMoments];
    double term = 1;
    const Complex turn[4] = {1, Complex(0, -1), -1, Complex(0, 1)};
    for (int k = 0; k < kMoments; ++k) c[k] = term * turn[k % 4], term *= x / (k + 1);
    const auto& nu = moments_[std::size_t(level - firstLevel_)];
    const std::size_t blocks = nu.size() / kMoments;
    const Complex step = std::polar(1.0, -x);
    Complex z = 1, sum = 0, moment = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b % 256 == 255) z = std::polar(1.0, -x * double(b));
        const double* v = &nu[b * kMoments];
        Complex s = 0, t = 0;
        // t is the same series with each moment one power higher, the block's sum weighted by r/D;
        // its last term reads the extra moment.
        for (int k = 0; k < kSeries; ++k) s += c[k] * v[k], t += c[k] * v[k + 1];
        sum += z * s;
        // A value's delay is b D + r, so its weight splits into b D times the plain sum and D
        // times t.
        moment += z * (double(b) * D * s + D * t);
        z *= step;
    }
    return {w, sum, Complex(0, -hs_) * moment, 0};
}

PlantPoint SampledPlant::At(double w) const {
    // The largest level whose blocks the series covers.
    int level = lastLevel_;
    // Compared in double: for a tiny w the logarithm is past what an int holds.
    if (w > 0) level = int(std::min(double(lastLevel_), std::floor(std::log2(1 / (w * hs_)))));
    while (level >= firstLevel_ && w * hs_ * std::ldexp(1.0, level) > 1) --level;
    // With hs = 0.01, w = 1 gives log2(100) = 6.64 and level 6, where x = 0.64; w = 5 gives level
    // 4, below the first, and takes the plain sum.
    return level >= firstLevel_ ? Blocked(w, level) : Direct(w);
}

void SampledPlant::MakeScan() {
    const double total = [&] {
        double a = 0;
        for (double v : p_) a += std::abs(v);
        return a;
    }();
    double first = 0;
    for (std::size_t i = 0; i < p_.size(); ++i) first += double(i + 1) * std::abs(p_[i]);
    const double meanTime = total > 0 ? hs_ * first / total : hs_;
    // Low enough that the plant has hardly turned: a pulse of one sign has a phase of about -1e-5
    // rad or less in size here, so unwrapping starts from the true angle.
    const double wMin = 1e-5 / (meanTime + hs_);
    // Above this frequency no block level fits and At costs a full sum per point, which is why
    // long pulses use the FFT there.
    const double wSwitch = std::min(nyquist_, 1 / (std::ldexp(1.0, firstLevel_) * hs_));

    struct Entry {
        PlantPoint point;
        long bin;             // FFT bin, -1 for none
        bool phaseOnly = false;  // there only to follow the phase where P_m is negligible
    };
    std::vector<Entry> entries;
    auto lattice = [&](double from, double to, auto add) {
        // Points are whole powers of 10^(1/100), with the lower end included and the upper
        // excluded, so two bands that meet at wSwitch share no point.
        for (long k = long(std::ceil(kPointsPerDecade * std::log10(from)));; ++k) {
            const double w = std::pow(10.0, double(k) / kPointsPerDecade);
            if (w >= to) break;
            add(w);
        }
    };
    lattice(wMin, wSwitch, [&](double w) { entries.push_back({At(w), -1}); });

    // The upper band from one FFT of p + j (i/M) p, bins 2 pi k / (N hs).
    std::vector<Complex> spectrum;
    std::size_t n = 0;
    const std::size_t M = p_.size();
    const bool fft = M >= kFftFrom;
    auto binPoint = [&](long k) {
        const std::size_t a = std::size_t(k), b = (n - a) % n;
        // Two real sequences travel in one transform: p is the conjugate-symmetric part of the
        // spectrum and q the rest. The weights were divided by M to keep both parts of like size,
        // and q is scaled back here.
        const Complex xa = spectrum[a], xb = std::conj(spectrum[b]);
        const Complex p = (xa + xb) / 2.0, q = (xa - xb) / Complex(0, 2) * double(M);
        const double w = std::size_t(k) * 2 == n ? nyquist_ : 2 * kPi * double(k) / (double(n) * hs_);
        return PlantPoint{w, p, Complex(0, -hs_) * q, 0};
    };
    if (fft) {
        // n is a power of two, as Fft needs, and at least 2 M, so the pulse placed from index 1
        // fits: M = 10000 gives 32768. Index 0 stays 0 for the one-sample delay.
        n = 16384;
        while (n < 2 * M) n *= 2;
        spectrum.assign(n, 0.0);
        for (std::size_t i = 0; i < M; ++i) spectrum[i + 1] = Complex(p_[i], double(i + 1) / double(M) * p_[i]);
        Fft(spectrum);
        const double spacing = 2 * kPi / (double(n) * hs_);
        long last = -1;
        lattice(wSwitch, nyquist_, [&](double w) {
            const long k = std::lround(w / spacing);
            // Requiring k > last keeps the bins ascending and distinct after rounding; the Nyquist
            // bin is left out here and added once below.
            if (k > last && std::size_t(k) * 2 < n) entries.push_back({binPoint(k), k}), last = k;
        });
        entries.push_back({binPoint(long(n / 2)), long(n / 2)});
    } else {
        lattice(wSwitch, nyquist_, [&](double w) { entries.push_back({At(w), -1}); });
        entries.push_back({At(nyquist_), -1});
    }

    // Points between neighbours where P_m turns quickly.
    const double negligible = 1e-12 * total, small = 1e-6 * total;
    std::vector<Entry> refined;
    refined.reserve(entries.size() * 2);
    // Splits an interval until P_m turns little across it, and pushes the left half, the midpoint
    // and the right half in that order, which keeps refined ascending without a sort.
    auto between = [&](auto&& self, const Entry& a, const Entry& b, int depth) -> void {
        if (depth >= kMaxDepth || std::max(std::abs(a.point.p), std::abs(b.point.p)) < negligible ||
            Relative(a.point, b.point) <= kMaxTurn)
            return;
        Entry mid;
        // Between two bins the midpoint is another bin, already computed; neighbouring bins have
        // none between them and end the recursion. A pair with one point off the FFT goes through
        // At.
        if (a.bin >= 0 && b.bin >= 0) {
            if (b.bin - a.bin < 2) return;
            mid = {binPoint((a.bin + b.bin) / 2), (a.bin + b.bin) / 2};
        } else {
            mid = {At(std::sqrt(a.point.w * b.point.w)), -1};
        }
        mid.phaseOnly = std::max(std::abs(a.point.p), std::abs(b.point.p)) < small;
        self(self, a, mid, depth + 1);
        refined.push_back(mid);
        self(self, mid, b, depth + 1);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) between(between, entries[i - 1], entries[i], 0);
        refined.push_back(entries[i]);
    }
    double phase = 0, arg = 0;
    for (std::size_t i = 0; i < refined.size(); ++i) {
        PlantPoint point = refined[i].point;
        const double a = std::arg(point.p);
        // Unwrapped over the whole list before it is split in two: without the phase-only points,
        // a step across a deep notch could exceed pi and lose a turn.
        phase = i == 0 ? a : phase + Wrap(a - arg);
        arg = a;
        point.phase = phase;
        (refined[i].phaseOnly ? phaseScan_ : scan_).push_back(point);
    }
    // Both in one ascending list for UnwrappedPhase.
    phaseScan_.insert(phaseScan_.end(), scan_.begin(), scan_.end());
    std::sort(phaseScan_.begin(), phaseScan_.end(), [](const PlantPoint& a, const PlantPoint& b) { return a.w < b.w; });
}

// Starts from the scan point at or just below the frequency and adds the shortest turn to the
// given point; below the scan's first frequency it starts from that first point.
double SampledPlant::UnwrappedPhase(const PlantPoint& point) const {
    auto it = std::upper_bound(phaseScan_.begin(), phaseScan_.end(), point.w,
                               [](double w, const PlantPoint& p) { return w < p.w; });
    if (it != phaseScan_.begin()) --it;
    return it->phase + Wrap(std::arg(point.p) - std::arg(it->p));
}

std::optional<LoopMargins> ComputePlantMargins(const SampledPlant& plant, const PidGains& gains, double filter) {
    if (!GainsUsable(gains, filter)) return std::nullopt;
    const Regulator c(gains, filter, plant.SamplePeriod());
    const auto scan = plant.Scan();
    const LoopScan loop = ScanLoop(plant, gains, filter);
    auto l = [&](double w) { return c.At(w) * plant.At(w).p; };

    LoopMargins out;
    out.gainMargin = kNoIntegral;
    for (std::size_t i = 0; i + 1 < scan.size(); ++i) {
        const double ma = std::abs(loop.l[i]), mb = std::abs(loop.l[i + 1]);
        // Crossings of |L| = 1 in either direction count. The smallest phase margin and the
        // smallest delay margin are kept separately, as they may belong to different crossings: 60
        // degrees at 1 rad/s allows 1.047 s, 90 degrees at 10 rad/s just 0.157 s.
        if ((ma >= 1) != (mb >= 1)) {
            const double wc = Illinois([&](double w) { return std::log(std::abs(l(w))); }, scan[i].w, scan[i + 1].w,
                                       std::log(ma), std::log(mb));
            // 180 deg + arg L with arg L unwrapped from w -> 0 (from the scan
            // point below): the wrapped value plus the turns the phase made.
            const double arg = std::arg(l(wc));
            const double unwrapped = loop.phase[i] + Wrap(arg - std::arg(loop.l[i]));
            const double wrapped = Wrap(arg + kPi);
            // The unwrapped phase supplies just a whole number of turns. For an unwrapped arg L of
            // -7, wrapped is 2.425, the turns round to -1 and pm is -3.858 rad, about -221
            // degrees.
            const double pm = wrapped + 2 * kPi * std::round((unwrapped + kPi - wrapped) / (2 * kPi));
            const double pmDegrees = pm * 180 / kPi;
            if (!out.phaseMarginDegrees || pmDegrees < *out.phaseMarginDegrees) {
                out.phaseMarginDegrees = pmDegrees;
                out.gainCrossover = wc;
            }
            out.delayMargin = std::min(out.delayMargin.value_or(kNoIntegral), pm / wc);
        }
        // The first downward passage through -pi sets the gain margin; with no such passage it
        // stays infinite.
        if (!out.phaseCrossover && loop.phase[i] > -kPi && loop.phase[i + 1] <= -kPi) {
            const double base = loop.phase[i], baseArg = std::arg(loop.l[i]);
            const double w180 =
                loop.phase[i + 1] == -kPi
                    ? scan[i + 1].w
                    : Illinois([&](double w) { return base + Wrap(std::arg(l(w)) - baseArg) + kPi; }, scan[i].w,
                               scan[i + 1].w, base + kPi, loop.phase[i + 1] + kPi);
            out.phaseCrossover = w180;
            out.gainMargin = 1 / std::abs(w180 == scan[i + 1].w ? loop.l[i + 1] : l(w180));
        }
    }
    out.ms = MaxSensitivity(plant, c, loop);
    return out;
}

// The same Ms as ComputePlantMargins reports, without the search for crossings; unusable gains
// give NaN.
double PlantMs(const SampledPlant& plant, const PidGains& gains, double filter) {
    if (!GainsUsable(gains, filter)) return std::nan("");
    const Regulator c(gains, filter, plant.SamplePeriod());
    return MaxSensitivity(plant, c, ScanLoop(plant, gains, filter));
}

}  // namespace thermoreg

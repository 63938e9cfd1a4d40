#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "control/closed_loop.h"
#include "control/ms_optimum.h"
#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"

using namespace thermoreg;

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// A first-order lag with a dead time of `delay` samples behind a hold:
// y(k+1) = a y(k) + K (1 - a) u(k - delay), a = exp(-hs / tau), so that
// P(z) = K (1 - a) z^-(delay+1) / (1 - a z^-1).
struct LagPlant {
    double gain = 2, tau = 10, hs = 1;
    int delay = 3;

    double Pole() const { return std::exp(-hs / tau); }
    Complex At(double omega) const {
        const double a = Pole();
        const Complex zInv = std::polar(1.0, -omega * hs);
        return gain * (1 - a) * std::pow(zInv, delay + 1) / (1.0 - a * zInv);
    }
    SampledResponse Sampled() const {
        SampledResponse sampled;
        sampled.samplePeriod = hs;
        sampled.response = [p = *this](double omega) { return p.At(omega); };
        return sampled;
    }
};

// The regulator written out from its difference equations, as a z-transform.
Complex Regulator(const PidGains& g, double n, double hs, double omega) {
    const Complex zInv = std::polar(1.0, -omega * hs);
    Complex c = g.kc;
    if (std::isfinite(g.ti)) c += g.kc * hs / g.ti * zInv / (1.0 - zInv);
    if (g.td > 0) c += g.kc * g.td * n / (g.td + n * hs) * (1.0 - zInv) / (1.0 - g.td / (g.td + n * hs) * zInv);
    return c;
}

// max |1/(1 + L)| on a plain linear grid over (0, pi/hs].
double BruteMs(const LagPlant& p, const PidGains& g, int points = 20000) {
    double best = 0;
    for (int i = 1; i <= points; ++i) {
        const double w = kPi / p.hs * i / points;
        best = std::max(best, 1 / std::abs(1.0 + Regulator(g, 10, p.hs, w) * p.At(w)));
    }
    return best;
}

// The loop run in time, without limits, from rest with r = 1: how far y
// is from r after `samples`, or inf once it has left every bound.
double FinalError(const LagPlant& p, const PidGains& g, int samples = 4000) {
    const double a = p.Pole(), n = 10, hs = p.hs;
    std::vector<double> u(std::size_t(samples) + 1, 0.0);
    double y = 0, yPrev = 0, I = 0, D = 0;
    for (int k = 0; k < samples; ++k) {
        const double e = 1 - y;
        if (g.td > 0) D = g.td / (g.td + n * hs) * D - g.kc * g.td * n / (g.td + n * hs) * (y - yPrev);
        u[std::size_t(k)] = g.kc * e + I + D;
        if (std::isfinite(g.ti)) I += g.kc * hs / g.ti * e;
        yPrev = y;
        const double delayed = k >= p.delay ? u[std::size_t(k - p.delay)] : 0;
        y = a * y + p.gain * (1 - a) * delayed;
        if (!(std::abs(y) < 1e12)) return std::numeric_limits<double>::infinity();
    }
    return std::abs(1 - y);
}

double Ki(const PidGains& g) { return g.kc / g.ti; }

std::string Bits(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", x, (unsigned long long)std::bit_cast<std::uint64_t>(x));
    return text;
}

// The best the limit allows, found plainly: for each Kc of a scan, ki goes up
// from 0 in small steps until the brute-force Ms first exceeds M, the last
// step bisected; a second scan around the best Kc. The plant and the
// regulator's parts are tabled once per frequency of the linear grid.
class BruteLoop {
public:
    BruteLoop(const LagPlant& p, double td, int points) {
        for (int i = 1; i <= points; ++i) {
            const double w = kPi / p.hs * i / points;
            const PidGains unit{1, p.hs, td};  // Kc = 1, Kc hs / Ti = 1
            const Complex withIntegral = Regulator(unit, 10, p.hs, w);
            const Complex proportional = Regulator({1, kNoIntegral, td}, 10, p.hs, w);
            a_.push_back(proportional * p.At(w));
            b_.push_back(p.hs * (withIntegral - proportional) * p.At(w));
        }
    }
    double Ms(double kc, double ki) const {
        double best = 0;
        for (std::size_t i = 0; i < a_.size(); ++i) best = std::max(best, 1 / std::abs(1.0 + kc * a_[i] + ki * b_[i]));
        return best;
    }

private:
    std::vector<Complex> a_, b_;
};

struct Brute {
    double kc = 0, ki = 0;
};

// The feasible gains connected to zero gain, found plainly: a flood fill
// from (0, 0) over a grid of (Kc, ki) cells with Ms <= M at each; then, for
// Kc near the best cell's, ki climbed from the column's highest cell in
// small steps until Ms first exceeds M, bisected, and the best of those
// over Kc by golden section.
Brute BruteOptimum(const BruteLoop& loop, double m, double kcTop, double kiTop) {
    constexpr int kCells = 100;
    const double dk = kcTop / kCells, di = kiTop / kCells;
    std::vector<char> reached((kCells + 1) * (kCells + 1), 0);
    std::vector<std::pair<int, int>> todo = {{0, 0}};
    reached[0] = 1;
    while (!todo.empty()) {
        const auto [i, j] = todo.back();
        todo.pop_back();
        const std::pair<int, int> next[] = {{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}};
        for (const auto& [x, y] : next) {
            if (x < 0 || y < 0 || x > kCells || y > kCells || reached[std::size_t(x * (kCells + 1) + y)]) continue;
            if (loop.Ms(x * dk, y * di) > m) continue;
            reached[std::size_t(x * (kCells + 1) + y)] = 1;
            todo.push_back({x, y});
        }
    }
    std::vector<int> top(kCells + 1, -1);
    int bestColumn = 0;
    for (int i = 0; i <= kCells; ++i) {
        for (int j = 0; j <= kCells; ++j)
            if (reached[std::size_t(i * (kCells + 1) + j)]) top[std::size_t(i)] = j;
        if (top[std::size_t(i)] > top[std::size_t(bestColumn)]) bestColumn = i;
    }
    EXPECT_LT(top[std::size_t(bestColumn)], kCells) << "the plain search's ki range is too small";
    EXPECT_LT(*std::max_element(top.begin() + kCells - 1, top.end()), 0) << "its Kc range is too small";
    auto climb = [&](double kc) {
        const int column = std::clamp(int(std::lround(kc / dk)), 0, kCells);
        if (top[std::size_t(column)] < 0) return 0.0;
        double lo = top[std::size_t(column)] * di;
        while (lo > 0 && loop.Ms(kc, lo) > m) lo = std::max(0.0, lo - di / 10);
        const double step = di / 50;
        while (loop.Ms(kc, lo + step) <= m) lo += step;
        double hi = lo + step;
        for (int k = 0; k < 40; ++k) {
            const double mid = (lo + hi) / 2;
            (loop.Ms(kc, mid) <= m ? lo : hi) = mid;
        }
        return lo;
    };
    double lo = std::max(0.0, (bestColumn - 4) * dk), hi = (bestColumn + 4) * dk;
    const double phi = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - phi * (hi - lo), x2 = lo + phi * (hi - lo), f1 = climb(x1), f2 = climb(x2);
    while (hi - lo > 1e-9 * hi) {
        if (f1 < f2) {
            lo = x1, x1 = x2, f1 = f2, x2 = lo + phi * (hi - lo), f2 = climb(x2);
        } else {
            hi = x2, x2 = x1, f2 = f1, x1 = hi - phi * (hi - lo), f1 = climb(x1);
        }
    }
    return f1 > f2 ? Brute{x1, f1} : Brute{x2, f2};
}

}  // namespace

// PI and PID (Td held) against the plain search: the optimum's ki within
// 0.1 % of the best found plainly, its Ms at most M on a fine grid, and the
// loop it makes settles.
TEST(MsOptimum, MatchesBruteForce) {
    struct Case {
        ControllerType type;
        double td, limit;
        LagPlant plant;
    };
    const Case cases[] = {
        {ControllerType::PI, 0, 1.4, {2, 10, 1, 3}},
        {ControllerType::PI, 0, 2.0, {0.5, 4, 1, 1}},
        {ControllerType::PID, 2, 1.4, {2, 10, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ControllerName(c.type) << " M=" << c.limit << " K=" << c.plant.gain);
        const auto result = OptimiseUnderMs(c.plant.Sampled(), {c.type, c.td, 10, c.limit});
        ASSERT_TRUE(result.optimum);
        const PidGains g = result.optimum->gains;
        EXPECT_EQ(g.Type(), c.type);
        if (c.type == ControllerType::PID) {
            EXPECT_EQ(g.td, c.td);
        }
        // The P part's own limit bounds the scan of Kc.
        const BruteLoop loop(c.plant, c.td, 1500);
        const Brute brute = BruteOptimum(loop, c.limit, 3 * g.kc, 1.5 * Ki(g));
        EXPECT_NEAR(Ki(g), brute.ki, 1e-3 * brute.ki) << "optimum " << Bits(Ki(g)) << " plain " << Bits(brute.ki);
        const double ms = BruteMs(c.plant, g);
        EXPECT_LE(ms, c.limit * (1 + 1e-6)) << Bits(ms);
        EXPECT_NEAR(result.optimum->ms, ms, 1e-6 * ms) << Bits(result.optimum->ms) << " " << Bits(ms);
        EXPECT_LT(FinalError(c.plant, g), 1e-9);
    }
}

// A fast plant whose best PID gains under the limit would need the tracking
// time sqrt(Ti*Td) below half the sample period, where the loop's integral
// diverges: the optimum stops at the bound the loop accepts.
TEST(MsOptimum, KeepsToTheIntegralTheLoopAccepts) {
    const LagPlant fast{1, 0.05, 1, 0};
    const double td = 0.1, tiBound = 2.5;  // sqrt(2.5 * 0.1) = hs/2
    const auto result = OptimiseUnderMs(fast.Sampled(), {ControllerType::PID, td, 10, 1.4});
    ASSERT_TRUE(result.optimum);
    const PidGains g = result.optimum->gains;
    EXPECT_GT(g.ti, tiBound);
    EXPECT_NEAR(g.ti, tiBound, 1e-6 * tiBound) << "the bound does not bind here: " << Bits(g.ti);
    EXPECT_LE(BruteMs(fast, g), 1.4 * (1 + 1e-6));
    LoopSettings s;
    s.gains = g;
    s.sampleSteps = 100;
    EXPECT_NO_THROW(CheckLoopSettings(s));
}

// Where the bound holds ki (Ti = hs/2 on the heated face's P = z^-1; the
// tracking bound sqrt(Ti*Td) = hs/2 on a fast lag), the feasible gains near
// it are a sliver along the bound: the optimum follows the bound to where
// Ms reaches M, against the plain bisection of Kc along the bound with the
// brute-force Ms, and says that the bound holds it. (Held by lines of
// constant Kc alone it stopped at Ms 2.4956 for M = 2.5.) A case away from
// the bound says nothing.
TEST(MsOptimum, ReachesTheLimitAlongTheBound) {
    const struct {
        const char* name;
        LagPlant plant;
        double td, limit;
        bool onBound;
    } cases[] = {
        {"z^-1, Td 0.01 s, M 2.5", {1, 1e-9, 0.01, 0}, 0.01, 2.5, true},
        {"z^-1, Td 0.005 s, M 1.4", {1, 1e-9, 0.01, 0}, 0.005, 1.4, true},
        {"z^-1, Td 1 s, M 2", {1, 1e-9, 0.01, 0}, 1, 2, true},
        {"fast lag, Td 0.1 s, M 1.4", {1, 0.05, 1, 0}, 0.1, 1.4, true},
        {"lag with delay, Td 2 s, M 1.4", {2, 10, 1, 3}, 2, 1.4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = OptimiseUnderMs(c.plant.Sampled(), {ControllerType::PID, c.td, 10, c.limit});
        ASSERT_TRUE(result.optimum);
        const PidGains g = result.optimum->gains;
        EXPECT_EQ(result.optimum->onBound, c.onBound);
        if (!c.onBound) continue;
        const double hs = c.plant.hs, kiPerKc = std::min(2 / hs, 4 * c.td / (hs * hs)) * (1 - 1e-9);
        EXPECT_NEAR(Ki(g) / g.kc, kiPerKc, 1e-12 * kiPerKc);
        // The largest Kc along the bound whose plain Ms meets M.
        auto ms = [&](double kc) { return BruteMs(c.plant, {kc, 1 / kiPerKc, c.td}); };
        double lo = g.kc / 2, hi = g.kc * 2;
        ASSERT_LE(ms(lo), c.limit);
        ASSERT_GT(ms(hi), c.limit);
        for (int i = 0; i < 50; ++i) (ms((lo + hi) / 2) <= c.limit ? lo : hi) = (lo + hi) / 2;
        EXPECT_NEAR(g.kc, lo, 1e-5 * lo) << "optimum " << Bits(g.kc) << " plain " << Bits(lo);
        EXPECT_NEAR(result.optimum->ms, c.limit, 1e-6 * c.limit) << Bits(result.optimum->ms);
        EXPECT_LE(result.optimum->ms, c.limit * (1 + 1e-7));
    }
}

// Where AMIGO gives no Td (a fitted delay of 0), PID's Td is chosen on the
// plant: the one whose optimum has the largest ki, against a plain scan of
// 20 points a decade over the same range. The plants: a first-order step
// response (tau 0.5 s) sampled at 0.1 s, and one with a dead time of 0.3 s.
TEST(MsOptimum, DerivativeTimeChosenOnThePlant) {
    const struct {
        const char* name;
        double tau, dead;
        int sampleSteps;
    } cases[] = {
        {"lag 0.5 s, hs 0.1 s", 0.5, 0, 10},
        {"lag 0.5 s, dead 0.3 s, hs 0.05 s", 0.5, 0.3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> sensor;
        for (int j = 1; j <= 2000; ++j) {
            const double t = j * 0.01 - c.dead;
            sensor.push_back(t > 0 ? 1 - std::exp(-t / c.tau) : 0.0);
        }
        const PlantResponse response(1, sensor);
        const SampledPlant plant(response, c.sampleSteps);
        const auto td = PlantDerivativeTime(plant, 10, 1.4);
        ASSERT_TRUE(td);
        auto ki = [&](double t) {
            const auto r = OptimiseUnderMs(ResponseOf(plant), {ControllerType::PID, t, 10, 1.4});
            return r.optimum ? Ki(r.optimum->gains) : 0.0;
        };
        // The plant's mean time, as the search takes it.
        double total = 0, first = 0;
        for (std::size_t i = 0; i < plant.Pulse().size(); ++i)
            total += std::abs(plant.Pulse()[i]), first += double(i + 1) * std::abs(plant.Pulse()[i]);
        const double mean = plant.SamplePeriod() * first / total;
        double plainTd = 0, plainKi = 0;
        for (int k = 0; k <= 100; ++k) {
            const double t = mean * 1e-4 * std::pow(10.0, k / 20.0);
            if (const double v = ki(t); v > plainKi) plainKi = v, plainTd = t;
        }
        EXPECT_GE(ki(*td), plainKi * (1 - 1e-3)) << "chosen " << Bits(*td) << " plain " << Bits(plainTd);
        // The rule takes it where the model gives AMIGO nothing, and says so.
        const auto outcome = TuneUnderMs(&plant, "", FopdtModel{1, 0, c.tau}, ControllerType::PID, std::nullopt, 10, 1.4);
        ASSERT_TRUE(outcome.gains) << outcome.reason;
        EXPECT_EQ(outcome.gains->td, *td);
        EXPECT_TRUE(outcome.tdOnPlant);
        EXPECT_EQ(outcome.note.rfind("Td = ", 0), 0u) << outcome.note;
        // A stop asked for ends the search with no gains.
        const std::atomic<bool> stop{true};
        EXPECT_FALSE(PlantDerivativeTime(plant, 10, 1.4, &stop));
        const auto stopped =
            TuneUnderMs(&plant, "", FopdtModel{1, 0, c.tau}, ControllerType::PID, std::nullopt, 10, 1.4, &stop);
        EXPECT_FALSE(stopped.gains);
        EXPECT_EQ(stopped.reason, "прервано");
    }
}

// P: the largest Kc, against the plain search along Kc from 0.
TEST(MsOptimum, ProportionalMatchesBruteForce) {
    const LagPlant plant{2, 10, 1, 3};
    for (double limit : {1.1, 1.4, 2.5}) {
        SCOPED_TRACE(limit);
        const auto result = OptimiseUnderMs(plant.Sampled(), {ControllerType::P, 0, 10, limit});
        ASSERT_TRUE(result.optimum);
        const PidGains g = result.optimum->gains;
        EXPECT_EQ(g.Type(), ControllerType::P);
        auto ok = [&](double kc) { return BruteMs(plant, {kc, kNoIntegral, 0}, 4000) <= limit; };
        double lo = 0, step = 0.01;
        while (ok(lo + step)) lo += step;
        double hi = lo + step;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (ok(mid) ? lo : hi) = mid;
        }
        EXPECT_NEAR(g.kc, lo, 1e-4 * lo) << Bits(g.kc) << " " << Bits(lo);
        EXPECT_LE(BruteMs(plant, g), limit * (1 + 1e-6));
    }
}

// Gains far beyond the stable range: |S| is small at every frequency, since
// |L| > 1 everywhere, yet the loop diverges. The optimum lies below them, in
// the part connected to zero gain, and its loop settles.
TEST(MsOptimum, IgnoresUnstableGainsWithSmallSensitivity) {
    const LagPlant plant{2, 10, 1, 3};
    struct Case {
        ControllerType type;
        PidGains unstable;
    };
    const Case cases[] = {
        {ControllerType::P, {60, kNoIntegral, 0}},
        {ControllerType::PI, {60, 60 / 3.0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ControllerName(c.type));
        const double small = BruteMs(plant, c.unstable);
        ASSERT_LT(small, 1.1) << "the fixture's gains must look robust on the grid";
        ASSERT_EQ(FinalError(plant, c.unstable), std::numeric_limits<double>::infinity())
            << "the fixture's gains must make the loop diverge";
        const auto result = OptimiseUnderMs(plant.Sampled(), {c.type, 0, 10, 1.4});
        ASSERT_TRUE(result.optimum);
        const PidGains g = result.optimum->gains;
        EXPECT_LT(g.kc, c.unstable.kc / 10);
        EXPECT_LT(FinalError(plant, g), c.type == ControllerType::P ? 1.0 : 1e-9);
        EXPECT_LE(BruteMs(plant, g), 1.4 * (1 + 1e-6));
    }
}

TEST(MsOptimum, RefusesBadSettings) {
    const LagPlant plant;
    struct Case {
        MsOptimumSettings settings;
        double hs;
    };
    const Case cases[] = {
        {{ControllerType::PI, 0, 10, 1.09}, 1},
        {{ControllerType::PI, 0, 10, 2.51}, 1},
        {{ControllerType::PI, 0, 10, std::nan("")}, 1},
        {{ControllerType::PID, 0, 10, 1.4}, 1},
        {{ControllerType::PID, 2, 0, 1.4}, 1},
        {{ControllerType::PI, 0, 10, 1.4}, 0},
    };
    for (const Case& c : cases) {
        SampledResponse p = plant.Sampled();
        p.samplePeriod = c.hs;
        const auto result = OptimiseUnderMs(p, c.settings);
        EXPECT_FALSE(result.optimum);
        EXPECT_EQ(result.failure, MsOptimumFailure::BadSettings);
    }
    EXPECT_TRUE(MsLimitInRange(1.1));
    EXPECT_TRUE(MsLimitInRange(2.5));
    EXPECT_FALSE(MsLimitInRange(std::nextafter(1.1, 0)));
}

// The default plant (input 200, sensor 5 5 5) at the figures computed
// outside with the same definitions, M = 1.4; the optimum's Ms held against
// the plant's own margins.
TEST(MsOptimum, DefaultPlantOrientation) {
    const auto outcome = ComputePlantResponse(200, SensorPosition{});
    ASSERT_TRUE(outcome.response) << outcome.reason;
    struct Case {
        int sampleSteps;
        ControllerType type;
        double td, kc, ti;
    };
    const Case cases[] = {
        {1, ControllerType::PI, 0, 3.429, 22.17},
        {20, ControllerType::PI, 0, 3.385, 22.34},
        {20, ControllerType::PID, 2.892, 7.17, 18.79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "m=" << c.sampleSteps << " " << ControllerName(c.type));
        const SampledPlant plant(*outcome.response, c.sampleSteps);
        const auto result = OptimiseUnderMs(ResponseOf(plant), {c.type, c.td, 10, 1.4});
        ASSERT_TRUE(result.optimum);
        const PidGains g = result.optimum->gains;
        // ki is what is optimal; near its flat top Kc and Ti move more.
        EXPECT_NEAR(Ki(g), c.kc / c.ti, 1e-3 * c.kc / c.ti) << Bits(Ki(g));
        EXPECT_NEAR(g.kc, c.kc, 5e-3 * c.kc) << Bits(g.kc);
        EXPECT_NEAR(g.ti, c.ti, 5e-3 * c.ti) << Bits(g.ti);
        const double ms = PlantMs(plant, g);
        EXPECT_LE(ms, 1.4 * (1 + 1e-6)) << Bits(ms);
        EXPECT_NEAR(result.optimum->ms, ms, 1e-7) << Bits(result.optimum->ms) << " " << Bits(ms);
    }
}

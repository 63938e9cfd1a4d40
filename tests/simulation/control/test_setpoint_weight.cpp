#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/ms_rule.h"
#include "control/setpoint_weight.h"

using namespace thermoreg;

namespace {

// A PI loop on y(k+1) = a y(k) + K (1 - a) u(k - 2), u = min(max(Kc (b r - y) + I, umin), umax),
// I += Kc hs / Ti (r - y), in plain double.
struct SmallLoop {
    double kc, ti, r = 1, umin = -1e9, umax = 1e9;

    WeightedRun Run(double b) const {
        const double a = 0.9, gain = 2, hs = 1;
        std::vector<double> y, u;
        bool limited = false;
        double yk = 0, I = 0;
        for (int k = 0; k < 300; ++k) {
            const double v = kc * (b * r - yk) + I;
            u.push_back(std::clamp(v, umin, umax));
            limited = limited || u.back() != v;
            I += kc * hs / ti * (r - yk);
            yk = a * yk + gain * (1 - a) * (k >= 2 ? u[std::size_t(k - 2)] : 0);
            y.push_back(yk);
        }
        return {y, limited};
    }
    // The weight found plainly: every hundredth from 1 down, a run each.
    double Plain() const {
        for (int k = 100; k >= 0; --k) {
            const auto o = SetpointOvershoot(Run(k / 100.0).y, r);
            if (o && *o <= 2) return k / 100.0;
        }
        return 0;
    }
};

}  // namespace

TEST(SetpointWeight, LargestWeightWithinTwoPercent) {
    struct Case {
        const char* name;
        SmallLoop loop;
        int maxRuns;
    };
    const Case cases[] = {
        {"linear", {1.2, 8}, 3},
        {"negative setpoint", {1.2, 8, -3}, 3},
        {"held at the limits", {1.2, 8, 1, -0.6, 0.65}, 10},
        {"already within at b = 1", {0.2, 20}, 1},
        {"none within", {1.6, 2.5}, 3},
        {"dip", {2.1, 7}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const auto found = FindSetpointWeight(
            [&](double b) {
                ++calls;
                return std::optional(c.loop.Run(b));
            },
            c.loop.r);
        ASSERT_TRUE(found);
        const double plain = c.loop.Plain();
        EXPECT_EQ(found->weight, plain);
        EXPECT_EQ(found->runs, calls);
        EXPECT_LE(calls, c.maxRuns);
        EXPECT_EQ(found->overshootPercent, SetpointOvershoot(c.loop.Run(plain).y, c.loop.r));
    }
}

// The fixture's cases are what their names say.
TEST(SetpointWeight, FixtureCases) {
    const SmallLoop linear{1.2, 8}, none{1.6, 2.5}, limited{1.2, 8, 1, -0.6, 0.65};
    EXPECT_GT(*SetpointOvershoot(linear.Run(1).y, 1), 2);
    EXPECT_GT(linear.Plain(), 0);
    EXPECT_FALSE(linear.Run(0).limited || linear.Run(1).limited);
    EXPECT_GT(*SetpointOvershoot(none.Run(0).y, 1), 2);
    // At the limits the line through b = 0 and b = 1 mispredicts.
    const auto y0 = limited.Run(0).y, y1 = limited.Run(1).y, yb = limited.Run(limited.Plain()).y;
    double worst = 0;
    for (std::size_t i = 0; i < yb.size(); ++i)
        worst = std::max(worst, std::abs(yb[i] - (y0[i] + limited.Plain() * (y1[i] - y0[i]))));
    EXPECT_GT(worst, 1e-3);
}

TEST(SetpointWeight, ZeroSetpointAndStoppedRun) {
    const SmallLoop loop{1.2, 8, 0};
    const auto zero = FindSetpointWeight([&](double b) { return std::optional(loop.Run(b)); }, 0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->weight, 1);
    EXPECT_FALSE(zero->overshootPercent);
    int calls = 0;
    const auto stopped = FindSetpointWeight(
        [&](double b) -> std::optional<WeightedRun> {
            if (++calls == 2) return std::nullopt;
            return SmallLoop{1.2, 8}.Run(b);
        },
        1);
    EXPECT_FALSE(stopped);
}

// On the grid: the weight found holds and the next hundredth does not, each
// by a run of its own; with wide limits the loop stays linear and three runs
// do; with u held at its upper limit at the start b is bisected on runs.
TEST(SetpointWeight, GridLoop) {
    struct Case {
        double umin, umax;
        int minRuns, maxRuns;
    };
    for (const Case& c : {Case{-1e6, 1e6, 3, 3}, Case{0, 500, 4, 10}}) {
        SCOPED_TRACE(c.umax);
        LoopSettings s;
        s.gains = {6.82, 47.97, 0};
        s.seconds = 200;
        s.umin = c.umin;
        s.umax = c.umax;
        s.disturbance = -30;  // not part of the setpoint's response
        ClosedLoopRun run;
        const auto found = LoopSetpointWeight(s, run);
        ASSERT_TRUE(found);
        EXPECT_GE(found->runs, c.minRuns);
        EXPECT_LE(found->runs, c.maxRuns);
        ASSERT_GT(found->weight, 0);
        ASSERT_LT(found->weight, 1);
        s.disturbance = 0;
        auto overshoot = [&](double b) {
            s.setpointWeight = b;
            const LoopRecord rec = run.Run(s, std::nullopt);
            const auto y = rec.Y(rec.Steps());
            return *SetpointOvershoot({y.begin(), y.end()}, s.setpoint);
        };
        EXPECT_LE(overshoot(found->weight), 2);
        EXPECT_EQ(*found->overshootPercent, overshoot(found->weight));
        EXPECT_GT(overshoot(found->weight + 0.01), 2);
    }
}

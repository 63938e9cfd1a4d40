#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control/closed_loop.h"
#include "control/loop_csv.h"
#include "control/loop_figures.h"
#include "numeric_print.h"
#include "reference_model.h"
#include "control/tuning_rules.h"

using namespace thermoreg;

namespace {

struct Columns {
    std::vector<double> times, y, u, face, yModel;
};

// The loop as its definition reads, line by line: one regulator state for the
// grid and one for the fitted model, the grid stepped by the plain
// transliteration of the model (none of the kernel's shortcuts), the model's
// faces all kept.
Columns Transliterate(const LoopSettings& s, const std::optional<FopdtModel>& model) {
    const double Kc = s.gains.kc, Ti = s.gains.ti, Td = s.gains.td, N = s.filter;
    const double r = s.setpoint, b = s.setpointWeight, umin = s.umin, umax = s.umax, d = s.disturbance;
    const int m = s.sampleSteps, steps = s.seconds * 100;
    const double hs = m / 100.0;
    const double td = s.disturbanceTime ? *s.disturbanceTime : s.seconds / 2.0;
    const double Tt = Td > 0 ? std::sqrt(Ti * Td) : Ti;

    struct Regulator {
        double I = 0, D = 0, y_prev = 0, u = 0;
    };
    auto sample = [&](Regulator& c, double y) {
        double e = r - y;
        double P = Kc * (b * r - y);
        c.D = Td > 0 ? (Td / (Td + N * hs)) * c.D - (Kc * Td * N / (Td + N * hs)) * (y - c.y_prev) : 0;
        double v = P + c.I + c.D;
        c.u = std::min(std::max(v, umin), umax);
        c.I = std::isfinite(Ti) ? c.I + (Kc * hs / Ti) * e + (hs / Tt) * (c.u - v) : 0;
        c.y_prev = y;
    };

    Columns out;
    auto grid = std::make_unique<reference::Model>();
    grid->Reset();
    Regulator onGrid, onModel;
    double y = 0;
    std::vector<double> modelFace(steps + 1, 0.0), yModel(steps + 1, 0.0);
    for (int n = 1; n <= steps; ++n) {
        const int k = n - 1;
        const double t = StepTime(k);
        if (k % m == 0) {
            sample(onGrid, y);
            if (model) sample(onModel, yModel[k]);
        }
        const double face = onGrid.u + (t >= td ? d : 0);
        grid->TimeStep(face);
        y = grid->T[s.sensor.x - 1][s.sensor.r - 1][s.sensor.f - 1];
        out.times.push_back(StepTime(n));
        out.y.push_back(y);
        out.u.push_back(onGrid.u);
        out.face.push_back(face);
        if (model) {
            const double K = model->gain, a = std::exp(-0.01 / model->timeConstant);
            const long q = std::lround(model->delay / 0.01);
            modelFace[n] = onModel.u + (t >= td ? d : 0);
            yModel[n] = a * yModel[n - 1] + K * (1 - a) * (n - q >= 1 ? modelFace[n - q] : 0);
            out.yModel.push_back(yModel[n]);
        }
    }
    return out;
}

std::vector<double> Vec(std::span<const double> s) { return {s.begin(), s.end()}; }

std::string FirstDifference(const char* name, const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return std::string(name) + ": " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " values";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i], b[i]))
            return std::string(name) + " of step " + std::to_string(i + 1) + ": " + Bits(a[i]) + " vs " + Bits(b[i]);
    return "";
}

struct LoopCase {
    const char* name;
    LoopSettings settings;
    std::optional<FopdtModel> model;
};

LoopSettings Settings(PidGains g, int seconds, SensorPosition sensor) {
    LoopSettings s;
    s.gains = g;
    s.seconds = seconds;
    s.sensor = sensor;
    return s;
}

std::vector<LoopCase> LoopCases() {
    std::vector<LoopCase> cases;
    {   // Filtered PID sampled every 3 steps, the output clipped at 300, a
        // cooling load from 15 s on, a sensor near the face.
        LoopSettings s = Settings({16.38, 12, 3}, 40, {2, 5, 5});
        s.filter = 5, s.setpoint = 80, s.umax = 300, s.sampleSteps = 3, s.disturbance = -40, s.disturbanceTime = 15;
        cases.push_back({"pid_clipped_with_load", s, FopdtModel{0.6, 6, 49}});
    }
    {   // PID with a setpoint weight: P = Kc (b r - y), the integral on e.
        LoopSettings s = Settings({9.5, 25, 2.5}, 40, {5, 5, 5});
        s.setpointWeight = 0.4, s.sampleSteps = 20;
        cases.push_back({"pid_setpoint_weight", s, FopdtModel{0.598, 5.996, 48.96}});
    }
    {   // PI every step, default limits, the load at half the run time.
        LoopSettings s = Settings({6.82, 47.97, 0}, 60, {5, 5, 5});
        s.disturbance = 30;
        cases.push_back({"pi_default_load_time", s, FopdtModel{0.598, 5.996, 48.96}});
    }
    {   // P every 7 steps with a negative lower limit; a model without delay
        // (q = 0) and without lag (a = 0).
        LoopSettings s = Settings({60, kNoIntegral, 0}, 30, {3, 7, 2});
        s.setpoint = 50, s.umin = -100, s.umax = 500, s.sampleSteps = 7;
        cases.push_back({"p_negative_limit", s, FopdtModel{0.9, 0.004, 0}});
    }
    {   // A sensor the heat never reaches, the regulator saturated; one sample
        // in the run; a model whose delay outlasts the run.
        LoopSettings s = Settings({2, 30, 0}, 5, {11, 5, 5});
        s.sampleSteps = kMaxSampleSteps;
        cases.push_back({"pi_unreached_sensor", s, FopdtModel{0.5, 500, 40}});
    }
    {   // No model: no predicted loop.
        LoopSettings s = Settings({3, 20, 1}, 10, {4, 6, 5});
        s.setpoint = -30, s.umin = -1000;
        cases.push_back({"pid_no_model", s, std::nullopt});
    }
    return cases;
}

}  // namespace

TEST(ClosedLoop, EveryRecordedValueAsTheDefinitionReads) {
    for (const auto& c : LoopCases()) {
        SCOPED_TRACE(c.name);
        ClosedLoopRun run;
        const LoopRecord rec = run.Run(c.settings, c.model);
        const Columns plain = Transliterate(c.settings, c.model);
        const int n = rec.Steps();
        EXPECT_TRUE(rec.Completed());
        EXPECT_EQ(n, c.settings.seconds * 100);
        EXPECT_EQ(rec.Model().has_value(), c.model.has_value());
        EXPECT_EQ(rec.Record()->FindColumn("y_model").has_value(), c.model.has_value());
        EXPECT_EQ(rec.Record()->FindColumn("face"), 1u);
        for (auto [name, got, want] :
             {std::tuple{"t", Vec(rec.Times(n)), &plain.times}, {"y", Vec(rec.Y(n)), &plain.y},
              {"u", Vec(rec.U(n)), &plain.u}, {"face", Vec(rec.Face(n)), &plain.face},
              {"y_model", Vec(rec.YModel(n)), &plain.yModel}})
            EXPECT_EQ(FirstDifference(name, got, *want), "");
    }
}

// The runs above must exercise what they claim to: clipping, the load, a
// regulator that actually moves.
TEST(ClosedLoop, CasesReachWhatTheyExercise) {
    const auto cases = LoopCases();
    ClosedLoopRun run;
    const LoopRecord pid = run.Run(cases[0].settings, cases[0].model);
    const auto u = pid.U(pid.Steps()), face = pid.Face(pid.Steps());
    EXPECT_EQ(*std::max_element(u.begin(), u.end()), 300);
    EXPECT_EQ(face.back(), u.back() - 40);
    EXPECT_EQ(face[1499], u[1499]);  // t = 14.99 s, before the load
    const LoopRecord p = run.Run(cases[3].settings, cases[3].model);
    const auto pu = p.U(p.Steps());
    EXPECT_EQ(*std::min_element(pu.begin(), pu.end()), -100);
}

// With both limits at 200 the regulator has no say: the loop is the open-loop
// run, against the plain transliteration of the grid.
TEST(ClosedLoop, PinnedOutputIsTheOpenLoopRun) {
    LoopSettings s = Settings({5, 10, 1}, 10, {5, 5, 5});
    s.umin = s.umax = 200;
    ClosedLoopRun run;
    const LoopRecord rec = run.Run(s, std::nullopt);
    auto ref = std::make_unique<reference::Model>();
    for (int n = 1; n <= 1000; ++n) {
        ref->TimeStep(200);
        ASSERT_TRUE(SameBits(rec.Y(rec.Steps())[n - 1], ref->T[4][4][4])) << "step " << n;
    }
}

// SIMC PI, fitted on the default open-loop run, brings the default sensor to
// 100 and keeps it there within the default 500 s; so does the predicted loop.
TEST(ClosedLoop, SimcPiSettlesOnTheDefaultPlant) {
    auto grid = std::make_unique<ThermalModel>();
    std::vector<double> times, values;
    for (int n = 1; n <= 50000; ++n) {
        grid->TimeStep(200);
        times.push_back(StepTime(n));
        values.push_back(grid->Cell(4, 4, 4));
    }
    const auto model = FitFopdt(times, values, 200);
    ASSERT_TRUE(model);
    const auto gains = Tune(TuningRule::Simc, ControllerType::PI, *model);
    ASSERT_TRUE(gains);
    LoopSettings s;
    s.gains = *gains;
    ClosedLoopRun run;
    const LoopRecord rec = run.Run(s, model);
    ASSERT_TRUE(rec.Completed());
    const LoopFigures f = ComputeLoopFigures(rec);
    ASSERT_TRUE(f.settlingTime);
    EXPECT_LT(*f.settlingTime, 250);
    EXPECT_LT(std::abs(*f.steadyError), 0.01);
    EXPECT_LT(*f.overshootPercent, 20);
    EXPECT_LT(std::abs(rec.YModel(rec.Steps()).back() - 100), 0.01);
}

TEST(ClosedLoop, ObserverAndStop) {
    struct Observer : LoopObserver {
        ClosedLoopRun* stopping = nullptr;
        std::vector<int> seen;
        void LoopProgress(const LoopRecord& rec) override {
            seen.push_back(rec.Steps());
            if (stopping) stopping->RequestStop();
        }
    };
    const LoopSettings s = Settings({2, 30, 0}, 12, {5, 5, 5});
    {
        Observer o;
        ClosedLoopRun run;
        const auto rec = run.Run(s, FopdtModel{0.6, 6, 49}, &o);
        EXPECT_EQ(o.seen, (std::vector<int>{500, 1000, 1200}));
        EXPECT_TRUE(rec.Completed());
    }
    {
        Observer o;
        ClosedLoopRun run;
        o.stopping = &run;
        const auto rec = run.Run(s, FopdtModel{0.6, 6, 49}, &o);
        EXPECT_EQ(o.seen, (std::vector<int>{500}));
        EXPECT_FALSE(rec.Completed());
        EXPECT_TRUE(rec.Finished());
        EXPECT_EQ(rec.Steps(), 500);
        EXPECT_EQ(rec.YModel(1000).size(), 500u);
        // Each request stops one run; the record runs only once.
        EXPECT_THROW(run.Run(rec), std::invalid_argument);
        EXPECT_TRUE(run.Run(s, std::nullopt).Completed());
    }
    {
        ClosedLoopRun run;
        run.RequestStop();
        const LoopRecord rec(s, std::nullopt);
        EXPECT_FALSE(run.Run(rec));
        EXPECT_EQ(rec.Steps(), 0);
        EXPECT_TRUE(rec.YModel(10).empty());
        EXPECT_FALSE(rec.Completed());
    }
}

TEST(ClosedLoop, RefusesSettingsOutsideTheirRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = kNoIntegral;
    struct Case {
        const char* named;  // a part of the message
        void (*change)(LoopSettings&);
    } cases[] = {
        {"Kc", [](LoopSettings& s) { s.gains.kc = 0; }},
        {"Kc", [](LoopSettings& s) { s.gains.kc = -1; }},
        {"Kc", [](LoopSettings& s) { s.gains.kc = kNoIntegral; }},
        {"Ti", [](LoopSettings& s) { s.gains.ti = 0; }},
        {"Ti", [](LoopSettings& s) { s.gains.ti = -3; }},
        {"Ti", [](LoopSettings& s) { s.gains.ti = std::numeric_limits<double>::quiet_NaN(); }},
        {"Td", [](LoopSettings& s) { s.gains.td = -0.5; }},
        {"Td", [](LoopSettings& s) { s.gains.td = kNoIntegral; }},
        {"Td", [](LoopSettings& s) { s.gains.ti = kNoIntegral, s.gains.td = 1; }},
        {"N", [](LoopSettings& s) { s.filter = 0; }},
        {"N", [](LoopSettings& s) { s.filter = -kNoIntegral; }},
        {"Уставка", [](LoopSettings& s) { s.setpoint = kNoIntegral; }},
        {"Вес уставки", [](LoopSettings& s) { s.setpointWeight = -0.01; }},
        {"Вес уставки", [](LoopSettings& s) { s.setpointWeight = 1.0000001; }},
        {"Вес уставки", [](LoopSettings& s) { s.setpointWeight = std::numeric_limits<double>::quiet_NaN(); }},
        {"Пределы", [](LoopSettings& s) { s.umax = kNoIntegral; }},
        {"Нижний предел", [](LoopSettings& s) { s.umin = 10, s.umax = 5; }},
        {"Период", [](LoopSettings& s) { s.sampleSteps = 0; }},
        {"Период", [](LoopSettings& s) { s.sampleSteps = kMaxSampleSteps + 1; }},
        {"Возмущение", [](LoopSettings& s) { s.disturbance = std::numeric_limits<double>::quiet_NaN(); }},
        {"Время возмущения", [](LoopSettings& s) { s.disturbanceTime = -kNoIntegral; }},
        {"Координата X", [](LoopSettings& s) { s.sensor.x = 12; }},
        {"Координата R", [](LoopSettings& s) { s.sensor.r = 0; }},
        {"Координата F", [](LoopSettings& s) { s.sensor.f = 11; }},
        {"Время расчета", [](LoopSettings& s) { s.seconds = 0; }},
        // Bounds that keep the arithmetic finite.
        {"Kc", [](LoopSettings& s) { s.gains.kc = 1.0000000000000002e12; }},
        {"Ti", [](LoopSettings& s) { s.gains.ti = 2e12; }},
        {"Td", [](LoopSettings& s) { s.gains.td = 2e12; }},
        {"N", [](LoopSettings& s) { s.filter = 1e-310; }},
        {"N", [](LoopSettings& s) { s.filter = 9.99e-4; }},
        {"N", [](LoopSettings& s) { s.filter = 1.0000001e6; }},
        {"Уставка", [](LoopSettings& s) { s.setpoint = -1.0000000000000002e12; }},
        {"Пределы", [](LoopSettings& s) { s.umin = -1e308; }},
        {"Пределы", [](LoopSettings& s) { s.umax = 1e13; }},
        {"Возмущение", [](LoopSettings& s) { s.disturbance = 1e308; }},
        // The sampled integral running away: hs/Ti or hs/Tt >= 2.
        {"Ti (0.005 с)", [](LoopSettings& s) { s.gains.ti = 0.005, s.gains.td = 0; }},
        {"Ti (0.05 с)", [](LoopSettings& s) { s.gains.ti = 0.05, s.gains.td = 0, s.sampleSteps = 10; }},
        {"Ti (1e-320 с)", [](LoopSettings& s) { s.gains.ti = 1e-320; }},
        {"Tt = √(Ti·Td) (0.005 с)", [](LoopSettings& s) { s.gains.ti = 0.025, s.gains.td = 0.001; }},
    };
    (void)nan, (void)inf;
    for (const auto& c : cases) {
        LoopSettings s = Settings({2, 30, 1}, 10, {5, 5, 5});
        c.change(s);
        try {
            LoopRecord rec(s, std::nullopt);
            ADD_FAILURE() << "accepted: " << c.named;
        } catch (const ERangeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    // The edges that are allowed.
    LoopSettings s = Settings({1e-300, kNoIntegral, 0}, 1, {1, 1, 1});
    s.umin = s.umax = -5;
    s.sampleSteps = kMaxSampleSteps;
    EXPECT_NO_THROW(CheckLoopSettings(s));
    s.setpointWeight = 0;
    EXPECT_NO_THROW(CheckLoopSettings(s));
    s = Settings({kMaxLoopGain, kMaxLoopGain, kMaxLoopGain}, 1, {1, 1, 1});
    s.filter = kMinDerivativeFilter, s.setpoint = -kMaxLoopTemperature, s.umin = -kMaxLoopTemperature;
    s.umax = s.disturbance = kMaxLoopTemperature;
    EXPECT_NO_THROW(CheckLoopSettings(s));
    s.filter = kMaxDerivativeFilter;
    EXPECT_NO_THROW(CheckLoopSettings(s));
    // Just above half the sample period: hs/Ti and hs/Tt below 2.
    s = Settings({1, std::nextafter(0.005, 1.0), 0}, 1, {1, 1, 1});
    EXPECT_NO_THROW(CheckLoopSettings(s));
    s.gains = {1, 0.025, std::nextafter(0.001, 1.0)};
    EXPECT_NO_THROW(CheckLoopSettings(s));
    // The refusal tells its setting, for a caller to name its own field.
    s.gains.td = 0.001;
    try {
        CheckLoopSettings(s);
        ADD_FAILURE() << "Tt = hs/2 accepted";
    } catch (const LoopSettingError& e) {
        EXPECT_EQ(e.Setting(), LoopSetting::Td);
    }
}

TEST(ClosedLoop, SamplePeriodInSteps) {
    const struct {
        double seconds;
        std::optional<int> steps;
    } cases[] = {{0.01, 1}, {0.05, 5}, {0.3, 30}, {1, 100}, {10, 1000}, {0.1 + 0.2, std::nullopt},
                 {0.055, std::nullopt}, {0.005, std::nullopt}, {0, std::nullopt}, {-0.01, std::nullopt},
                 {10.01, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                 {kNoIntegral, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(SampleStepsOf(c.seconds), c.steps) << c.seconds;
}

// Figures of a hand-made record, r = 10: e = 10, 5, -1, -0.1, 0.1.
TEST(LoopFigures, ByHand) {
    const std::vector<double> t{0.01, 0.02, 0.03, 0.04, 0.05}, y{0, 5, 11, 10.1, 9.9}, u{100, 50, 0, 20, 20};
    const LoopFigures f = ComputeLoopFigures(t, y, u, 10, 0, 100);
    EXPECT_NEAR(*f.iae, 16.2 * 0.01, 1e-15);
    EXPECT_NEAR(*f.ise, 126.02 * 0.01, 1e-14);
    EXPECT_NEAR(*f.itae, 0.239 * 0.01, 1e-16);
    EXPECT_NEAR(*f.overshootPercent, 10, 1e-12);
    // t(0.1) = 0.01 + 0.1/0.5 * 0.01, t(0.9) = 0.02 + 0.4/0.6 * 0.01.
    EXPECT_NEAR(*f.riseTime, 0.02 + 0.01 * 2 / 3 - 0.012, 1e-15);
    EXPECT_EQ(*f.settlingTime, 0.04);  // last outside the +-0.2 band: 11 at 0.03
    EXPECT_EQ(*f.peakU, 100);
    EXPECT_NEAR(*f.timeAtLimit, 0.02, 1e-16);  // u = 100 and u = 0
    EXPECT_NEAR(*f.steadyError, 0.1, 1e-14);

    // The mirror image with r = -10 gives the same shape figures.
    std::vector<double> ny;
    for (double v : y) ny.push_back(-v);
    const LoopFigures g = ComputeLoopFigures(t, ny, u, -10, 0, 100);
    EXPECT_NEAR(*g.overshootPercent, 10, 1e-12);
    EXPECT_NEAR(*g.riseTime, *f.riseTime, 1e-15);
    EXPECT_EQ(*g.settlingTime, 0.04);
    EXPECT_NEAR(*g.steadyError, -0.1, 1e-14);
}

TEST(LoopFigures, UndefinedValues) {
    const std::vector<double> t{0.01, 0.02, 0.03}, u{1, 2, 3};
    {   // r = 0: no percentages or times; the sums are still defined.
        const LoopFigures f = ComputeLoopFigures(t, std::vector<double>{1, -1, 0}, u, 0, 0, 10);
        EXPECT_FALSE(f.overshootPercent || f.riseTime || f.settlingTime);
        EXPECT_NEAR(*f.iae, 0.02, 1e-16);
        EXPECT_EQ(*f.steadyError, 0);
        EXPECT_EQ(*f.timeAtLimit, 0);
    }
    {   // Never at 90 %, and still outside the band at the end.
        const LoopFigures f = ComputeLoopFigures(t, std::vector<double>{1, 5, 8}, u, 10, 0, 10);
        EXPECT_FALSE(f.riseTime);
        EXPECT_FALSE(f.settlingTime);
        EXPECT_EQ(*f.overshootPercent, 0);
    }
    {
        const LoopFigures f = ComputeLoopFigures({}, {}, {}, 10, 0, 10);
        EXPECT_FALSE(f.iae || f.ise || f.itae || f.overshootPercent || f.riseTime || f.settlingTime || f.peakU ||
                     f.timeAtLimit || f.steadyError);
    }
}

TEST(LoopCsv, RowsOfTheRecord) {
    LoopSettings s = Settings({2, 30, 0}, 1, {2, 5, 5});
    s.setpoint = 12.5;
    ClosedLoopRun run;
    for (const bool withModel : {true, false}) {
        SCOPED_TRACE(withModel);
        const LoopRecord rec = run.Run(s, withModel ? std::optional(FopdtModel{0.6, 0.5, 10}) : std::nullopt);
        const std::string text = LoopCsvText(rec);
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_EQ(lines.size(), 101u);
        EXPECT_EQ(lines[0], "t,r,y,u,face,y_model");
        const int n = rec.Steps();
        for (int i : {0, 57, 99}) {
            // Shortest round trip: each field reads back to the record's value.
            std::vector<double> fields;
            std::size_t start = 0;
            const std::string& line = lines[std::size_t(i) + 1];
            for (int c = 0; c < 6; ++c) {
                const std::size_t comma = line.find(',', start);
                const std::string field = line.substr(start, comma == std::string::npos ? comma : comma - start);
                if (c == 5 && !withModel) {
                    EXPECT_EQ(field, "");
                } else {
                    fields.push_back(std::stod(field));
                }
                start = comma + 1;
            }
            std::vector<double> want{rec.Times(n)[i], 12.5, rec.Y(n)[i], rec.U(n)[i], rec.Face(n)[i]};
            if (withModel) want.push_back(rec.YModel(n)[i]);
            EXPECT_EQ(fields, want) << line;
        }
    }
}

// Held at a limit, the sampled integral goes I <- (1 - hs/Tt) I + ...: at
// the smallest Tt accepted (hs/Tt just below 2) it still stays finite, its
// swings dying away, and the run is the same bits as the definition.
TEST(ClosedLoop, IntegralAtTheStabilityEdgeStaysFinite) {
    LoopSettings s = Settings({50, std::nextafter(0.005, 1.0), 0}, 2, {2, 5, 5});
    s.umax = 150;
    const LoopRecord rec = ClosedLoopRun().Run(s, std::nullopt);
    ASSERT_TRUE(rec.Completed());
    const Columns plain = Transliterate(s, std::nullopt);
    const int n = rec.Steps();
    const auto u = rec.U(n), y = rec.Y(n);
    ASSERT_NE(std::find(u.begin(), u.end(), s.umax), u.end()) << "never held at the limit";
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(y[i]) && std::isfinite(u[i])) << "step " << i + 1;
        ASSERT_EQ(Bits(u[i]), Bits(plain.u[i])) << "step " << i + 1;
    }
}

// A loop whose values still stop being finite (here the predicted loop of a
// model with an absurd gain, driven to the upper limit) ends before that
// step, says where, and keeps every step before it.
TEST(ClosedLoop, EndsWhereAValueStopsBeingFinite) {
    LoopSettings s = Settings({10, kNoIntegral, 0}, 5, {5, 5, 5});  // u = Kc r = umax from the start
    const FopdtModel model{-1e306, 0, 1};  // K umax past the largest double
    // The predicted loop written out: u stays at umax, and y_model heads for
    // K umax until it overflows.
    const double a = std::exp(-0.01 / model.timeConstant), inflow = model.gain * (1 - a);
    double yModel = 0;
    int overflow = 0;
    for (int n = 1; overflow == 0 && n <= s.Steps(); ++n)
        if (!std::isfinite(yModel = a * yModel + inflow * s.umax)) overflow = n;
    ASSERT_GT(overflow, 1);
    ASSERT_LT(overflow, s.Steps());

    const LoopRecord rec = ClosedLoopRun().Run(s, model);
    ASSERT_EQ(rec.NotFiniteStep(), overflow);
    EXPECT_TRUE(rec.Finished());
    EXPECT_FALSE(rec.Completed());
    const int n = rec.Steps();
    ASSERT_EQ(n, overflow - 1);
    for (double v : rec.YModel(n)) ASSERT_TRUE(std::isfinite(v));
    // A run that stays finite says nothing.
    EXPECT_FALSE(ClosedLoopRun().Run(s, FopdtModel{0.6, 6, 49}).NotFiniteStep());
}

// The exported regulator against the lab's closed loop: compiled by the
// system's C and C++ compilers, and under python3, it is fed the r and y of
// each sample of a lab loop on the grid and must answer the lab's u, bit for
// bit. The lab's y after a sample depends only on the u's before it, so
// equal u's at every sample make the device's loop on the body the lab's,
// y and u alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "control/closed_loop.h"
#include "control/tuning_rules.h"
#include "export/regulator_export.h"
#include "exported_regulator.h"
#include "numeric_print.h"

using namespace thermoreg;

namespace {

// The default run's fitted model (README).
const FopdtModel kModel{0.5981995048029848, 5.9961967609846525, 48.96015703576692};

PidGains Rule(TuningRule rule, ControllerType type) { return *Tune(rule, type, kModel); }

struct LoopCase {
    const char* name;
    PidGains gains;
    double setpointWeight = 1, umin = 0, umax = 1000;
    int sampleSteps = 1;
    double disturbance = 0, disturbanceTime = 0;
    double filter = kDefaultDerivativeFilter, setpoint = 100;
    bool limitReached = false;  // the case is there for its limits: u must sit at one
};

LoopSettings SettingsOf(const LoopCase& c) {
    LoopSettings s;
    s.gains = c.gains;
    s.setpointWeight = c.setpointWeight;
    s.umin = c.umin, s.umax = c.umax;
    s.sampleSteps = c.sampleSteps;
    s.disturbance = c.disturbance, s.disturbanceTime = c.disturbanceTime;
    s.filter = c.filter, s.setpoint = c.setpoint;
    s.seconds = 100;
    return s;
}

std::vector<LoopCase> Cases() {
    return {
        {"simc_pi", Rule(TuningRule::Simc, ControllerType::PI)},
        {"zn_pid_umax_reached_sample_0_05", Rule(TuningRule::ZieglerNichols, ControllerType::PID), 1, 0, 250, 5, 0, 0,
         10, 100, true},
        {"cc_p_load", Rule(TuningRule::CohenCoon, ControllerType::P), 1, 0, 1000, 1, -30, 60},
        {"amigo_pid_b_0_4_limits_load_sample_0_1", Rule(TuningRule::Amigo, ControllerType::PID), 0.4, -50, 300, 10,
         25, 90, 10, 100, true},
        {"lambda_pi_b_0_7_sample_1", Rule(TuningRule::Lambda, ControllerType::PI), 0.7, 0, 1000, 100},
        {"pi_umin_reached_negative_setpoint", {5, 40, 0}, 1, -100, -20, 2, 0, 0, 10, -30, true},
        {"pid_filter_3_b_0", {8, 30, 3}, 0, 0, 600, 1, -40, 70, 3},
        {"p_b_0_3_umax_reached", {4, kNoIntegral, 0}, 0.3, 0, 100, 1, 0, 0, 10, 100, true},
    };
}

// The lab's loop, sample by sample: r, the y it sampled (0 at k = 0, else
// the sensor after step k) and the u it put out.
std::vector<RegulatorSample> LabSamples(const LoopSettings& s) {
    ClosedLoopRun run;
    const LoopRecord rec = run.Run(s, std::nullopt);
    const int n = rec.Steps();
    EXPECT_EQ(n, s.Steps());
    EXPECT_FALSE(rec.NotFiniteStep());
    const auto y = rec.Y(n), u = rec.U(n);
    std::vector<RegulatorSample> samples;
    for (int k = 0; k < n; k += s.sampleSteps)
        samples.push_back({s.setpoint, k == 0 ? 0.0 : y[std::size_t(k - 1)], u[std::size_t(k)]});
    return samples;
}

void ExpectSameOutputs(const std::vector<RegulatorSample>& lab, const ExportedRun& device, const std::string& what) {
    const std::string difference = FirstDifference(lab, device);
    EXPECT_EQ(difference, "") << what;
}

const std::string kStrictC = "-std=c99 -Wall -Wextra -Werror -pedantic -O2 -ffp-contract=off";
const std::string kStrictCxx = "-std=c++11 -Wall -Wextra -Werror -pedantic -O2 -ffp-contract=off";

}  // namespace

TEST(RegulatorExport, CompiledCGivesTheLabsOutputs) {
    for (const LoopCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const LoopSettings s = SettingsOf(c);
        const auto lab = LabSamples(s);
        // The case must exercise what it is named for.
        if (c.limitReached) {
            EXPECT_TRUE(std::any_of(lab.begin(), lab.end(), [&](const auto& v) { return v.u == c.umin || v.u == c.umax; }));
        }
        const std::string header = ExportRegulator(s, {}, ExportLanguage::C);
        ExpectSameOutputs(lab, RunExportedC(header, THERMOREG_TEST_GCC, kStrictC, false, lab), "gcc -std=c99");
        ExpectSameOutputs(lab, RunExportedC(header, THERMOREG_TEST_GXX, kStrictCxx, true, lab), "g++ -std=c++11");
    }
}

TEST(RegulatorExport, PythonGivesTheLabsOutputs) {
    for (const LoopCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const LoopSettings s = SettingsOf(c);
        const auto lab = LabSamples(s);
        ExpectSameOutputs(lab, RunExportedPython(ExportRegulator(s, {}, ExportLanguage::Python), lab), "python3");
    }
}

// The header refuses the arithmetic that cannot give the lab's bits.
TEST(RegulatorExport, HeaderRefusesFastMath) {
    const auto lab = LabSamples(SettingsOf(Cases()[0]));
    const std::string header = ExportRegulator(SettingsOf(Cases()[0]), {}, ExportLanguage::C);
    ScratchFolder dir;
    dir.Write("thermoreg_pid.h", header);
    const std::string source = dir.Write("driver.c", kExportCDriver);
    const ProcessResult r = RunShell(ShellQuote(THERMOREG_TEST_GCC) + " -std=c99 -ffast-math -c -o " +
                                     ShellQuote(dir.Path() + "/driver.o") + " " + ShellQuote(source));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("must not be built with -ffast-math"), std::string::npos) << r.err;
}

// What the file says of itself, and the code each type leaves out.
TEST(RegulatorExport, CommentAndTypes) {
    LoopSettings s;
    s.gains = {2, 40, 0};
    s.sampleSteps = 5;
    s.umax = 400;
    RegulatorOrigin origin;
    origin.rule = "simc, pi";
    origin.plant = "200 град., X=5 R=5 F=5, 500 с";
    origin.model = kModel;
    origin.plantMargins = LoopMargins{4.25, 58.5, 11.75, 1.5, {}, {}};
    const std::string c = ExportRegulator(s, origin, ExportLanguage::C);
    for (const char* text : {"rule:   simc, pi", "plant:  200 град., X=5 R=5 F=5, 500 с", "sample period hs = 0.05 s", "#define THERMOREG_PID_SAMPLE_PERIOD 0.05\n",
                             "gain margin 4.25, phase margin 58.5 deg", "delay margin 11.75 s, Ms 1.5",
                             "theta = 5.9961967609846525 s", "-ffp-contract=off", "Kc = 2, Ti = 40 s, Td = 0 s",
                             // Kc*hs/Ti and hs/Ti: 2*0.05/40 and 0.05/40 in double.
                             "p->i_gain = 0.0025;", "p->i_track = 0.00125;", "p->umax = 400.0;", "p->d = 0.0;",
                             "typedef struct thermoreg_pid thermoreg_pid;",
                             "static inline double thermoreg_pid_step(thermoreg_pid *p, double r, double y)"})
        EXPECT_NE(c.find(text), std::string::npos) << text;
    const std::string py = ExportRegulator(s, origin, ExportLanguage::Python);
    for (const char* text : {"SAMPLE_PERIOD = 0.05\n", "class Pid:", "I_GAIN = 0.0025", "def step(self, r, y) -> float:",
                             "        self.d = 0.0\n"})
        EXPECT_NE(py.find(text), std::string::npos) << text;

    s.gains = {2, kNoIntegral, 0};  // P: no integral, no e
    const std::string p = ExportRegulator(s, {}, ExportLanguage::C);
    EXPECT_EQ(p.find("e = r - y;"), std::string::npos);
    EXPECT_NE(p.find("    p->i = 0.0;\n    p->y_prev"), std::string::npos);
    EXPECT_NE(p.find("Ti = inf s (no integral action)"), std::string::npos);
    EXPECT_NE(p.find("rule:   none, gains given by hand"), std::string::npos);
    EXPECT_NE(p.find("no margins (the plant has no response)"), std::string::npos);
}

// What the loop refuses is not exported, with the loop's own refusal.
TEST(RegulatorExport, RefusesWhatTheLoopRefuses) {
    struct Bad {
        const char* name;
        LoopSettings settings;
    };
    std::vector<Bad> cases;
    auto add = [&](const char* name, auto change) {
        LoopSettings s;
        s.gains = {2, 40, 0};
        change(s);
        cases.push_back({name, s});
    };
    add("kc_zero", [](LoopSettings& s) { s.gains.kc = 0; });
    add("ti_below_half_period", [](LoopSettings& s) { s.gains.ti = 0.004; });
    add("tt_below_half_period", [](LoopSettings& s) { s.gains = {1, 0.02, 0.001}; });
    add("td_without_ti", [](LoopSettings& s) { s.gains = {1, kNoIntegral, 2}; });
    add("umin_above_umax", [](LoopSettings& s) { s.umin = 10, s.umax = 5; });
    add("b_above_one", [](LoopSettings& s) { s.setpointWeight = 1.5; });
    add("filter_zero", [](LoopSettings& s) { s.filter = 0; });
    add("sample_steps_zero", [](LoopSettings& s) { s.sampleSteps = 0; });
    for (const Bad& b : cases)
        for (ExportLanguage language : {ExportLanguage::C, ExportLanguage::Python}) {
            std::string loopMessage;
            try {
                CheckLoopSettings(b.settings);
            } catch (const LoopSettingError& e) {
                loopMessage = e.Message();
            }
            ASSERT_NE(loopMessage, "") << b.name;
            try {
                ExportRegulator(b.settings, {}, language);
                ADD_FAILURE() << b.name << " exported";
            } catch (const LoopSettingError& e) {
                EXPECT_EQ(e.Message(), loopMessage) << b.name;
            }
        }
}

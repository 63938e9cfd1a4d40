// thermoreg-run --export: the runner's exported regulator, run by the
// device's tools, against the runner's own loop of the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "exported_regulator.h"
#include "numeric_print.h"
#include "run_binary.h"
#include "runner_options.h"
#include "split_lines.h"

using namespace thermoreg;

namespace {

// The first list is taken by value, so callers can pass a literal such as {"--export", "c"} and
// their shared options stay unchanged for the next run. The second list goes behind it.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Joins the arguments for failure messages. Each one is followed by a blank, the last too, so
// stderr can be streamed right behind the result.
std::string Shown(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += a + " ";
    return s;
}

// The samples of `--loop --csv` (t,r,y,u,face,y_model): at each k that is a
// multiple of m, r, the y the regulator sampled (0 at k = 0, else the
// sensor after step k, the row of step k) and the u of step k + 1.
std::vector<RegulatorSample> LoopSamples(const std::vector<std::string>& options, int m) {
    const ProcessResult r = RunBinary(Joined({"--loop", "--csv"}, options));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.out);
    // EXPECT only records a failure and the function runs on, so the return below is what keeps
    // lines[0] from being read on empty output. Callers stop on the sample count or on an empty
    // result.
    EXPECT_GT(lines.size(), 1u);
    if (lines.size() < 2) return {};
    EXPECT_EQ(lines[0], "t,r,y,u,face,y_model");
    std::vector<RegulatorSample> samples;
    // The regulator's first sample comes before any step has run, so no row holds it and it is set
    // here.
    double yBefore = 0;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const char* p = lines[n].c_str();
        char* end = nullptr;
        std::strtod(p, &end);                         // t
        // strtod leaves end on the comma, and end + 1 steps over it to the next column. This needs
        // numbers printed with a dot, even for a case that passes "--decimal-separator ,". The
        // columns after u are not read.
        const double rr = std::strtod(end + 1, &end);
        const double y = std::strtod(end + 1, &end);
        const double u = std::strtod(end + 1, &end);
        // Row n is step n, so k = n - 1. With m = 5, rows 1, 6, 11 and so on are kept: row 6 is k
        // = 5 and gives its own r and u, paired with the y of row 5.
        if ((n - 1) % std::size_t(m) == 0) samples.push_back({rr, yBefore, u});
        // Updated on skipped rows too, because a kept row needs the y of the row directly before
        // it, not of the last one kept.
        yBefore = y;
    }
    return samples;
}

// An empty difference means agreement; otherwise its text appears in the failure, followed by
// which run it was.
void ExpectSameOutputs(const std::vector<RegulatorSample>& lab, const ExportedRun& device, const std::string& what) {
    const std::string difference = FirstDifference(lab, device);
    EXPECT_EQ(difference, "") << what;
}

// Besides exit code 0 this demands a silent stderr, so a note printed beside a good export also
// fails the test. The checks are not fatal: the output is returned either way.
std::string ExportOf(const std::vector<std::string>& args) {
    const ProcessResult r = RunBinary(args);
    EXPECT_EQ(r.exitCode, 0) << Shown(args) << r.err;
    EXPECT_EQ(r.err, "") << Shown(args);
    return r.out;
}

}  // namespace

TEST(ExportRunner, COfTheRunnerRunsItsLoop) {
    const std::vector<std::string> options = {"--time", "60", "--rule", "zn", "--controller", "pid", "--umax", "250",
                                              "--sample", "0.05", "--disturbance", "-20", "--disturbance-time", "30"};
    // The loop steps every 0.01 s, so "--sample 0.05" is 5 steps. The two values must be changed
    // together.
    const auto lab = LoopSamples(options, 5);
    // 60 s at 100 steps per second is 6000 rows, and every fifth makes 1200.
    ASSERT_EQ(lab.size(), 1200u);
    const std::string header = ExportOf(Joined({"--export", "c"}, options));
    // -ffp-contract=off forbids fused multiply-adds, which round once instead of twice and could
    // move the last bits of u. With -Werror and -pedantic, a mere warning in the exported text
    // fails the build.
    ExpectSameOutputs(lab,
                      RunExportedC(header, THERMOREG_TEST_GCC,
                                   "-std=c99 -Wall -Wextra -Werror -pedantic -O2 -ffp-contract=off", false, lab),
                      "gcc");
    // The same exported text must also compile as C++11, so it has to stay within what both
    // languages accept.
    ExpectSameOutputs(lab,
                      RunExportedC(header, THERMOREG_TEST_GXX,
                                   "-std=c++11 -Wall -Wextra -Werror -pedantic -O2 -ffp-contract=off", true, lab),
                      "g++");
}

TEST(ExportRunner, PythonOfTheRunnerRunsItsLoop) {
    const std::vector<std::vector<std::string>> cases = {
        {"--time", "60", "--rule", "migo"},
        {"--time", "60", "--kc", "5", "--ti", "40", "--td", "2", "--umin", "20", "--umax", "300", "--setpoint-weight",
         "0,5", "--setpoint", "80", "--sample", "0.1", "--filter", "4", "--decimal-separator", ","},
        {"--time", "60", "--kc", "3", "--umax", "200"},
    };
    for (const auto& options : cases) {
        // The one --sample in the table is 0.1 s, hence 10 steps; the other cases sample at every
        // step. A case with another period needs its own m here.
        const int m = std::find(options.begin(), options.end(), "--sample") != options.end() ? 10 : 1;
        const auto lab = LoopSamples(options, m);
        // Without samples there would be nothing to compare, and the case could pass without
        // testing anything.
        ASSERT_FALSE(lab.empty());
        ExpectSameOutputs(lab, RunExportedPython(ExportOf(Joined({"--export", "python"}, options)), lab), Shown(options));
    }
}

// The comment names the plant, the rule, and the plant's margins that
// --loop --analyze prints for the same regulator.
TEST(ExportRunner, CommentTellsTheLoopsMargins) {
    const std::vector<std::string> options = {"--time", "60", "--rule", "amigo", "--controller", "pid", "--sample",
                                              "0.2", "--sensor", "4", "5", "5", "--temperature", "150"};
    const ProcessResult analyze = RunBinary(Joined({"--loop", "--analyze"}, options));
    ASSERT_EQ(analyze.exitCode, 0) << analyze.err;
    std::map<std::string, std::string> value;
    // Splits at the first blank: "kc 5" becomes value["kc"] = "5". The values stay text, so the
    // comparison below is of printed digits, with no rounding between.
    for (const std::string& line : SplitLines(analyze.out)) value[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    for (const char* language : {"c", "python"}) {
        const std::string text = ExportOf(Joined({"--export", language}, options));
        // The plain literals are wrapped in std::string because a braced list in a range-for needs
        // a single element type. A name absent from the analysis would yield an empty string here,
        // leaving a gap in the text searched for.
        for (const std::string& part :
             {std::string("plant:  150 град., X=4 R=5 F=5, 60 с"),
              std::string("rule:   amigo, pid"),
              "gain margin " + value["plant_gain_margin"] + ", phase margin " + value["plant_phase_margin"] + " deg,",
              "delay margin " + value["plant_delay_margin"] + " s, Ms " + value["plant_ms"],
              "Kc = " + value["kc"] + ", Ti = " + value["ti"] + " s, Td = " + value["td"] + " s, N = 10",
              std::string("sample period hs = 0.2 s")})
            EXPECT_NE(text.find(part), std::string::npos) << language << ": " << part << "\n" << text;
    }
}

// What --loop refuses, --export refuses with the same words, printing
// nothing.
TEST(ExportRunner, RefusalsAsTheLoops) {
    // Some limits depend on the default period hs = 0.01 s. Ti = 0.004 is below hs/2 = 0.005. Ti =
    // 0.02 passes that, but with Td = 0.001 sqrt(Ti*Td) is about 0.0045, again below 0.005. A
    // sample of 0.055 is no whole number of steps.
    const std::vector<std::vector<std::string>> cases = {
        {"--kc", "0"},
        {"--kc", "abc"},
        {"--kc", "1", "--ti", "0.004"},
        {"--kc", "1", "--ti", "0.02", "--td", "0.001"},
        {"--kc", "1", "--ti", "inf"},
        {"--kc", "1", "--filter", "0"},
        {"--kc", "1", "--umin", "10", "--umax", "5"},
        {"--kc", "1", "--sample", "0.055"},
        {"--kc", "1", "--setpoint-weight", "1.5"},
        {"--kc", "1", "--setpoint", "1e13"},
        {"--kc", "1", "--disturbance", "nan"},
        {},
        {"--rule", "zn", "--sensor", "11", "5", "5"},       // no model
        {"--rule", "migo", "--sensor", "11", "5", "5"},     // no plant response
        {"--rule", "simc", "--sensor", "2", "5", "5", "--time", "50"},  // no delay
        {"--rule", "migo", "--ms", "3"},
        {"--kc", "1", "--temperature", "x"},
    };
    // Copied, since --time may be appended. The empty case then runs with "--time 3" alone, giving
    // neither a rule nor gains.
    for (auto rest : cases) {
        if (std::find(rest.begin(), rest.end(), "--time") == rest.end()) rest.insert(rest.end(), {"--time", "3"});
        // One loop run serves as reference for both languages. LC_ALL=C is set on both sides so
        // that the locale cannot make their messages differ.
        const ProcessResult loop = RunBinary(Joined({"--loop"}, rest), {"LC_ALL=C"});
        for (const char* language : {"c", "python"}) {
            const ProcessResult ex = RunBinary(Joined({"--export", language}, rest), {"LC_ALL=C"});
            EXPECT_EQ(ex.exitCode, 1) << Shown(rest) << ex.err;
            EXPECT_EQ(ex.out, "") << Shown(rest);
            EXPECT_EQ(ex.err, loop.err) << Shown(rest);
            EXPECT_EQ(loop.exitCode, 1) << Shown(rest);
        }
    }
}

TEST(ExportRunner, UsageErrorsExitTwo) {
    // "C" shows that the language is case-sensitive, and "--export --kc 1" that a following option
    // is not swallowed as the value. A lone --kc means a P controller, which is why "pi" disagrees
    // with it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--export", "fortran", "--kc", "1"}, "--export takes c or python"},
        {{"--export", "C", "--kc", "1"}, "--export takes c or python"},
        {{"--export"}, "--export needs a value"},
        {{"--export", "--kc", "1"}, "--export needs a value"},
        {{"--export", "c", "--loop", "--kc", "1"}, "--export excludes --tune, --loop and --bode"},
        {{"--tune", "--export", "python"}, "--export excludes --tune, --loop and --bode"},
        {{"--export", "c", "--kc", "1", "--csv"}, "--export excludes --csv"},
        {{"--export", "c", "--kc", "1", "--analyze"}, "--export excludes --analyze"},
        {{"--export", "c", "--kc", "1", "--json"}, "--export excludes --json"},
        {{"--export", "c", "--kc", "1", "--controller", "pi"}, "--controller pi disagrees with the gains given (p)"},
        {{"--export", "c", "--rule", "simc", "--kc", "1"}, "--rule excludes --kc, --ti and --td"},
        {{"--export", "c", "--kc", "1", "--ms", "1.5"}, "--ms goes with --tune or --rule migo"},
        {{"--field", "1", "--export", "c"}, "--field excludes --tune, --loop and --json"},
    };
    for (const auto& [args, message] : cases) {
        const ProcessResult r = RunBinary(args);
        EXPECT_EQ(r.exitCode, 2) << Shown(args) << r.err;
        EXPECT_EQ(r.out, "") << Shown(args);
        // rfind from position 0 tests for a prefix. The newline ends the message, so the first
        // line must match in full, while whatever follows it is left open.
        EXPECT_EQ(r.err.rfind("thermoreg-run: " + message + "\n", 0), 0u) << Shown(args) << r.err;
    }
}

// Hostile command lines around --export: the parser takes "c" and "python"
// only, and never fails on anything else but with a usage error.
TEST(ExportRunner, ParserFuzz) {
    // The fixed seed gives the same command lines on every run, so a failing round can be
    // repeated.
    std::mt19937 random(26);
    // The NUL is built with a length because the literal "\0" would convert to an empty string.
    // "pythonc" and "c\n" are near misses that a prefix comparison would let through.
    const std::vector<std::string> words = {"--export", "c", "python", "--loop", "--kc", "1", "--rule", "migo",
                                            "--csv", "--json", "", "--", "-", "\xff\xfe", std::string(1, '\0'),
                                            "pythonc", "c\n", "--ti", "--tune", "--bode", "--field", "3"};
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> args(random() % 6);
        for (auto& a : args) {
            // About one argument in four is 0 to 7 random bytes, NUL included; the rest come from
            // the list, so that many lines get past the first word.
            if (random() % 4 == 0) {
                a.resize(random() % 8);
                for (char& ch : a) ch = char(random());
            } else {
                a = words[random() % words.size()];
            }
        }
        // Declared inside the loop so that each round starts with an empty error, which the next
        // check relies on.
        std::string error;
        const auto options = ParseRunnerOptions(args, error);
        // Exactly one of the two must hold: options are returned, or an error is set.
        ASSERT_EQ(options.has_value(), error.empty()) << Shown(args);
        if (options && options->loop.command == LoopCommand::Export) {
            ASSERT_TRUE(options->loop.exportLanguage == "c" || options->loop.exportLanguage == "python") << Shown(args);
        }
    }
}

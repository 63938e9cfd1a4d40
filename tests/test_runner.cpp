/*
 * Runs the built runner as a separate process and checks its exit code, standard output and
 * standard error. Where the output should match a run, the same inputs go through SimulationRun in
 * this process with a CollectingView, and the two are compared. Exit code 1 stands for refused
 * values or failed output, 2 for a command line that cannot be understood. The last test gives the
 * runner a pseudo-terminal, because the progress bar is drawn only on one.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <pty.h>

#include "collecting_view.h"
#include "numeric_print.h"
#include "run_binary.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // After the loop `start` is just behind the last newline. For "a\nb" it is 2 while the size is
    // 3, so the unfinished line is reported; an empty text passes with no lines.
    EXPECT_EQ(start, text.size()) << "last line without a newline";
    return lines;
}

}  // namespace

TEST(Runner, DefaultOutputIsTheListLines) {
    const auto r = RunBinary({}, {"LC_ALL=C"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is not a terminal
    // The view's default texts must equal the runner's defaults, or the lines differ.
    CollectingView view;
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(SplitLines(r.out), view.lines);
}

TEST(Runner, FinalAndSensorAndTemperature) {
    // The $FFFFFFFF case reads as -1, and at X = 1 the sensor sits on the heated face, so the
    // input itself comes back.
    struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"--final"}, "119.639900960597\n"},
        {{"--final", "--temperature", "0"}, "0\n"},
        {{"--final", "--sensor", "1", "9", "9", "--temperature", "$FFFFFFFF"}, "-1\n"},
        {{"--time", "1", "--sensor", "2", "5", "5", "--final", "--decimal-separator", ","}, "31,2892941046444\n"},
    };
    for (const auto& c : cases) {
        const auto r = RunBinary(c.args, {"LC_ALL=C"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Runner, SeparatorFromTheLocaleOrTheOption) {
    const auto given = RunBinary({"--time", "1", "--decimal-separator", ","}, {"LC_ALL=C"});
    ASSERT_EQ(given.exitCode, 0);
    // The fifth line holds the value the model has in grid plane 4 after step 5, the first one
    // there that is not zero. at() throws if the output is shorter.
    EXPECT_EQ(SplitLines(given.out).at(4), "2,498396672E-9");

    const auto russian = RunBinary({"--time", "1"}, {"LC_ALL=ru_RU.UTF-8"});
    ASSERT_EQ(russian.exitCode, 0);
    EXPECT_EQ(SplitLines(russian.out).at(4), "2,498396672E-9");
}

TEST(Runner, CsvRoundTripsTimeAndTemperature) {
    const auto r = RunBinary({"--csv", "--time", "20", "--sensor", "2", "3", "4"}, {"LC_ALL=ru_RU.UTF-8"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = SplitLines(r.out);
    // 20 seconds at 100 samples each, and the header.
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines[0], "t,T");
    CollectingView view;
    view.time = "20", view.x = "2", view.r = "3", view.f = "4";
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const auto comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        double t = 0, y = 0;
        std::from_chars(line.data(), line.data() + comma, t);
        std::from_chars(line.data() + comma + 1, line.data() + line.size(), y);
        ASSERT_TRUE(SameBits(t, view.times[i - 1])) << line;
        ASSERT_TRUE(SameBits(y, view.values[i - 1])) << line << " vs " << Bits(view.values[i - 1]);
    }
}

TEST(Runner, RefusedInputPrintsTheBoxTextOnly) {
    struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--temperature", "abc"}, "'abc' is not a valid integer value.\n"},
        {{"--temperature", "200 ", "--csv"}, "'200 ' is not a valid integer value.\n"},
        {{"--sensor", "12", "5", "5"}, "Координата X должна быть в пределах от 1 до 11.\n"},
        {{"--time", "0", "--final"}, "Время расчета должно быть в пределах от 1 до 10000 сек.\n"},
    };
    for (const auto& c : cases) {
        const auto r = RunBinary(c.args);
        EXPECT_EQ(r.exitCode, 1);
        // Nothing may appear here even with --csv, so the input has to be checked before the
        // header is written.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Runner, UsageErrorsAndHelp) {
    const std::vector<std::string> bad[] = {
        {"--bogus"},
        {"--sensor", "5", "5"},
        {"--temperature"},
        {"--csv", "--final"},
        {"--decimal-separator", ",,"},
        {"--decimal-separator", ""},
        {"200"},
    };
    for (const auto& args : bad) {
        const auto r = RunBinary(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: thermoreg-run"), std::string::npos);
    }
    const auto help = RunBinary({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind from position 0 can match only at the start. Help goes to standard output, the usage
    // text after an error to standard error.
    EXPECT_EQ(help.out.rfind("usage: thermoreg-run", 0), 0u);
}

TEST(Runner, FullOutputDeviceFails) {
    // Every write to this device fails as if the disk were full. Output this short can stay
    // buffered until the end, so an error at the last flush must count as well.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string cmd = ShellQuote(THERMOREG_RUN_BINARY) + " --time 1 >/dev/full 2>/dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// With stderr on a terminal, a run of a few seconds draws a progress bar
// there, ending at 100 %, while stdout still gets only the lines.
TEST(Runner, ProgressBarOnATerminal) {
    char dir[] = "/tmp/thermoreg-pty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // forkpty puts all three standard streams on the terminal. Moving stdout to a file before
        // the exec leaves the bar alone there.
        std::freopen(out.c_str(), "w", stdout);
        execl(THERMOREG_RUN_BINARY, THERMOREG_RUN_BINARY, "--time", "6000", "--final", static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit ends the child without running the rest of the
        // tests or the parent's exit handlers in it.
        _exit(127);
    }
    std::string terminal;
    char buf[4096];
    // Reads until the child has closed its side, which Linux reports as an error rather than as
    // end of file. This has to come before waitpid: a child blocked on a full terminal buffer
    // would never exit.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, std::size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(terminal.find("100%"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find('#'), std::string::npos);
    EXPECT_EQ(ReadFile(out).find('%'), std::string::npos);
    std::remove(out.c_str());
    rmdir(dir);
}

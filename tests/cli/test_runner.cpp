/*
 * Starts the runner program as a child process and compares its exit code, stdout and stderr with
 * fixed texts, or with the lines a SimulationRun produces inside the test process. Other tests
 * skip the child and wire a LineWriter, a ConsoleView, a SimulationRun and a RunRecord together
 * directly, so they can look at the record and the write error. The signal, pipe and terminal
 * tests control how fast the child's output is read. Those that read a pipe to its end depend on
 * the parent first closing its own copy of the write end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>

#include "console_view.h"
#include "line_writer.h"

#include "collecting_view.h"
#include "run_binary.h"
#include "split_lines.h"

// The child gets no arguments, so its built-in defaults must agree with the values a fresh
// CollectingView supplies. LC_ALL=C makes the child use the same decimal point that is passed to
// the run here.
TEST(Runner, DefaultOutputIsTheListLines) {
    const auto r = RunBinary({}, {"LC_ALL=C"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is not a terminal
    CollectingView view;
    thermoreg::SimulationRun run(view, ".");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(SplitLines(r.out), view.lines);
}

// The texts are compared whole, newline included, so --final must print one line and nothing else.
// The third case pins the reading of $ as a hexadecimal prefix with 32-bit wraparound: $FFFFFFFF
// has every bit set, which is -1 as a signed number.
TEST(Runner, FinalAndSensorAndTemperature) {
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
    // Index 4 is the fifth line. at() throws when there are fewer lines, so short output fails the
    // test instead of reading past the end.
    EXPECT_EQ(SplitLines(given.out).at(4), "2,498396672E-9");

    // No separator option is given here, so the comma can only come from the locale in the
    // environment.
    const auto russian = RunBinary({"--time", "1"}, {"LC_ALL=ru_RU.UTF-8"});
    ASSERT_EQ(russian.exitCode, 0);
    EXPECT_EQ(SplitLines(russian.out).at(4), "2,498396672E-9");
}

// A value that parses as an option but is refused gives exit code 1, while a malformed command
// line gives 2 in the next test. The cases also fix the order of the checks: with both a bad
// sensor F and a bad time, the sensor is the one reported, and a valid first sensor does not hide
// a bad second one.
TEST(Runner, RefusedInputPrintsTheBoxTextOnly) {
    struct {
        std::vector<std::string> args;
        // Held as std::string because the entry for the 100000-digit value is put together at run
        // time: 60 digits are kept and the rest becomes three dots. Such an argument still fits
        // Linux's limit of 128 KiB for a single one.
        std::string err;
    } cases[] = {
        {{"--temperature", "abc"}, "--temperature: 'abc' is not a valid integer value.\n"},
        {{"--temperature", "200 ", "--csv"}, "--temperature: '200 ' is not a valid integer value.\n"},
        {{"--time", "1e309"}, "--time: '1e309' is not a valid integer value.\n"},
        {{"--sensor", "12", "5", "5"}, "Координата X должна быть в пределах от 1 до 11.\n"},
        {{"--time", "0", "--final"}, "Время расчета должно быть в пределах от 1 до 10000 сек.\n"},
        {{"--sensor", "5", "5", "5", "--sensor", "2", "16", "5", "--csv"}, "Координата R должна быть в пределах от 1 до 15.\n"},
        {{"--sensor", "5", "5", "5", "--sensor", "2", "5", "F", "--time", "x"}, "--sensor: 'F' is not a valid integer value.\n"},
        // Echoed values with their control bytes escaped, long ones cut.
        {{"--temperature", "2\x1b]0;x\x07"}, "--temperature: '2\\x1B]0;x\\x07' is not a valid integer value.\n"},
        {{"--temperature", "\xe2\x80\xae" "002"}, "--temperature: '\\u{202E}002' is not a valid integer value.\n"},
        {{"--temperature", std::string(100000, '7')},
         "--temperature: '" + std::string(60, '7') + "...' is not a valid integer value.\n"},
        {{"--field", "1\r2"}, "Время поля должно быть числом секунд: '1\\x0D2'\n"},
        {{"--loop", "--kc", "\xff" "5"}, "--kc: '\\xFF5' is not a valid floating point value.\n"},
    };
    for (const auto& c : cases) {
        const auto r = RunBinary(c.args);
        EXPECT_EQ(r.exitCode, 1);
        // Stdout must stay empty even with --csv, so a refused run does not leave a lone heading
        // behind for whatever reads the data.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Runner, UsageErrorsAndHelp) {
    std::vector<std::string> nine;
    // Nine sensors are one more than the limit of 8. Each round appends four strings, the option
    // and its three values, which makes 36 arguments.
    for (int i = 0; i < 9; ++i) nine.insert(nine.end(), {"--sensor", "1", "2", "3"});
    const struct {
        std::vector<std::string> args;
        std::string problem;  // the first line of stderr after "thermoreg-run: "
    } bad[] = {
        {{"--bogus"}, "unknown argument: --bogus"},
        {{"--sensor", "5", "5"}, "--sensor needs three values: X R F"},
        {{"--temperature"}, "--temperature needs a value"},
        {{"--csv", "--final"}, "--csv, --final and --analyze exclude each other"},
        {{"--analyze", "--csv"}, "--csv, --final and --analyze exclude each other"},
        {{"--final", "--analyze"}, "--csv, --final and --analyze exclude each other"},
        {{"200"}, "unknown argument: 200"},
        {nine, "--sensor may be given at most 8 times"},
        {{"--field", "1", "--sensor", "1", "2", "3", "--sensor", "1", "2", "3"}, "--field takes one --sensor"},
        {{"--decimal-separator", ",,"}, "--decimal-separator takes one character, not 2"},
        {{"--decimal-separator", ""}, "--decimal-separator is empty"},
        {{"--decimal-separator", "\xc0\x80"}, "--decimal-separator is not valid UTF-8"},
        {{"--decimal-separator", "\xed\xa0\x80"}, "--decimal-separator is not valid UTF-8"},
        {{"--decimal-separator", "7"}, "--decimal-separator cannot be a digit"},
        {{"--decimal-separator", "E"}, "--decimal-separator cannot be E or e, the exponent's letter"},
        {{"--decimal-separator", "e"}, "--decimal-separator cannot be E or e, the exponent's letter"},
        {{"--decimal-separator", "+"}, "--decimal-separator cannot be a sign"},
        {{"--decimal-separator", "-"}, "--decimal-separator cannot be a sign"},
        {{"--decimal-separator", "\n"}, "--decimal-separator cannot be a control character (U+000A)"},
        {{"--decimal-separator", "\t"}, "--decimal-separator cannot be a control character (U+0009)"},
        {{"--decimal-separator", "\xef\xbb\xbf"}, "--decimal-separator must be a visible punctuation mark or symbol, not U+FEFF"},
        {{"--decimal-separator", "\xd9\xa3"}, "--decimal-separator must be a visible punctuation mark or symbol, not U+0663"},
        // A value left out does not take the next option as its value.
        {{"--loop", "--kc", "--analyze"}, "--kc needs a value"},
        {{"--loop", "--kc", "1", "--ti", "-h"}, "--ti needs a value"},
        {{"--sensor", "1", "1", "--csv"}, "--sensor needs three values: X R F"},
        {{"--sensor", "--time", "1", "1"}, "--sensor needs three values: X R F"},
        {{"--temperature", "--final"}, "--temperature needs a value"},
        {{"--time", "--csv"}, "--time needs a value"},
        {{"--field", "--csv"}, "--field needs a value"},
        {{"--decimal-separator", "--final"}, "--decimal-separator needs a value"},
        {{"--tune", "--controller", "--json"}, "--controller needs a value"},
        // What is echoed is escaped and cut.
        {{"--bo\x1b[2Jgus\\"}, "unknown argument: --bo\\x1B[2Jgus\\\\"},
        {{std::string(100000, 'x')}, "unknown argument: " + std::string(60, 'x') + "..."},
    };
    for (const auto& c : bad) {
        const auto r = RunBinary(c.args, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, 2) << c.problem;
        EXPECT_EQ(r.out, "");
        // Cuts stderr just before the usage text, so "thermoreg-run: --time needs a value\nusage:
        // thermoreg-run..." is compared up to "value". Without a usage text find() gives npos and
        // substr() returns everything, which is why the next check asks for the usage text
        // separately.
        EXPECT_EQ(r.err.substr(0, r.err.find("\nusage: thermoreg-run")), std::string("thermoreg-run: ") + c.problem);
        EXPECT_NE(r.err.find("\nusage: thermoreg-run"), std::string::npos) << c.problem;
    }
    const auto help = RunBinary({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind() with position 0 can match only at the very start, so this tests for a prefix. Help
    // that was asked for goes to stdout with exit code 0, unlike the usage text after an error.
    EXPECT_EQ(help.out.rfind("usage: thermoreg-run", 0), 0u);
    EXPECT_EQ(help.err, "");
    // A separator of more than one byte is one character.
    const auto arabic = RunBinary({"--time", "1", "--decimal-separator", "\xd9\xab"});
    EXPECT_EQ(arabic.exitCode, 0) << arabic.err;
    // The two bytes D9 AB are the single character U+066B. The literal is split because a hex
    // escape takes in every hex digit that follows, so the 4 of the number would otherwise become
    // part of the escape.
    EXPECT_EQ(SplitLines(arabic.out).at(4), "2\xd9\xab" "498396672E-9");
}

// Every output path checks its writes and gives the reason.
TEST(Runner, FullOutputDeviceFails) {
    // Linux's /dev/full accepts being opened for writing but fails each write with ENOSPC, so the
    // error appears while writing and not while opening.
    ASSERT_EQ(access("/dev/full", W_OK), 0) << "no /dev/full";
    // Short outputs such as --final and --help matter here: text that fits in a buffer may not
    // meet the error until the last flush, so that result has to be checked too.
    for (const char* args : {"--time 1", "--time 1 --final", "--time 1 --csv", "--time 1 --analyze", "--help"}) {
        const auto r = RunShell(ShellQuote(THERMOREG_RUN_BINARY) + " " + args + " >/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args;
        const std::string what = std::string(args) == "--help" ? "the help" : "the output";
        EXPECT_EQ(r.err, "thermoreg-run: writing " + what + ": " + std::strerror(ENOSPC) + "\n") << args;
    }
}

// The run ends at the first write that fails instead of computing on.
TEST(Runner, StopsAtTheFirstFailedWrite) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0) << "no /dev/full";
    thermoreg::LineWriter out(full);
    thermoreg::FieldTexts fields;
    // The steps are a hundredth of a second, so 10000 seconds stand for 1,000,000 steps, far more
    // than any buffer holds.
    fields.time = "10000";
    thermoreg::ConsoleView view(fields, thermoreg::OutputFormat::Lines, out, nullptr, ".");
    thermoreg::SimulationRun run(view, ".");
    // This links the writer back to the run: a failed write calls RequestStop(), and Run() then
    // returns false before its last step. The view needs the writer and the run needs the view, so
    // the callback can be set only once all three exist.
    out.OnFailure([&run] { run.RequestStop(); });
    // The view and the run work on this one shared record. Its inputs are read from the view's
    // fields, and it is attached before the run starts.
    auto record = std::make_shared<thermoreg::RunRecord>(thermoreg::ReadRunInputs(view));
    view.Attach(record);
    EXPECT_FALSE(run.Run(record));
    EXPECT_LT(record->Steps(), 10000);  // a buffer's worth of lines, not the 1,000,000 steps
    // Finish() must report the earlier failure as well, and Error() must still hold the errno that
    // caused it.
    EXPECT_FALSE(view.Finish());
    EXPECT_EQ(out.Error(), ENOSPC);
    close(full);
}

// The runner's record keeps only what its output reads, never the field, and
// the output is byte for byte what a record keeping everything gives.
TEST(Runner, RecordKeepsWhatTheOutputReads) {
    using thermoreg::OutputFormat;
    // Makes one complete run and returns the text it wrote. What the record held afterwards comes
    // back through the two reference parameters. The checks inside are EXPECT ones because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    const auto output = [](OutputFormat format, thermoreg::RecordKeeps keeps, int& snapshots, bool& everyStep) {
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        std::string text;
        {
            // The writer works on the bare descriptor, past the FILE's own buffer. The enclosing
            // block destroys the record's users before the file is read back.
            thermoreg::LineWriter out(fileno(file));
            thermoreg::FieldTexts fields;
            // 7 seconds at 100 steps a second make 700 steps, the count that everyStep looks for
            // below.
            fields.time = "7", fields.temperature = "-37";
            fields.sensors = {{"5", "5", "5"}, {"2", "5", "5"}, {"11", "15", "10"}};
            thermoreg::ConsoleView view(fields, format, out, nullptr, ",");
            thermoreg::SimulationRun run(view, ",");
            auto record = std::make_shared<thermoreg::RunRecord>(thermoreg::ReadRunInputs(view), keeps);
            view.Attach(record);
            EXPECT_TRUE(run.Run(record));
            // The analysis is put out by a separate call once the run is complete. Its argument
            // repeats the temperature set in the fields.
            if (format == OutputFormat::Analyze) view.PutCharacteristics(-37);
            EXPECT_TRUE(view.Finish());
            // Capacity and count are added so that one number covers both: it is 0 only if no room
            // was set aside and nothing was stored.
            snapshots = record->Snapshots().Capacity() + record->Snapshots().Count();
            // Index 2 is the last of the three sensors, so its series is full only if the record
            // kept each step for the additional sensors too.
            everyStep = record->Values(2).size() == 700u;
        }
        // Writing left the shared file offset at the end. Rewinding moves it back to 0, without
        // which ReadAll() would find nothing.
        std::rewind(file);
        text = ReadAll(fileno(file));
        std::fclose(file);
        return text;
    };
    for (OutputFormat format : {OutputFormat::Lines, OutputFormat::Csv, OutputFormat::Final, OutputFormat::Analyze}) {
        SCOPED_TRACE(int(format));
        // The starting values are the opposite of what most of the checks below expect, so a
        // lambda that failed to set them would be noticed.
        int snapshots = -1, fullSnapshots = -1;
        bool everyStep = true, fullEveryStep = false;
        const std::string streamed = output(format, thermoreg::RecordKeepsFor(format), snapshots, everyStep);
        // An empty RecordKeeps means its defaults, which keep everything, and this gives the
        // reference output.
        const std::string full = output(format, {}, fullSnapshots, fullEveryStep);
        EXPECT_EQ(snapshots, 0);
        EXPECT_EQ(fullSnapshots, 16);  // 8 snapshots taken of 8: the fixture can show the fault
        EXPECT_EQ(everyStep, format == OutputFormat::Analyze);
        EXPECT_TRUE(fullEveryStep);
        // Two empty texts would also compare equal, so the reference must be shown to hold
        // something.
        EXPECT_GT(full.size(), 0u);
        EXPECT_EQ(streamed, full);
    }
}

// A reader that goes away while SIGPIPE is ignored: the reason, exit 1.
TEST(Runner, ClosedPipeWithSigpipeIgnored) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    // With the read end closed before the child starts, its first write to stdout already fails.
    // Were SIGPIPE not ignored, the signal would end the child and WIFEXITED below would be false.
    close(out[0]);
    const pid_t pid = StartBinary({"--time", "10000"}, out[1], err[1], true);
    close(out[1]);
    // The child has its own copy of this end. While the parent kept one open, ReadAll() would
    // never see the end of the pipe.
    close(err[1]);
    const std::string text = ReadAll(err[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(text, std::string("thermoreg-run: writing the output: ") + std::strerror(EPIPE) + "\n");
}

// With stderr on a terminal, a run of over a second draws a progress bar
// there, ending at 100 %, while stdout still gets only the lines.
TEST(Runner, ProgressBarOnATerminal) {
    // The bar waits a second, and a run past the fixed point takes less:
    // the data go to a pipe that is left full for longer than that.
    int data[2];
    ASSERT_EQ(pipe(data), 0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // forkpty() has made the new terminal the child's stdin, stdout and stderr. Only stdout is
        // moved to the pipe, so stderr stays on the terminal.
        dup2(data[1], STDOUT_FILENO);
        close(data[0]), close(data[1]);
        execl(THERMOREG_RUN_BINARY, THERMOREG_RUN_BINARY, "--time", "2500", static_cast<char*>(nullptr));
        // Reached only if execl() fails. _exit() ends the forked copy of the test process without
        // running its exit handlers or flushing the stdio buffers it inherited.
        _exit(127);
    }
    close(data[1]);
    // Nobody reads during this time, so the runner fills the pipe and blocks. At 1.5 seconds it is
    // past the one second the bar waits for.
    usleep(1500000);
    std::string terminal, lines;
    char buf[4096];
    pollfd fds[2] = {{master, POLLIN, 0}, {data[0], POLLIN, 0}};
    // Reads both streams as they become ready, since draining just one could leave the child
    // blocked on the other. The counter holds how many are still open, and the loop ends when it
    // reaches 0.
    for (int open = 2; open > 0;) {
        // poll() returns 0 after 60 seconds without data, so a stuck child fails the test instead
        // of hanging it.
        ASSERT_GT(poll(fds, 2, 60000), 0);
        for (pollfd& p : fds) {
            // A finished stream has its descriptor set to -1, which poll() skips.
            if (p.fd < 0 || p.revents == 0) continue;
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n > 0) (p.fd == master ? terminal : lines).append(buf, std::size_t(n));
            else p.fd = -1, --open;  // end of the pipe; EIO once the pty's child is gone
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master), close(data[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(terminal.find("100%"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find('#'), std::string::npos);
    // 2500 seconds at 100 lines a second are 250000 lines. Together with the next check this shows
    // that no data was lost and no part of the bar reached stdout.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 250000);
    EXPECT_EQ(lines.find('%'), std::string::npos);
}

// Bar only where it cannot land inside the data lines.
TEST(Runner, ProgressBarOnlyOnATerminalOfItsOwn) {
    int a = -1, aSlave = -1, b = -1, bSlave = -1;
    ASSERT_EQ(openpty(&a, &aSlave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&b, &bSlave, nullptr, nullptr, nullptr), 0);
    const int file = open("/dev/null", O_WRONLY);
    ASSERT_GE(file, 0);
    // The new descriptor has a different number but leads to the same device, so comparing
    // descriptor numbers would not be enough to recognise it.
    const int sameTerminal = open(ttyname(aSlave), O_WRONLY);  // another descriptor, same terminal
    ASSERT_GE(sameTerminal, 0);
    // A bar is expected when err is a terminal and out does not lead to that same terminal. The
    // order of the two descriptors matters, as the first and fifth cases show by swapping them.
    struct {
        const char* name;
        int out, err;
        bool bar;
    } cases[] = {
        {"data to a file", file, aSlave, true},
        {"data to another terminal", bSlave, aSlave, true},
        {"data to the same terminal", aSlave, aSlave, false},
        {"data to the same terminal, opened again", sameTerminal, aSlave, false},
        {"stderr to a file", aSlave, file, false},
        {"no terminal", file, file, false},
    };
    for (const auto& c : cases) EXPECT_EQ(thermoreg::ProgressBarWanted(c.out, c.err), c.bar) << c.name;
    for (int fd : {a, aSlave, b, bSlave, file, sameTerminal}) close(fd);
}

namespace {

// Keeps empty pieces, so the number of parts is always one more than the number of separators.
// "a,,b" split at a comma gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> SplitAt(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i; (i = text.find(at, start)) != std::string::npos; start = i + 1)
        parts.push_back(text.substr(start, i - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

// One run with several sensors gives each sensor's output bit for bit as a
// run with that sensor alone, in every format.
TEST(Runner, SeveralSensorsEachAsAlone) {
    // The third sensor is written as x4 and 03 on purpose: the headings expected below say 4 and
    // 3, so they must be built from the parsed numbers and not from the text given.
    const std::vector<std::vector<std::string>> sensors = {{"5", "5", "5"}, {"2", "5", "5"}, {"x4", "11", "03"}};
    const std::vector<std::string> common = {"--time", "20", "--temperature", "-37", "--decimal-separator", ","};
    for (const char* format : {"", "--csv", "--final", "--analyze"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = common, names;
        // The empty format stands for the default lines. It must not be passed on, as an empty
        // string would be an argument of its own.
        if (*format) args.push_back(format);
        std::vector<std::string> alone;
        for (const auto& s : sensors) {
            args.insert(args.end(), {"--sensor", s[0], s[1], s[2]});
            std::vector<std::string> one = common;
            if (*format) one.push_back(format);
            one.insert(one.end(), {"--sensor", s[0], s[1], s[2]});
            const auto r = RunBinary(one, {"LC_ALL=C"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            alone.push_back(r.out);
        }
        const auto all = RunBinary(args, {"LC_ALL=C"});
        ASSERT_EQ(all.exitCode, 0) << all.err;
        const std::string name[] = {"5 5 5", "2 5 5", "4 11 3"};
        const std::string format_ = format;
        // Only the run with several sensors puts a heading above each analysis, so the headings
        // are added here to the outputs of the single runs.
        if (format_ == "--analyze") {
            EXPECT_EQ(all.out, "sensor " + name[0] + "\n" + alone[0] + "sensor " + name[1] + "\n" + alone[1] +
                                   "sensor " + name[2] + "\n" + alone[2]);
            continue;
        }
        if (format_ == "--final") {
            // One line per sensor, in the order in which they were given.
            EXPECT_EQ(all.out, alone[0] + alone[1] + alone[2]);
            continue;
        }
        const auto lines = SplitLines(all.out);
        std::vector<std::vector<std::string>> columns(3);
        for (int k = 0; k < 3; ++k) columns[k] = SplitLines(alone[k]);
        ASSERT_EQ(lines.size(), columns[0].size());
        const char separator = format_ == "--csv" ? ',' : '\t';
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto fields = SplitAt(lines[i], separator);
            // The comma asked for as decimal separator must not reach the CSV numbers. If it did,
            // splitting at commas would give more than the four fields t and three values.
            if (separator == ',') {
                // t, then each sensor's value from its own "t,T" line.
                ASSERT_EQ(fields.size(), 4u) << lines[i];
                if (i == 0) {
                    EXPECT_EQ(lines[0], "t,T_5_5_5,T_2_5_5,T_4_11_3");
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(fields[0] + "," + fields[std::size_t(k) + 1], columns[k][i]) << "line " << i;
            } else {
                // The default lines carry no time, only one value per sensor with tabs between
                // them.
                ASSERT_EQ(fields.size(), 3u) << lines[i];
                for (int k = 0; k < 3; ++k) ASSERT_EQ(fields[std::size_t(k)], columns[k][i]) << "line " << i;
            }
        }
    }
}

// Sends `sig` to a runner whose output has begun, takes the rest of it and
// checks that the runner died of the signal, silently, after a whole line.
static std::string EndBySignal(pid_t pid, int sig, int out, int err, std::string text) {
    // The caller must have closed its own write ends of both pipes, or the reads below would not
    // end. The child may be blocked in a write at this moment, and draining the pipe is what lets
    // it finish its line.
    kill(pid, sig);
    text += ReadAll(out);
    const std::string errors = ReadAll(err);
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    // WIFSIGNALED holds only for a process that the signal really ended. A handler that called
    // exit(), even with 128 plus the signal number, would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(!text.empty() && text.back() == '\n');
    return text;
}

// Interrupted, the runner still ends its output on a whole line, and dies of
// the signal as it would without catching it.
TEST(Runner, SignalLeavesWholeLines) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = StartBinary({"--time", "10000", "--decimal-separator", ","}, out[1], err[1]);
        close(out[1]);
        close(err[1]);
        std::string text;
        char buf[1 << 16];
        // 150000 bytes are more than a pipe holds by default on Linux, so the run is well under
        // way when the signal is sent. A read may stop in the middle of a line; the rest is joined
        // on by EndBySignal().
        while (text.size() < 150000) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            ASSERT_GT(n, 0);
            text.append(buf, std::size_t(n));
        }
        text = EndBySignal(pid, sig, out[0], err[0], std::move(text));
        // The same check in EndBySignal() is an EXPECT, which lets the test go on. This one stops
        // it before a broken last line is compared.
        ASSERT_TRUE(!text.empty() && text.back() == '\n');
        const auto lines = SplitLines(text);
        // The full run has 1,000,000 lines, so fewer show that the signal cut it short.
        ASSERT_LT(lines.size(), 1000000u);
        CollectingView view;
        // Rounds up to a run that has at least as many lines: 12345 lines give 12345 / 100 + 1 =
        // 124 seconds, or 12400 lines. The comparison relies on early lines not depending on the
        // total time.
        view.time = std::to_string(lines.size() / 100 + 1);
        thermoreg::SimulationRun run(view, ",");
        ASSERT_TRUE(run.Run());
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], view.lines[i]) << "line " << i + 1;
    }
}

// The handler is in place before every kind of output: a signal while a
// write is blocked on a slow reader still leaves whole lines, and the
// runner dies of it. A pipe of one page keeps the writer blocked.
TEST(Runner, SignalLeavesWholeLinesInEveryOutput) {
    const std::vector<std::string> modes[] = {
        {"--time", "10000"},
        {"--time", "10000", "--csv"},
        {"--loop", "--kc", "5", "--ti", "40", "--time", "10000"},
        {"--loop", "--kc", "5", "--ti", "40", "--time", "10000", "--csv"},
        {"--field", "0.5"},
        {"--field", "0.5", "--csv"},
    };
    for (const auto& args : modes) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        // The call returns the size actually set, or -1 on failure. With so little room the child
        // soon blocks in a write.
        ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
        const pid_t pid = StartBinary(args, out[1], err[1]);
        close(out[1]);
        close(err[1]);
        // Output has begun, and more waits behind the full pipe.
        std::string text(4096, '\0');
        std::size_t got = 0;
        while (got < 100) {
            const ssize_t n = read(out[0], text.data() + got, text.size() - got);
            ASSERT_GT(n, 0);
            got += std::size_t(n);
        }
        // Drops the zero bytes left from the buffer's initial size, which would otherwise end up
        // in the middle of the text.
        text.resize(got);
        text = EndBySignal(pid, SIGTERM, out[0], err[0], std::move(text));
        ASSERT_FALSE(text.empty());
        // Every line whole: as many fields as the first.
        const auto lines = SplitLines(text);
        // Counts the separators, blanks and commas together, so one measure serves both the plain
        // and the CSV outputs.
        const auto fields = [](const std::string& line) { return std::count(line.begin(), line.end(), ' ') +
                                                                  std::count(line.begin(), line.end(), ','); };
        // The second line is the yardstick and the first is not compared, so a heading may differ.
        // With fewer than two lines the loop does not run.
        for (std::size_t i = 1; i < lines.size(); ++i)
            ASSERT_EQ(fields(lines[i]), fields(lines[1])) << "line " << i + 1 << ": " << lines[i];
    }
}

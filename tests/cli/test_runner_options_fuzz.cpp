// The runner's whole reading of a command line, in process: parsing, then
// every value converted into settings as the commands do before any run.
// Each of many seeded, hostile command lines must end in options and
// settings, a usage error (exit 2) or a refusal (exit 1) of the documented
// kinds, those of the regulator, the relay test and the measured commands
// naming their option first;
// never a crash, undefined behaviour (the sanitizer build runs this too) or
// another exception.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console_view.h"
#include "field_output.h"
#include "loop_values.h"
#include "measured_commands.h"
#include "option_text.h"
#include "relay_command.h"
#include "runner_options.h"
#include "text/text_to_int.h"

namespace thermoreg {
namespace {

// Every option the usage texts name: a new option is fuzzed without
// touching this test.
std::vector<std::string> OptionNames() {
    const std::string usage = std::string(kRunnerUsage) + kLoopUsage + kMeasuredUsage + kRelayUsage;
    std::set<std::string> names = {"-h"};
    // "--" and a word of lower-case letters and inner dashes.
    auto word = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < usage.size() && word(usage[end])) ++end;
        while (end > at + 2 && usage[end - 1] == '-') --end;
        if (end > at + 2 && usage[at + 2] != '-') names.insert(usage.substr(at, end - at));
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> HostileValues() {
    std::vector<std::string> values = {
        "", " ", "  5", "5 ", "5\t", "inf", "-inf", "nan", "NaN", "1e400", "-1e400", "1e-400", "-0", "0", "0x", "0x10",
        "1,5", "1.5", "0,05", "0.05", ",", ".", "-", "+", "+5", "1e", "e5", "5e+", "--", "-5", "1.", ".5",
        "1e308", "4.9e-324", "2.5", "1.1", "10", "10.005", "0.01", "0.001", "1e6", "1e12", "1e13", "99999999999",
        "2147483648", "-2147483649", "18446744073709551616", "5", "1", "8", "11", "15", "16", "500", "10000", "10001",
        "p", "pi", "pid", "pd", "simc", "zn", "cc", "amigo", "lambda", "migo", "c", "python", "fopdt", "sopdt",
        "ipdt", "auto", "t,u,y", "a,,b", "/nonexistent/record.csv", "\xff\xfe", "\xd0\x9f", "\xe2\x80\xae",
        "\x1b[31m", "\x7f", "\\", "'", "\""};
    values.push_back(std::string("5\0" "5", 3));                              // a NUL inside
    values.push_back(std::string(1, '\0'));
    values.push_back(std::string(5000, '9'));                                 // overlong digits
    values.push_back("0." + std::string(400, '0') + "1");
    values.push_back(std::string(300, '0') + "5");
    values.push_back(std::string(100000, 'x'));                               // huge
    values.push_back("1" + std::string(400, '0') + ",5");
    return values;
}

std::string RandomBytes(std::mt19937& random) {
    std::string bytes(random() % 12, '\0');
    for (char& ch : bytes) ch = char(random());
    return bytes;
}

// A refusal of the regulator's or the relay test's values: "--option: ...".
void ExpectNamesAnOption(const std::string& message, const std::set<std::string>& names) {
    const std::size_t colon = message.find(": ");
    ASSERT_NE(colon, std::string::npos) << EchoValue(message);
    EXPECT_TRUE(names.count(message.substr(0, colon))) << EchoValue(message);
}

TEST(RunnerOptionsFuzz, EveryCommandLineEndsInSettingsOrADocumentedRefusal) {
    const std::vector<std::string> names = OptionNames();
    ASSERT_GT(names.size(), 40u);  // the usage texts were read
    const std::set<std::string> known(names.begin(), names.end());
    const std::vector<std::string> values = HostileValues();
    const int devNull = open("/dev/null", O_WRONLY);
    ASSERT_GE(devNull, 0);
    LineWriter out(devNull);
    std::mt19937 random(20270101);
    int usage = 0, refused = 0, settled = 0, valuesRead = 0;
    for (int n = 0; n < 60000; ++n) {
        // A command (or none) and a few options, most with a value, so
        // that the command lines get past the usage checks often enough;
        // now and then a word out of place or random bytes.
        std::vector<std::string> args;
        static const char* const kCommands[] = {"--tune", "--loop",   "--bode", "--relay", "--export",
                                                "--field", "--record", "--data", ""};
        const std::string command = kCommands[random() % std::size(kCommands)];
        if (!command.empty()) args.push_back(command);
        if (command == "--export") args.push_back(random() % 2 ? "c" : "python");
        if (command == "--data") args.insert(args.end(), {"/nonexistent.csv", "--identify"});
        if (command == "--loop" && random() % 2) args.insert(args.end(), {"--kc", "2", "--ti", "50"});
        if (command == "--loop" && random() % 3 == 0) args.insert(args.end(), {"--rule", "migo"});
        const int words = int(random() % 5);
        for (int w = 0; w < words; ++w) {
            const unsigned pick = random() % 16;
            if (pick < 13) {
                args.push_back(names[random() % names.size()]);
                if (random() % 5 != 0) args.push_back(values[random() % values.size()]);
            } else if (pick < 15) {
                args.push_back(values[random() % values.size()]);
            } else {
                args.push_back(RandomBytes(random));
            }
        }
        std::string error;
        std::optional<RunnerOptions> options;
        try {
            options = ParseRunnerOptions(args, error);
        } catch (...) {
            ADD_FAILURE() << "the parser threw on case " << n;
            continue;
        }
        if (!options) {
            EXPECT_FALSE(error.empty()) << n;
            ++usage;
            continue;
        }
        EXPECT_TRUE(error.empty()) << n;
        if (options->help) continue;
        const std::string separator = options->separator.value_or(random() % 2 ? "," : ".");
        // As main does: the inputs, then the command's values.
        bool inputsRead = false;
        try {
            ConsoleView view(options->fields, options->format, out, nullptr, separator);
            const RunInputs inputs = ReadRunInputs(view);
            inputsRead = true;
            if (options->measured.Active()) {
                if (options->measured.record) (void)ReadStepTestValues(options->measured, separator);
#ifdef THERMOREG_HAVE_IDENTIFICATION
                if (options->measured.data) {
                    (void)ReadFitWindow(options->measured, separator);
                    (void)ReadRecordColumns(options->measured.columns);
                }
#endif
                ++valuesRead;
            } else if (options->field) {
                (void)FieldStep(*options->field, inputs.Steps());
            } else if (options->relay.relay) {
                (void)ReadRelayValues(options->relay, options->loop, separator);
                ++valuesRead;
            } else if (options->loop.command != LoopCommand::None) {
                (void)ReadLoopValues(options->loop, separator);
                ++valuesRead;
            }
            ++settled;
        } catch (const MeasuredRefusal& e) {
            ExpectNamesAnOption(e.what(), known);
            ++refused;
        } catch (const EConvertError& e) {
            // main names the field's option in front of the conversion's message.
            EXPECT_FALSE(inputsRead) << EchoValue(e.Message());
            EXPECT_FALSE(FirstUnconvertedOption(options->fields).empty()) << EchoValue(e.Message());
            (void)SafeMessage(e.Message());
            ++refused;
        } catch (const EInputError& e) {
            if (inputsRead && !options->field) ExpectNamesAnOption(e.Message(), known);
            EXPECT_FALSE(SafeMessage(e.Message()).empty());
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "case " << n << " threw " << EchoValue(e.what());
        }
    }
    close(devNull);
    std::printf("usage %d refused %d settled %d values read %d\n", usage, refused, settled, valuesRead);
    // Every outcome is reached in numbers, so that a change of the
    // generator that leaves the conversion unexercised fails here.
    EXPECT_GT(usage, 3000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(settled, 1000);
    EXPECT_GT(valuesRead, 500);
}

}  // namespace
}  // namespace thermoreg

// The measured record's reader: the files it reads, and the refusals with
// their lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "record/record_reader.h"
#include "record/step_test_log.h"

using namespace thermoreg;

namespace {

// n samples "t<sep>u<sep>y" with t = start + k * 0.5, u stepping at k = 5.
std::string Samples(int n, const std::string& sep = ",", double start = 0, const std::string& decimal = ".") {
    std::string text;
    for (int k = 0; k < n; ++k) {
        // std::to_string prints a double with six decimals, so with start 0 and k = 19 the fields
        // are "9.500000" and "23.750000". That rounding lets the cases compare the parsed numbers
        // exactly with short literals.
        std::string t = std::to_string(start + 0.5 * k), y = std::to_string(1.25 * k);
        // Both numbers take the wanted decimal mark in place. The input field needs no such step,
        // as it is the whole number 0 or 10. A decimal comma goes with a separator other than the
        // comma, or the fields would split in two.
        for (std::string* s : {&t, &y})
            if (const auto at = s->find('.'); at != std::string::npos) s->replace(at, 1, decimal);
        text += t + sep + (k < 5 ? "0" : "10") + sep + y + "\n";
    }
    return text;
}

// One file that must be read, with the columns asked for and what the record must then hold. Empty
// columns leave the choice to the reader, which is then expected to take the first three fields as
// time, input and output.
struct GoodCase {
    const char* name;
    std::string text;
    RecordColumns columns;
    char separator;
    double firstTime, lastTime, lastInput, lastOutput;
    std::size_t samples;
};

class ReadRecordGood : public testing::TestWithParam<GoodCase> {};

TEST_P(ReadRecordGood, ReadsTheColumnsChosen) {
    const GoodCase& c = GetParam();
    const RecordResult result = ReadRecord(c.text, c.columns);
    // FAIL returns from the test, so the std::get below is reached only when the variant holds a
    // record, and a refusal shows its own message.
    if (const auto* e = std::get_if<RecordError>(&result)) {
        FAIL() << RecordErrorMessage(*e, RecordLanguage::English, e->field);
    }
    const MeasuredRecord& r = std::get<MeasuredRecord>(result);
    EXPECT_EQ(r.separator, c.separator);
    ASSERT_EQ(r.Size(), c.samples);
    EXPECT_EQ(r.time.front(), c.firstTime);
    EXPECT_EQ(r.time.back(), c.lastTime);
    EXPECT_EQ(r.input.back(), c.lastInput);
    EXPECT_EQ(r.output.back(), c.lastOutput);
}

std::string Header(const std::string& h, const std::string& body) { return h + "\n" + body; }

// The expected ends follow from the generators: 20 samples end at t = 19 * 0.5 = 9.5 and y = 19 *
// 1.25 = 23.75, and 25 samples from 100 end at 112 and 30. The case names become parts of the test
// names, so they must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadRecordGood,
    testing::Values(
        GoodCase{"comma", Samples(20), {}, ',', 0, 9.5, 10, 23.75, 20},
        GoodCase{"byte_order_mark", "\xEF\xBB\xBFt,u,y\n" + Samples(20), {"t", "u", "y"}, ',', 0, 9.5, 10, 23.75, 20},
        GoodCase{"semicolon_decimal_comma_russian_header",
                 Header("время, с;мощность;температура", Samples(25, ";", 100, ",")),
                 {"время, с", "мощность", "температура"}, ';', 100, 112, 10, 30, 25},
        GoodCase{"tab_decimal_comma_crlf_no_final_end",
                 [] {
                     std::string s = Samples(20, "\t", 0, ",");
                     std::string out;
                     for (char ch : s) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                     // Each line end is two characters by now, so dropping two removes the final
                     // CRLF whole and the last sample ends with the file.
                     out.resize(out.size() - 2);
                     return out;
                 }(),
                 {}, '\t', 0, 9.5, 10, 23.75, 20},
        GoodCase{"comments_blank_lines_spaces",
                 "# logger 7\n\n  t , u , y\n" + Samples(10, " , ") + "   \n# mid\n" + Samples(30, " , ").substr(
                     Samples(10, " , ").size()),
                 {"t", "u", "y"}, ',', 0, 14.5, 10, 36.25, 30},
        GoodCase{"columns_by_index_reordered", "y,pad,u,t\n1,x,0,0\n" + [] {
                     std::string s;
                     // Here y is the first field, u the third and t the fourth, hence the
                     // one-based choice {"4", "3", "1"}. The last row, k = 19, is "19,x,5,38";
                     // with the row for t = 0 written before the loop that makes 20 samples.
                     for (int k = 1; k < 20; ++k) s += std::to_string(k) + ",x," + (k < 3 ? "0" : "5") + "," + std::to_string(k * 2) + "\n";
                     return s;
                 }(),
                 {"4", "3", "1"}, ',', 0, 38, 5, 19, 20},
        GoodCase{"negative_first_time_uneven_plus_exponent",
                 [] {
                     std::string s;
                     // The extra 0.1 on odd rows makes the time steps alternate between 0.35 and
                     // 0.15, uneven but still increasing. The last time is -3.5 + 4.75 + 0.1 =
                     // 1.35. The output "-0" may be read as negative zero, which compares equal to
                     // the expected 0.
                     for (int k = 0; k < 20; ++k)
                         s += std::to_string(-3.5 + 0.25 * k + (k % 2) * 0.1) + ";+" + (k < 10 ? "1e1" : "2E1") + ";-0\n";
                     return s;
                 }(),
                 {}, ';', -3.5, 1.35, 20, 0, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// One file that must be refused. A line of 0 stands for an error that belongs to no single line,
// such as too few samples. The field is the text the message quotes: the offending entry, a
// column's name or number, or the sample count.
struct BadCase {
    const char* name;
    std::string text;
    RecordColumns columns;
    RecordErrorCode code;
    std::size_t line;
    std::string field;
    std::string english, russian;
};

class ReadRecordBad : public testing::TestWithParam<BadCase> {};

TEST_P(ReadRecordBad, RefusesNamingTheLine) {
    const BadCase& c = GetParam();
    const RecordResult result = ReadRecord(c.text, c.columns);
    // This must stop the test on failure, since std::get on a variant that holds a record would
    // throw.
    ASSERT_TRUE(std::holds_alternative<RecordError>(result));
    const RecordError& e = std::get<RecordError>(result);
    EXPECT_EQ(int(e.code), int(c.code));
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.field, c.field);
    // An empty expected message means that the wording is not checked for this case, only the
    // code, line and field.
    if (!c.english.empty()) {
        EXPECT_EQ(RecordErrorMessage(e, RecordLanguage::English, e.field), c.english);
    }
    if (!c.russian.empty()) {
        EXPECT_EQ(RecordErrorMessage(e, RecordLanguage::Russian, e.field), c.russian);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadRecordBad,
    testing::Values(
        BadCase{"not_a_number", "t,u,y\n0,0,1\n1,0,2\n2,x,3\n" + Samples(30, ",", 3), {}, RecordErrorCode::NotANumber, 4, "x",
                "line 4: 'x' is not a number", "строка 4: 'x' — не число"},
        BadCase{"decimal_comma_with_comma_separator", "0,0,1\n1,0,2.5\n2;0;3\n", {}, RecordErrorCode::NotANumber, 3, "2;0;3", "", ""},
        BadCase{"nan", Samples(5) + "2.5,nan,1\n", {}, RecordErrorCode::NotFinite, 6, "nan",
                "line 6: 'nan' is not a finite number", ""},
        BadCase{"inf_after_comment", "# c\n" + Samples(3) + "1.5,1,-inf\n", {}, RecordErrorCode::NotFinite, 5, "-inf", "", ""},
        BadCase{"out_of_range", Samples(3) + "1.5,1,1e999\n", {}, RecordErrorCode::NotFinite, 4, "1e999", "", ""},
        BadCase{"time_repeats", Samples(3) + "1,1,1\n", {}, RecordErrorCode::TimeNotIncreasing, 4, "1",
                "line 4: the time '1' does not increase", "строка 4: время '1' не больше предыдущего"},
        BadCase{"empty_field", "0,,1\n", {}, RecordErrorCode::NotANumber, 1, "", "", ""},
        BadCase{"too_few", Samples(19), {}, RecordErrorCode::TooFewSamples, 0, "19",
                "19 samples, at least 20 needed", "отсчётов 19, нужно не меньше 20"},
        BadCase{"empty_file", "", {}, RecordErrorCode::TooFewSamples, 0, "0", "", ""},
        BadCase{"input_constant", [] { std::string s; for (int k = 0; k < 25; ++k) s += std::to_string(k) + ",3," + std::to_string(k) + "\n"; return s; }(),
                {}, RecordErrorCode::InputConstant, 0, "", "the input never changes", "входной сигнал не меняется"},
        BadCase{"unknown_name", "t,u,y\n" + Samples(20), {"t", "power", "y"}, RecordErrorCode::UnknownColumn, 1, "power",
                "line 1: no column named 'power'", "строка 1: нет столбца с именем 'power'"},
        BadCase{"name_without_header", Samples(20), {"t", "u", "y"}, RecordErrorCode::UnknownColumn, 0, "t", "", ""},
        BadCase{"index_zero", Samples(20), {"0", "2", "3"}, RecordErrorCode::BadColumnIndex, 0, "0", "", ""},
        BadCase{"index_beyond_every_line", Samples(20), {"1", "2", "4"}, RecordErrorCode::BadColumnIndex, 0, "4", "", ""},
        BadCase{"line_short_of_a_column", Samples(3) + "1.5,1\n", {}, RecordErrorCode::MissingColumn, 4, "3",
                "line 4: no column 3", "строка 4: нет столбца 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the logger writes, the reader reads back to the bit.
TEST(ReadRecord, ReadsTheStepTestLogBack) {
    std::vector<double> values;
    for (int n = 1; n <= 5000; ++n) values.push_back(100.0 * (1 - std::exp(-n / 1234.5)) / 3);
    StepTestSettings s;
    // A sample every 37 steps of 0.01 s is 0.37 s apart, and the input steps at step 1000. Sample
    // 27 falls on step 999, still before it, and sample 28 on step 1036, which is what the last
    // two checks rely on.
    s.sampleSteps = 37, s.stepSteps = 1000, s.noise = 0.3, s.quantum = 0.01, s.seed = 7;
    const std::vector<StepTestSample> log = LogStepTest(values, 150, s);
    std::string text = StepTestCsvHeader();
    for (const StepTestSample& sample : log) text += StepTestCsvLine(sample);
    const RecordResult result = ReadRecord(text);
    ASSERT_TRUE(std::holds_alternative<MeasuredRecord>(result));
    const MeasuredRecord& r = std::get<MeasuredRecord>(result);
    ASSERT_EQ(r.Size(), log.size());
    EXPECT_EQ(r.header, (std::vector<std::string>{"t", "u", "y"}));
    for (std::size_t i = 0; i < log.size(); ++i) {
        // Exact equality holds only if the logger prints enough digits for each double to be
        // recovered from its text, noise included.
        ASSERT_EQ(r.time[i], log[i].time);
        ASSERT_EQ(r.input[i], log[i].input);
        ASSERT_EQ(r.output[i], log[i].output);
    }
    EXPECT_EQ(r.time[1], 0.37);
    EXPECT_EQ(r.input[27], 0);   // 9.99 s
    EXPECT_EQ(r.input[28], 150);  // 10.36 s
}

// The logger: time, step, noise and quantum as its header says.
TEST(StepTestLog, SamplesTheRunAfterTheStepWithSeededNoise) {
    std::vector<double> values;
    // Multiples of 0.125 are exact in binary, so the outputs can be compared without a tolerance.
    for (int n = 1; n <= 1000; ++n) values.push_back(n * 0.125);
    StepTestSettings s;
    s.sampleSteps = 100, s.stepSteps = 250;
    const std::vector<StepTestSample> clean = LogStepTest(values, 200, s);
    ASSERT_EQ(clean.size(), 13u);  // 0, 1, ..., 12 s; 12.5 s is the last step
    EXPECT_EQ(clean[2].input, 0);
    EXPECT_EQ(clean[2].output, 0);
    EXPECT_EQ(clean[3].input, 200);
    // Sample 3 is at step 300, 50 steps after the input's step at 250. values[0] is the output
    // after one step, so 50 steps are at index 49; sample 12, at step 1200, likewise reads index
    // 949.
    EXPECT_EQ(clean[3].output, values[50 - 1]);
    EXPECT_EQ(clean[12].time, 12);
    EXPECT_EQ(clean[12].output, values[950 - 1]);
    s.noise = 0.5, s.quantum = 0.25, s.seed = 3;
    const std::vector<StepTestSample> noisy = LogStepTest(values, 200, s);
    // A second generator with the logger's seed repeats its numbers, provided that one is drawn
    // for each sample, those before the step included. An extra or skipped draw would shift all
    // later ones.
    GaussianNoise plain(3);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // Noise is added before rounding to the quantum. A clean 6.25 with a draw of 0.3 gives
        // 6.4, which is 25.6 quanta, rounded to 26 and so to 6.5.
        const double q = std::round((clean[i].output + 0.5 * plain.Next()) / 0.25) * 0.25;
        EXPECT_EQ(noisy[i].output, q + 0.0) << i;
    }
}

// Box-Muller's pairs from mt19937_64: the first numbers of seed 1, and the
// moments of many.
TEST(GaussianNoise, IsTheStandardEngineThroughBoxMuller) {
    std::mt19937_64 engine(1);
    // The shift keeps the top 53 bits, as many as a double holds exactly. Adding 1 puts u1 in (0,
    // 1], so its logarithm stays finite, while u2 lies in [0, 1). u1 must be drawn first.
    const double u1 = double((engine() >> 11) + 1) * 0x1p-53, u2 = double(engine() >> 11) * 0x1p-53;
    GaussianNoise noise(1);
    EXPECT_EQ(noise.Next(), std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.141592653589793 * u2));
    // The second number is the sine half of the same pair, so it takes no new draws from the
    // engine.
    EXPECT_EQ(noise.Next(), std::sqrt(-2 * std::log(u1)) * std::sin(2 * 3.141592653589793 * u2));
    double sum = 0, squares = 0;
    constexpr int kCount = 200000;
    for (int i = 0; i < kCount; ++i) {
        const double z = noise.Next();
        sum += z, squares += z * z;
    }
    // For 200000 independent standard normal draws the mean has a standard error near 0.0022 and
    // the mean square one near 0.0032, so 0.01 leaves room for both. The fixed seed makes the
    // outcome repeatable.
    EXPECT_NEAR(sum / kCount, 0, 0.01);
    EXPECT_NEAR(squares / kCount, 1, 0.01);
}

TEST(ReadRecordFile, ReadsAFileAndRefusesAMissingOne) {
    const std::string path = testing::TempDir() + "record-test.csv";
    // Binary mode keeps the line ends as written on platforms that translate them in text mode.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    const std::string text = Samples(40, ";", 0, ",");
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the buffered text, so it must come before the reader opens the path.
    std::fclose(f);
    const RecordResult good = ReadRecordFile(path);
    ASSERT_TRUE(std::holds_alternative<MeasuredRecord>(good));
    EXPECT_EQ(std::get<MeasuredRecord>(good).Size(), 40u);
    // Removing the file turns the same path into the missing one for the second half of the test.
    std::remove(path.c_str());
    const RecordResult missing = ReadRecordFile(path);
    ASSERT_TRUE(std::holds_alternative<RecordError>(missing));
    EXPECT_EQ(RecordErrorMessage(std::get<RecordError>(missing), RecordLanguage::English, std::get<RecordError>(missing).field),
              "cannot read the file: No such file or directory");
}

}  // namespace

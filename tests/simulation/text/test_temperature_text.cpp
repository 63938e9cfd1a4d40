/*
 * Checks how a temperature becomes text: fifteen significant digits, fixed or scientific, with a
 * decimal separator passed as a parameter. A table of exact texts covers the limits between the
 * two forms, and random doubles are compared with a plain reference version. Other tests decide
 * which separators are acceptable, what a run prints when given a refused one, and how the user's
 * locale supplies one. Some tests change the process's C locale or environment, which all tests in
 * the program share, so they put it back or unset it afterwards.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "collecting_view.h"
#include "numeric_print.h"
#include "reference_model.h"
#include "run/simulation_run.h"
#include "text/temperature_text.h"

using thermoreg::TemperatureText;

namespace {

// Both expected texts are written out in full. They are the same wherever no fractional part is
// printed, as in "1E-5".
struct Case {
    const char* name;
    double value;
    const char* dot;    // with "." as separator
    const char* comma;  // with ","
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixed form runs from 0.0001 up to, but not including, 1E15; outside that range the exponent
// form takes over, without a plus sign or padding zeros. The choice follows rounding:
// 999999999999999.9 has fifteen nines before the point, rounds up to sixteen digits and so prints
// as "1E15". Trailing zeros are dropped, and negative zero loses its sign. The plane values are a
// chain, each 0.00188 times the one before: 0.376 * 0.00188 = 0.00070688.
const Case kCases[] = {
    {"zero", 0.0, "0", "0"},
    {"negative_zero", -0.0, "0", "0"},
    {"plane1", 0.376, "0.376", "0,376"},
    {"plane2", 0.00070688, "0.00070688", "0,00070688"},
    {"plane3", 1.3289344e-6, "1.3289344E-6", "1,3289344E-6"},
    {"plane4", 2.498396672e-9, "2.498396672E-9", "2,498396672E-9"},
    {"default_final", 119.639900960597, "119.639900960597", "119,639900960597"},
    {"one_e_minus_5", 1e-5, "1E-5", "1E-5"},
    {"one_and_half_e_minus_7", 1.5e-7, "1.5E-7", "1,5E-7"},
    {"fixed_lowest", 0.0001, "0.0001", "0,0001"},
    {"fixed_lowest_digits", 0.000123456, "0.000123456", "0,000123456"},
    {"scientific_highest_small", 0.0000999, "9.99E-5", "9,99E-5"},
    {"integer", 200.0, "200", "200"},
    {"negative_integer", -50.0, "-50", "-50"},
    {"fraction", 123.456, "123.456", "123,456"},
    {"negative_fraction", -0.75058624, "-0.75058624", "-0,75058624"},
    {"third", 1.0 / 3, "0.333333333333333", "0,333333333333333"},
    {"two_thirds", 2.0 / 3, "0.666666666666667", "0,666666666666667"},
    {"fifteen_integer_digits", 999999999999999.0, "999999999999999", "999999999999999"},
    {"one_e15", 1e15, "1E15", "1E15"},
    {"carry_out_of_nines", 999999999999999.9, "1E15", "1E15"},
    {"carry_into_integer", 9.9999999999999999e-1, "1", "1"},
    {"padded_integer", 1.2e14, "120000000000000", "120000000000000"},
    {"int_max", 2147483647.0, "2147483647", "2147483647"},
    {"int_min", -2147483648.0, "-2147483648", "-2147483648"},
    {"large", 1.2345678901234568e17, "1.23456789012346E17", "1,23456789012346E17"},
    // 18 digits end in "500" though the exact digits 16 to 19 read "4999":
    // the 15th digit goes up where straight rounding would keep it.
    {"rounding_by_eighteen_digits", 7.948912245206885, "7.94891224520689", "7,94891224520689"},
    {"double_max", DBL_MAX, "1.79769313486232E308", "1,79769313486232E308"},
    {"denormal_min", 4.9406564584124654e-324, "4.94065645841247E-324", "4,94065645841247E-324"},
    {"negative_small", -1.24544074740531e-8, "-1.24544074740531E-8", "-1,24544074740531E-8"},
};

class Text : public ::testing::TestWithParam<Case> {};

TEST_P(Text, FifteenDigitsFixedOrScientific) {
    const Case& c = GetParam();
    EXPECT_EQ(TemperatureText(c.value, "."), c.dot) << Bits(c.value);
    EXPECT_EQ(TemperatureText(c.value, ","), c.comma) << Bits(c.value);
}

// The generator copies the table, so a new row becomes a test of its own; its name has to be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Values, Text, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextSeparator, OneCharacterOfAnyLength) {
    // The literal is split because a hex escape swallows every hex digit that follows it:
    // "\xab376" would be read as one oversized escape. The separator is two bytes long but still
    // one character.
    EXPECT_EQ(TemperatureText(0.376, "\xd9\xab"), "0\xd9\xab" "376");  // Arabic decimal separator
    EXPECT_EQ(TemperatureText(1.5e-7, "\xd9\xab"), "1\xd9\xab" "5E-7");
}

// Against the plain printf-based transliteration of the definition: random
// bit patterns over the whole range, and values of the size a run produces.
TEST(TextAgainstTransliteration, RandomDoubles) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(20261222);
    std::uniform_real_distribution<double> temperatures(-300.0, 300.0);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds draw ordinary temperatures; even rounds reinterpret 64 random bits, which
        // reaches huge, tiny and denormal values that a uniform range would practically never hit.
        double v = i % 2 ? temperatures(rng) : std::bit_cast<double>(rng());
        // Random bits can also form infinities and NaNs, which have a test of their own below.
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(TemperatureText(v, "."), reference::Text(v)) << Bits(v);
    }
}

// A C locale with "," must not leak into the text: only the parameter counts.
TEST(TextAgainstTransliteration, IgnoresTheCLocale) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"), nullptr) << "the test locale (LOCPATH) is missing";
    // The destructor restores the locale even when a fatal assertion leaves the test early.
    // Without it, later tests in the same process would run with a decimal comma.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    // Proves that the comma locale is really active; otherwise the loop below would pass without
    // testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    for (const Case& c : kCases) {
        EXPECT_EQ(TemperatureText(c.value, "."), c.dot) << c.name;
        EXPECT_EQ(TemperatureText(c.value, ","), c.comma) << c.name;
    }
}

TEST(SingleCharacter, Utf8) {
    // What counts is code points, not bytes: sequences of one, two, three and four bytes all pass
    // as a single character.
    EXPECT_TRUE(thermoreg::IsSingleCharacter("."));
    EXPECT_TRUE(thermoreg::IsSingleCharacter(","));
    EXPECT_TRUE(thermoreg::IsSingleCharacter("\xd9\xab"));
    EXPECT_TRUE(thermoreg::IsSingleCharacter("\xe2\x80\xa4"));
    EXPECT_TRUE(thermoreg::IsSingleCharacter("\xf4\x8f\xbf\xbf"));  // U+10FFFF
    // Empty text, two characters and malformed sequences fail alike here, since the answer is just
    // yes or no; the reasons are told apart in the next test.
    EXPECT_FALSE(thermoreg::IsSingleCharacter(""));
    EXPECT_FALSE(thermoreg::IsSingleCharacter(".."));
    EXPECT_FALSE(thermoreg::IsSingleCharacter("\xd9"));       // cut short
    EXPECT_FALSE(thermoreg::IsSingleCharacter("\xd9\xab."));  // two
    EXPECT_FALSE(thermoreg::IsSingleCharacter("\xc0\x80"));  // overlong NUL
    EXPECT_FALSE(thermoreg::IsSingleCharacter("\xed\xa0\x80"));  // a surrogate
}

// What would make a printed value unreadable is refused, with the reason.
TEST(SeparatorProblem, OneCharacterThatCannotBePartOfANumber) {
    // An empty problem means the separator is accepted. The length is reported in characters: the
    // two-byte Arabic separator plus a point is three bytes but "not 2" characters. Bytes that are
    // not valid UTF-8 get their own reason, as no character could be counted or named in them.
    struct {
        const char* text;
        std::size_t size;  // for the zero byte
        const char* problem;
    } cases[] = {
        {".", 1, ""},
        {",", 1, ""},
        {"'", 1, ""},
        {"\xd9\xab", 2, ""},                 // Arabic decimal separator
        {"\xe2\x80\xa4", 3, ""},             // one dot leader
        {"\xe2\x82\xac", 3, ""},             // euro sign, a symbol
        // Invisible, or parts of a number in other scripts.
        {" ", 1, "must be a visible punctuation mark or symbol, not U+0020"},
        {"\xc2\xa0", 2, "must be a visible punctuation mark or symbol, not U+00A0"},      // no-break space
        {"\xe2\x80\x8b", 3, "must be a visible punctuation mark or symbol, not U+200B"},  // zero width space
        {"\xe2\x80\xae", 3, "must be a visible punctuation mark or symbol, not U+202E"},  // right-to-left override
        {"\xef\xbb\xbf", 3, "must be a visible punctuation mark or symbol, not U+FEFF"},
        {"\xe2\x80\xa8", 3, "must be a visible punctuation mark or symbol, not U+2028"},  // line separator
        {"\xcc\x81", 2, "must be a visible punctuation mark or symbol, not U+0301"},      // combining acute
        {"\xef\xbc\x95", 3, "must be a visible punctuation mark or symbol, not U+FF15"},  // fullwidth 5
        {"\xd9\xa3", 2, "must be a visible punctuation mark or symbol, not U+0663"},      // Arabic-Indic 3
        {"x", 1, "must be a visible punctuation mark or symbol, not U+0078"},
        {"\xf0\x9f\x98\x80", 4, ""},        // U+1F600, a symbol
        {"\xf3\xa0\x80\x81", 4, "must be a visible punctuation mark or symbol, not U+E0001"},  // a tag
        {"", 0, "is empty"},
        {",,", 2, "takes one character, not 2"},
        {"\xd9\xab.", 3, "takes one character, not 2"},
        {"\xc0\x80", 2, "is not valid UTF-8"},      // overlong
        {"\xe0\x80\xae", 3, "is not valid UTF-8"},  // overlong "."
        {"\xed\xa0\x80", 3, "is not valid UTF-8"},  // surrogate
        {"\xed\xbf\xbf", 3, "is not valid UTF-8"},  // surrogate
        {"\xf4\x90\x80\x80", 4, "is not valid UTF-8"},  // past U+10FFFF
        {"\xf5\x80\x80\x80", 4, "is not valid UTF-8"},
        {"\x80", 1, "is not valid UTF-8"},
        {"\xd9", 1, "is not valid UTF-8"},
        {"\xff", 1, "is not valid UTF-8"},
        {"0", 1, "cannot be a digit"},
        {"9", 1, "cannot be a digit"},
        {"+", 1, "cannot be a sign"},
        {"-", 1, "cannot be a sign"},
        {"E", 1, "cannot be E or e, the exponent's letter"},
        {"e", 1, "cannot be E or e, the exponent's letter"},
        {"\n", 1, "cannot be a control character (U+000A)"},
        {"\0", 1, "cannot be a control character (U+0000)"},
        {"\x7f", 1, "cannot be a control character (U+007F)"},
        {"\xc2\x85", 2, "cannot be a control character (U+0085)"},
        {"\x1f", 1, "cannot be a control character (U+001F)"},
    };
    // Passing pointer and size together keeps the zero byte as a text of length 1. Measured as a C
    // string it would have length 0 and be reported as empty.
    for (const auto& c : cases)
        EXPECT_EQ(thermoreg::DecimalSeparatorProblem({c.text, c.size}), c.problem) << "separator of " << c.size << " bytes: " << c.text;
}

TEST(TextSeparator, RefusedSeparatorPrintsAPoint) {
    CollectingView view;
    view.time = "1";
    thermoreg::SimulationRun run(view, "e");
    ASSERT_TRUE(run.Run());
    // Index 4 is the fifth step, the first non-zero value at the default sensor. It has both a
    // point and an exponent, so a separator "e" that slipped through would show as
    // "2e498396672E-9".
    EXPECT_EQ(view.lines.at(4), "2.498396672E-9");
}

// Not produced by a run, but the function is public: a defined text.
TEST(TextSpecialValues, InfinityAndNan) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double value;
        const char* text;
    } cases[] = {{inf, "INF"}, {-inf, "-INF"}, {nan, "NAN"}, {-nan, "NAN"}, {std::numeric_limits<double>::signaling_NaN(), "NAN"}};
    // The separator plays no part in these words, and a NaN prints without a sign even when
    // negated.
    for (const auto& c : cases) {
        char out[thermoreg::kTemperatureTextMax];
        // The filler makes the returned length count: if it were too long, '#' characters would
        // turn up in the compared string, and no terminating zero is relied on.
        std::memset(out, '#', sizeof out);
        const std::size_t n = thermoreg::FormatTemperature(c.value, ",", out);
        EXPECT_EQ(std::string(out, n), c.text) << Bits(c.value);
        EXPECT_EQ(TemperatureText(c.value), c.text);
    }
}

// The user's LC_NUMERIC as the environment sets it, "." where it names no
// locale. The "," locale is the tests' own (LOCPATH).
TEST(UserSeparator, FollowsLcNumeric) {
    // A null pointer stands for an unset variable. The rows show the precedence: LC_ALL wins over
    // LC_NUMERIC, which wins over LANG. With LC_NUMERIC "C" and a Russian LANG the separator is
    // therefore a point.
    struct {
        const char *all, *numeric, *lang, *separator;
    } cases[] = {
        {"ru_RU.UTF-8", nullptr, nullptr, ","},
        {"C", nullptr, nullptr, "."},
        {nullptr, "ru_RU.UTF-8", "C", ","},
        {nullptr, "C", "ru_RU.UTF-8", "."},
        {nullptr, nullptr, "ru_RU.UTF-8", ","},
        {"xx_NOWHERE.UTF-8", nullptr, nullptr, "."},
    };
    for (const auto& c : cases) {
        // All three variables are set or removed for every row, so nothing from the previous row
        // or from the caller's environment can decide the result.
        for (auto [name, value] : {std::pair{"LC_ALL", c.all}, {"LC_NUMERIC", c.numeric}, {"LANG", c.lang}})
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        EXPECT_EQ(thermoreg::UserDecimalSeparator(), c.separator)
            << "LC_ALL=" << (c.all ? c.all : "") << " LC_NUMERIC=" << (c.numeric ? c.numeric : "")
            << " LANG=" << (c.lang ? c.lang : "");
    }
    ::unsetenv("LC_ALL"), ::unsetenv("LC_NUMERIC"), ::unsetenv("LANG");
}

}  // namespace

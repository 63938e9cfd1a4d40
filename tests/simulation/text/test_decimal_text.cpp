/*
 * Tests the reading of decimal numbers from text in three ways. A table runs fixed texts through
 * one parameterized test, with the comma as separator, and a second test changes the separator.
 * The last test makes 200000 random texts and judges each by independent means: regular
 * expressions decide which kind of reading is due, and strtod gives the value where the text is a
 * number. Values are compared by their bits, and the table also checks that a refusal leaves the
 * caller's variable alone.
 */
#include <gtest/gtest.h>

#include <regex.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "numeric_print.h"
#include "text/decimal_text.h"

using thermoreg::DecimalReading;
using thermoreg::ReadDecimalText;

namespace {

// Gives failure messages a word instead of a number. The switch has no default, so compilers that
// warn about unhandled enumerators will point here when one is added.
const char* Name(DecimalReading r) {
    switch (r) {
        case DecimalReading::Number: return "Number";
        case DecimalReading::Empty: return "Empty";
        case DecimalReading::NotANumber: return "NotANumber";
        case DecimalReading::NotFinite: return "NotFinite";
        case DecimalReading::TooLarge: return "TooLarge";
        case DecimalReading::TooSmall: return "TooSmall";
    }
    return "?";
}

struct Case {
    const char* name;
    // A std::string and not a C string, since one of the cases has a zero byte inside the text.
    std::string text;
    DecimalReading reading;
    double value = 0;  // for Number
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The header's worked examples and the edges around them, separator ",".
const Case kCases[] = {
    {"plain", "5", DecimalReading::Number, 5},
    {"leading_space", " 5", DecimalReading::Number, 5},
    {"trailing_tab", "5\t", DecimalReading::Number, 5},
    {"blanks_both_sides", " \t 5 \t", DecimalReading::Number, 5},
    {"plus", "+5", DecimalReading::Number, 5},
    {"minus", "-2.5", DecimalReading::Number, -2.5},
    {"minus_zero_is_plus_zero", "-0", DecimalReading::Number, 0},
    {"separator", "1,5", DecimalReading::Number, 1.5},
    {"dot_beside_separator", "1.5", DecimalReading::Number, 1.5},
    {"leading_point", ".5", DecimalReading::Number, 0.5},
    {"leading_separator", "-,5", DecimalReading::Number, -0.5},
    {"trailing_point", "5.", DecimalReading::Number, 5},
    {"exponent", "1e-3", DecimalReading::Number, 0.001},
    {"exponent_plus_capital", "2,5E+2", DecimalReading::Number, 250},
    {"subnormal", "1e-310", DecimalReading::Number, 1e-310},
    {"largest", "1,7976931348623157e308", DecimalReading::Number, 1.7976931348623157e308},
    {"leading_zeros", "000012", DecimalReading::Number, 12},
    {"many_digits", "0.1000000000000000055511151231257827021181583404541015625", DecimalReading::Number, 0.1},
    {"zero_far_exponent", "0e99999999999999999999", DecimalReading::Number, 0},
    {"empty", "", DecimalReading::Empty},
    {"blanks_only", " \t ", DecimalReading::Empty},
    {"word", "abc", DecimalReading::NotANumber},
    {"exponent_without_digits", "1e", DecimalReading::NotANumber},
    {"exponent_sign_only", "1e+", DecimalReading::NotANumber},
    {"exponent_alone", "e5", DecimalReading::NotANumber},
    {"point_alone", ".", DecimalReading::NotANumber},
    {"sign_alone", "-", DecimalReading::NotANumber},
    {"two_signs", "+-1", DecimalReading::NotANumber},
    {"two_minus", "--1", DecimalReading::NotANumber},
    {"two_separators", "1,5,0", DecimalReading::NotANumber},
    {"dot_then_separator", "1.5,0", DecimalReading::NotANumber},
    {"hex", "0x10", DecimalReading::NotANumber},
    {"inner_space", "1 5", DecimalReading::NotANumber},
    {"sign_then_space", "- 5", DecimalReading::NotANumber},
    {"unit", "5 м", DecimalReading::NotANumber},
    {"newline", "\n5", DecimalReading::NotANumber},
    {"no_break_space", "\xC2\xA0" "5", DecimalReading::NotANumber},
    {"arabic_digit", "\xD9\xA1", DecimalReading::NotANumber},
    {"zero_byte", std::string("5\0", 2), DecimalReading::NotANumber},
    {"point_in_exponent", "1e1,5", DecimalReading::NotANumber},
    {"inf", "inf", DecimalReading::NotFinite},
    {"minus_infinity", "-Infinity", DecimalReading::NotFinite},
    {"spaced_inf", " +INF ", DecimalReading::NotFinite},
    {"nan", "nan", DecimalReading::NotFinite},
    {"nan_payload", "NaN(1)", DecimalReading::NotFinite},
    {"infinite_with_more", "infinit", DecimalReading::NotANumber},
    {"overflow", "1e309", DecimalReading::TooLarge},
    {"negative_overflow", "-2e308", DecimalReading::TooLarge},
    {"overflow_in_digits", "1" + std::string(400, '0'), DecimalReading::TooLarge},
    {"overflow_huge_exponent", "0,001e99999999999999999999", DecimalReading::TooLarge},
    {"underflow", "1e-400", DecimalReading::TooSmall},
    {"underflow_in_digits", "0," + std::string(400, '0') + "1", DecimalReading::TooSmall},
    {"underflow_huge_exponent", "-1000e-99999999999999999999", DecimalReading::TooSmall},
};

class DecimalText : public testing::TestWithParam<Case> {};

TEST_P(DecimalText, ReadsAsTheGrammarSays) {
    const Case& c = GetParam();
    // No case in the table expects -1, so finding it unchanged after a refusal shows that nothing
    // was written.
    double value = -1;
    const DecimalReading r = ReadDecimalText(c.text, ",", value);
    // One side is a std::string, so the words are compared and not the addresses of two literals.
    EXPECT_EQ(Name(r), std::string(Name(c.reading)));
    if (c.reading == DecimalReading::Number && r == DecimalReading::Number) {
        // Comparing bits tells 0 from -0, which == doesn't. The case "-0" relies on this, as it
        // must read as plus zero.
        EXPECT_TRUE(SameBits(value, c.value)) << Bits(value) << " expected " << Bits(c.value);
    }
    if (r != DecimalReading::Number) {
        EXPECT_EQ(value, -1) << "value set on a refusal";
    }
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With the separator "." or none, only "." is a point; a two-byte
// separator is one point.
TEST(DecimalTextSeparator, PointsBesideTheSeparator) {
    double value = 0;
    for (const char* separator : {".", ""}) {
        EXPECT_EQ(ReadDecimalText("1.5", separator, value), DecimalReading::Number);
        EXPECT_EQ(value, 1.5);
        EXPECT_EQ(ReadDecimalText("1,5", separator, value), DecimalReading::NotANumber) << separator;
    }
    const char* arabic = "\xD9\xAB";  // U+066B ARABIC DECIMAL SEPARATOR
    // The literal is split because a hex escape takes in all hex digits that follow; written in
    // one piece, "25" would become part of the escape.
    EXPECT_EQ(ReadDecimalText("2\xD9\xAB" "25", arabic, value), DecimalReading::Number);
    EXPECT_EQ(value, 2.25);
    EXPECT_EQ(ReadDecimalText("2\xD9" "25", arabic, value), DecimalReading::NotANumber);  // half of it
}

// A POSIX extended regular expression, whole-text match (glibc's engine, a
// second reading of the grammar).
class Pattern {
public:
    Pattern(const std::string& expression, int flags = 0) {
        // The inner parentheses put the whole expression between the anchors. Without them "a|b"
        // would mean "starts with a, or ends with b".
        ok_ = regcomp(&regex_, ("^(" + expression + ")$").c_str(), REG_EXTENDED | REG_NOSUB | flags) == 0;
    }
    ~Pattern() {
        // Freed after a successful regcomp alone; after a failed one the contents of regex_ aren't
        // defined.
        if (ok_) regfree(&regex_);
    }
    // regex_t points to memory of its own, and a copy would free it a second time.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    bool Compiled() const { return ok_; }
    // A zero byte is in no pattern: it ends the text regexec sees.
    bool Matches(const std::string& text) const {
        // Without the search for a zero byte, "5" followed by one would match as a plain "5",
        // since regexec stops there.
        return text.find('\0') == std::string::npos && regexec(&regex_, text.c_str(), 0, nullptr, 0) == 0;
    }

private:
    regex_t regex_{};
    bool ok_ = false;
};

// Puts the separators that are plain ASCII in brackets, because a bare "." would match any
// character. Other bytes go through unchanged, so a two-byte separator stays a sequence of two.
std::string Bracketed(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '.' || c == ';' || c == ',' ? std::string("[") + c + "]" : std::string(1, c);
    return out;
}

// Many seeded random texts made of the grammar's pieces and hostile bytes,
// each judged a second way: the grammar as a POSIX regular expression, and
// strtod (C locale) for the value. Under the sanitizers it also proves that
// no text reads past its end.
TEST(DecimalTextFuzz, AgreesWithARegularExpressionAndStrtod) {
    // Includes half of the two-byte separator, and exponents near the ends of the range of a
    // double. The zero byte needs the constructor with a count, as a literal would end before it.
    const std::string pieces[] = {"0", "1", "5", "9", "00", "123", ".", ",", ";", "\xD9\xAB", " ", "\t", "+", "-",
                                  "e", "E", "e-", "e+", "inf", "INF", "nan", "(", ")", "x", "\n", "\xFF",
                                  std::string(1, '\0'), "\xD9", "999", "308", "324", "400"};
    const std::string separators[] = {",", ".", "", ";", "\xD9\xAB"};
    // Runs parallel to separators, one pattern for each. They are held by pointer because a
    // Pattern can be neither copied nor moved.
    std::vector<std::unique_ptr<Pattern>> numberOf;
    for (const std::string& separator : separators) {
        // The point "." is accepted beside whatever separator is set, so the pattern offers both.
        const std::string point = separator.empty() || separator == "." ? "[.]" : "([.]|" + Bracketed(separator) + ")";
        numberOf.push_back(std::make_unique<Pattern>("[ \t]*[+-]?([0-9]+(" + point + "[0-9]*)?|" + point +
                                                     "[0-9]+)([eE][+-]?[0-9]+)?[ \t]*"));
        ASSERT_TRUE(numberOf.back()->Compiled());
    }
    const Pattern blanks("[ \t]*");
    const Pattern nonFinite("[ \t]*[+-]?(inf|infinity|nan|nan[(](.|\n)*[)])[ \t]*", REG_ICASE);
    ASSERT_TRUE(blanks.Compiled() && nonFinite.Compiled());
    // A fixed seed, and % instead of a library distribution, whose results may differ between
    // implementations, so a failing text comes up again in the next run.
    std::mt19937_64 random(20270101);
    int numbers = 0, refusals = 0;
    for (int n = 0; n < 200000; ++n) {
        const std::size_t which = random() % std::size(separators);
        const std::string& separator = separators[which];
        std::string text;
        for (int k = int(random() % 9); k > 0; --k) text += pieces[random() % std::size(pieces)];
        if (random() % 8 == 0)  // raw bytes
            for (int k = int(random() % 6); k > 0; --k) text += char(random() % 256);

        double value = -1;
        const DecimalReading r = ReadDecimalText(text, separator, value);
        const std::string shown = "text '" + text + "' separator '" + separator + "'";
        // The branches narrow the text down, so the last one sees nothing but numbers of the
        // grammar. The rewriting there depends on that and does no checks of its own.
        if (blanks.Matches(text)) {
            EXPECT_EQ(Name(r), std::string("Empty")) << shown;
        } else if (nonFinite.Matches(text)) {
            EXPECT_EQ(Name(r), std::string("NotFinite")) << shown;
        } else if (!numberOf[which]->Matches(text)) {
            EXPECT_EQ(Name(r), std::string("NotANumber")) << shown;
        } else {
            // strtod's terms: no blanks, no "+" before the number, "." for the point.
            std::string plain;
            std::size_t i = 0;
            while (i < text.size()) {
                if (text[i] == ' ' || text[i] == '\t' || text[i] == '+') {
                    // A "+" is kept just after the exponent's letter. With the separator ",", the
                    // text " +2,5E+2" becomes "2.5e+2".
                    if (text[i] == '+' && !plain.empty() && plain.back() == 'e') plain += '+';
                    ++i;
                } else if (separator.size() > 0 && text.compare(i, separator.size(), separator) == 0) {
                    plain += '.', i += separator.size();
                } else {
                    // The capital E is made small, so that the test for "+" above and the search
                    // for the exponent below have one letter to look for.
                    plain += char(text[i] == 'E' ? 'e' : text[i]), ++i;
                }
            }
            const double expected = std::strtod(plain.c_str(), nullptr);
            // True if a digit other than 0 stands before the exponent. In "0e5" the 5 comes after
            // the e, so the value is a true zero; in "0.001e-400" the 1 comes before it, so a
            // result of 0 is an underflow. Without an exponent find gives npos, and any such digit
            // counts.
            const bool nonzero = plain.find_first_of("123456789") < plain.find('e');
            if (std::isinf(expected)) {
                EXPECT_EQ(Name(r), std::string("TooLarge")) << shown;
            } else if (expected == 0 && nonzero) {
                EXPECT_EQ(Name(r), std::string("TooSmall")) << shown;
            } else {
                ASSERT_EQ(Name(r), std::string("Number")) << shown;
                // Adding 0.0 turns strtod's -0 into +0, the sign that the reader gives to zero.
                EXPECT_TRUE(SameBits(value, expected + 0.0)) << shown << ": " << Bits(value) << " strtod " << Bits(expected);
            }
        }
        (r == DecimalReading::Number ? numbers : refusals)++;
    }
    // The pieces must reach both sides of the grammar often.
    EXPECT_GT(numbers, 10000);
    // Guards the test itself: if a change to the pieces made nearly all texts fall on one side,
    // the comparisons would still pass but say little.
    EXPECT_GT(refusals, 10000);
}

}  // namespace

/*
 * Checks which texts StrToInt accepts and what it says when it refuses one. A row of kCases
 * becomes one test: with a value the text must convert to it, with nullopt it must throw
 * EConvertError quoting the whole text. Two further tests catch the refusal as EInputError and
 * check that non-ASCII and zero bytes reach the message unchanged.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "text/text_to_int.h"

using thermoreg::EConvertError;
using thermoreg::StrToInt;

namespace {

struct Case {
    const char* name;
    std::string text;
    std::optional<std::int32_t> value;  // nullopt: refused
};

// gtest finds this by argument-dependent lookup and then prints a row by its name; a row's text
// can be 32767 characters long.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Hex is read as a 32-bit pattern, so $FFFFFFFF is -1 and negating $80000000 gives INT_MIN again,
// while decimals stop at the signed limits. Leading zeros do not count towards the eight hex
// digits. The literal with the non-breaking space is split because a \x escape would also swallow
// the digits of 200.
const Case kCases[] = {
    {"plain", "200", 200},
    {"leading_blank", " 200", 200},
    {"many_leading_blanks", "     200", 200},
    {"plus", "+200", 200},
    {"minus", "-50", -50},
    {"leading_zero", "0200", 200},
    {"zero", "0", 0},
    {"minus_zero", "-0", 0},
    {"dollar_hex", "$C8", 200},
    {"zero_x_hex", "0xc8", 200},
    {"zero_X_hex", "0XC8", 200},
    {"x_hex_leading_zeros", "x00C8", 200},
    {"X_hex", "XfF", 255},
    {"minus_hex", "-$10", -16},
    {"plus_hex", "+0x10", 16},
    {"hex_all_ones", "$FFFFFFFF", -1},
    {"hex_min_pattern", "$80000000", INT_MIN},
    {"minus_hex_min_pattern", "-$80000000", INT_MIN},
    {"hex_max", "$7FFFFFFF", INT_MAX},
    {"hex_eight_digits_after_zeros", "$00000000FFFFFFFF", -1},
    {"hex_nine_significant", "$100000000", std::nullopt},
    {"hex_nine_significant_ones", "0x1FFFFFFFF", std::nullopt},
    {"int_max", "2147483647", INT_MAX},
    {"int_max_plus_one", "2147483648", std::nullopt},
    {"int_min", "-2147483648", INT_MIN},
    {"int_min_minus_one", "-2147483649", std::nullopt},
    {"huge", "99999999999999999999999", std::nullopt},
    {"empty", "", std::nullopt},
    {"blank", " ", std::nullopt},
    {"blanks", "    ", std::nullopt},
    {"plus_alone", "+", std::nullopt},
    {"minus_alone", "-", std::nullopt},
    {"dollar_alone", "$", std::nullopt},
    {"x_alone", "x", std::nullopt},
    {"zero_x_alone", "0x", std::nullopt},
    {"minus_dollar_alone", "-$", std::nullopt},
    {"trailing_blank", "200 ", std::nullopt},
    {"blank_after_sign", "- 200", std::nullopt},
    {"double_sign", "+-5", std::nullopt},
    {"sign_after_prefix", "$-10", std::nullopt},
    {"leading_tab", "\t200", std::nullopt},
    {"trailing_tab", "200\t", std::nullopt},
    {"exponent", "2e2", std::nullopt},
    {"fraction", "1.5", std::nullopt},
    {"comma", "1,5", std::nullopt},
    {"letters", "abc", std::nullopt},
    {"hex_without_prefix", "C8", std::nullopt},
    {"hex_bad_digit", "$C8G", std::nullopt},
    {"arabic_indic_digits", "\xd9\xa2\xd9\xa0\xd9\xa0", std::nullopt},     // ٢٠٠
    {"fullwidth_digits", "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x90", std::nullopt},  // ２００
    {"non_breaking_space", "\xc2\xa0" "200", std::nullopt},
    {"long_zeros_then_digit", std::string(32766, '0') + "7", 7},
    {"long_digits", std::string(32767, '9'), std::nullopt},
    {"long_blanks_then_digit", std::string(32766, ' ') + "1", 1},
    {"long_hex_zeros", "$" + std::string(32766, '0'), 0},
};

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, NumberOrTheConversionMessage) {
    const Case& c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
        return;
    }
    try {
        const auto v = StrToInt(c.text);
        FAIL() << "accepted as " << v;
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
    }
}

// The row names become suffixes of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, Conversion, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionMessage, QuotesUtf8TextByteForByte) {
    try {
        StrToInt("двести ");
        FAIL();
    } catch (const thermoreg::EInputError& e) {  // what the window and runner catch
        EXPECT_STREQ(e.what(), "'двести ' is not a valid integer value");
    }
}

// A zero byte in the field text does not cut the message short.
TEST(ConversionMessage, CarriesAZeroByteWithTheRest) {
    // The length is passed because construction from a plain char pointer would stop after "20".
    // The literal is split so that \0 and the following 0 are not read as one octal escape.
    const std::string text("20\0" "0 K", 6);
    try {
        StrToInt(text);
        FAIL();
    } catch (const thermoreg::EInputError& e) {
        // Uses Message(), since reading what() as a C string would end at the zero byte.
        EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
    }
}

}  // namespace

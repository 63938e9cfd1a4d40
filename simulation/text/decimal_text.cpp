/*
 * Turns a field's text into a double by checking the grammar by hand and leaving the arithmetic to
 * std::from_chars. One pass over the trimmed text copies it into a normalised string, with either
 * point written as "." and a leading "+" dropped, while tracking the number's magnitude.
 * from_chars then converts that copy, and the tracked magnitude decides between too large and too
 * small when it reports a range error. The caller's value is written only on success.
 */
#include "text/decimal_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace thermoreg {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `word` must be given in lower case, since only `text` is folded.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != word[i]) return false;
    return true;
}

// What strtod and from_chars would read as an infinity or a NaN.
bool IsNonFiniteWord(std::string_view text) {
    if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity") || EqualsIgnoringCase(text, "nan"))
        return true;
    return text.size() >= 5 && EqualsIgnoringCase(text.substr(0, 4), "nan(") && text.back() == ')';
}

}  // namespace

DecimalReading ReadDecimalText(std::string_view text, std::string_view separator, double& value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return DecimalReading::Empty;

    std::string plain;  // the number in from_chars' terms: "-", digits, ".", "e"
    plain.reserve(text.size());
    std::size_t i = 0;
    // Only one sign is consumed: in "+-1" the "-" ends the mantissa loop with no digits read. The
    // "+" is not copied because from_chars rejects a leading one.
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    if (IsNonFiniteWord(text.substr(i))) return DecimalReading::NotFinite;

    // The decimal exponent of the first significant digit, to tell a number
    // too large from one too small where neither fits a double.
    long long leading = 0;
    bool significant = false, point = false;
    std::size_t digits = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsDigit(c)) {
            ++digits;
            if (c != '0' && !significant) significant = true;
            // Zeros before the first significant digit count only after the point, so "123" gives
            // 3 and "0.001" gives -2.
            if (significant && !point) ++leading;
            if (!significant && point) --leading;
            plain += c;
            ++i;
        } else if (!point && c == '.') {
            point = true, plain += '.', ++i;
        } else if (!point && !separator.empty() && text.substr(i).starts_with(separator)) {
            point = true, plain += '.', i += separator.size();
        } else {
            break;
        }
    }
    if (digits == 0) return DecimalReading::NotANumber;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            plain += text[i++];
        }
        const std::size_t first = i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            plain += text[i];
            // Digits past the cap are still copied but no longer counted, which keeps the sum
            // below 10^10 however long the exponent is.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (i == first) return DecimalReading::NotANumber;
        if (negative) exponent = -exponent;
    }
    if (i != text.size()) return DecimalReading::NotANumber;

    double read = 0;
    const char* end = plain.data() + plain.size();
    const auto [ptr, ec] = std::from_chars(plain.data(), end, read, std::chars_format::general);
    // For "1e309" the sum is 1 + 309 = 310, too large; for "1e-400" it is 1 - 400 = -399, too
    // small.
    if (ec == std::errc::result_out_of_range)  // only a significant digit can be out of range
        return leading + exponent > 0 ? DecimalReading::TooLarge : DecimalReading::TooSmall;
    if (ec != std::errc() || ptr != end || !std::isfinite(read)) return DecimalReading::NotANumber;
    // Adding +0.0 turns -0.0 into +0.0 and leaves other values unchanged.
    value = read + 0.0;
    return DecimalReading::Number;
}

}  // namespace thermoreg

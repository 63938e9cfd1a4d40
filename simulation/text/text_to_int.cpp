/*
 * Parses a field's text in one pass from left to right: spaces, one optional sign, an optional
 * hexadecimal prefix, then digits up to the very end. TryStrToInt does the parsing and reports
 * failure by its result, with the caller's value left as it was. StrToInt wraps it and turns a
 * failure into an EConvertError whose message quotes the text.
 */
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string ConvertMessage(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 32);
    message.append("'").append(text).append("' is not a valid integer value");
    return message;
}

}  // namespace

EConvertError::EConvertError(std::string_view text) : EInputError(ConvertMessage(text)) {}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (i == n) return false;  // no digit at all

    if (hex) {
        std::uint32_t pattern = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0) return false;
            // Leading zeros do not count, so "$0000000C8" passes, while a ninth significant digit
            // is refused before the shift can push bits out of the pattern.
            if (significant > 0 || digit != 0) ++significant;
            if (significant > 8) return false;
            pattern = (pattern << 4) | std::uint32_t(digit);
        }
        // Negation wraps like the 32-bit pattern it is ("-$80000000" stays INT32_MIN).
        if (negative) pattern = 0u - pattern;
        value = std::int32_t(pattern);
        return true;
    }

    // Decimal: the magnitude may reach 2^31 only with a minus sign.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        // The check after each digit keeps the magnitude at 2^31 or less before the next
        // multiplication, so the 64-bit product cannot wrap, however long the text is.
        magnitude = magnitude * 10 + std::uint64_t(c - '0');
        if (magnitude > limit) return false;
    }
    // The negation runs in 64 bits because 2147483648 has no positive 32-bit form.
    value = negative ? std::int32_t(-std::int64_t(magnitude)) : std::int32_t(magnitude);
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError(text);
    return value;
}

}  // namespace thermoreg

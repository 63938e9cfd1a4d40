/*
 * Turns the text of input fields into numbers and numbers back into text, with the caller's
 * decimal separator. ReadDecimal refuses a blank field and hands the rest to ReadText, which sorts
 * it into a number or a kind of refusal without throwing; each refusal then becomes a FieldError,
 * with any limit written by DecimalText in the same separator. ReadSeconds parses a whole number
 * first and checks its range second. Nothing here keeps state between calls.
 */
#include "regulator_window/regulator_fields.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "run/run_record.h"
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

std::string Quoted(std::string_view field) { return "«" + std::string(field) + "»"; }

// The result views the caller's characters, so it must not outlive them. Spaces and tabs alone are
// cut; a line break stays and makes ReadText refuse the number.
std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

FieldError::FieldError(std::string field, const std::string& message)
    : std::runtime_error(message), field_(std::move(field)) {}

namespace {

enum class Reading { Number, NotANumber, TooLarge, TooSmall };

// The field's text as a double, or why it is none.
Reading ReadText(std::string_view text, std::string_view separator, double& value) {
    text = Trimmed(text);
    // from_chars takes a leading minus but no plus, so one plus is dropped here. No second sign
    // may follow: "+5" reads as 5, while "+-5" and "++5" are refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return Reading::NotANumber;
    }
    if (text.empty() || text.front() == '+') return Reading::NotANumber;
    std::string plain(text);
    if (!separator.empty() && separator != ".") {
        // Only the first separator becomes a point. With "," the text "1,5" turns into "1.5";
        // "1,2,3" keeps a comma and fails the character check; "1.5,2" becomes "1.5.2", where
        // from_chars stops before the end.
        const std::size_t at = plain.find(separator);
        if (at != std::string::npos) plain.replace(at, separator.size(), ".");
    }
    // from_chars would read "inf", "nan" and hex digits after "0x" as
    // numbers; a field holds only decimal digits, signs, points and exponents.
    for (const char c : plain)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return Reading::NotANumber;
    const char* end = plain.data() + plain.size();
    const auto [ptr, ec] = std::from_chars(plain.data(), end, value, std::chars_format::general);
    // Must come before the range test: from_chars moves ptr past a number it cannot represent too,
    // so the leftover minus in "1e999-" makes it no number rather than one too large.
    if (ptr != end) return Reading::NotANumber;
    if (ec == std::errc::result_out_of_range) {
        // A number, but not a double's: too far from zero or too near it.
        // The wider type tells which; past its range too, the exponent's sign.
        long double wide = 0;
        const auto [wideEnd, wideError] = std::from_chars(plain.data(), end, wide, std::chars_format::general);
        // Where long double is the wider type, "1e309" reads as a value above 1 and "1e-400" as
        // one below it. A text such as "1e-5000" can exceed that type as well, and then the minus
        // after the "e" decides.
        if (wideError == std::errc() && wideEnd == end) return std::fabs(wide) > 1 ? Reading::TooLarge : Reading::TooSmall;
        const std::size_t e = plain.find_first_of("eE");
        return e != std::string::npos && e + 1 < plain.size() && plain[e + 1] == '-' ? Reading::TooSmall
                                                                                     : Reading::TooLarge;
    }
    if (ec != std::errc() || !std::isfinite(value)) return Reading::NotANumber;
    return Reading::Number;
}

}  // namespace

std::string DecimalText(double value, std::string_view separator) {
    char buffer[32];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // A failed conversion gives an empty text. With "," the value 0.5 becomes "0,5"; "1e+21" has
    // no point and stays as it is.
    std::string text(buffer, ec == std::errc() ? ptr : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

double ReadDecimal(std::string_view field, std::string_view text, std::string_view separator) {
    // ReadText would call a blank field no number; testing first gives it a message of its own. A
    // lone "+" is not blank and ends as no number.
    if (Trimmed(text).empty()) throw FieldError(std::string(field), "Поле " + Quoted(field) + " не заполнено");
    double value = 0;
    const std::string valueInField = "Значение " + Quoted(text) + " в поле " + Quoted(field);
    switch (ReadText(text, separator, value)) {
        case Reading::Number:
            return value;
        case Reading::TooLarge:
            throw FieldError(std::string(field), valueInField + " вне допустимого диапазона: по модулю больше " +
                                                     DecimalText(std::numeric_limits<double>::max(), separator));
        case Reading::TooSmall:
            throw FieldError(std::string(field), valueInField + " вне допустимого диапазона: по модулю меньше " +
                                                     DecimalText(std::numeric_limits<double>::denorm_min(), separator) +
                                                     ", но не ноль");
        case Reading::NotANumber:
            break;
    }
    throw FieldError(std::string(field), valueInField + " не является числом");
}

std::int32_t ReadSeconds(std::string_view field, std::string_view text) {
    std::int32_t seconds = 0;
    if (!TryStrToInt(text, seconds))
        throw FieldError(std::string(field), "Значение " + Quoted(text) + " в поле " + Quoted(field) +
                                                 " не является целым числом");
    // Both limits are themselves accepted.
    if (seconds < kMinSeconds || seconds > kMaxSeconds)
        throw FieldError(std::string(field), "Значение в поле " + Quoted(field) + " должно быть в пределах от " +
                                                 std::to_string(kMinSeconds) + " до " +
                                                 std::to_string(kMaxSeconds) + " с");
    return seconds;
}

std::string FieldName(std::string_view caption) {
    // Trimmed again after the colon goes: " Kp : " becomes "Kp :", "Kp ", then "Kp". At most one
    // colon is removed, so "Kp::" gives "Kp:".
    caption = Trimmed(caption);
    if (!caption.empty() && caption.back() == ':') caption.remove_suffix(1);
    return std::string(Trimmed(caption));
}

}  // namespace thermoreg

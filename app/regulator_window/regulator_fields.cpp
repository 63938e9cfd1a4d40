/*
 * Converts between the text of input fields and numbers, and words the refusals. ReadDecimal and
 * ReadSeconds take the field's name beside its text, so a thrown FieldError carries the name both
 * in its message and apart from it. DecimalText goes the other way and also writes the limits
 * quoted in ReadDecimal's range messages, so they appear with the user's separator.
 */
#include "regulator_window/regulator_fields.h"

#include <charconv>
#include <limits>

#include "run/run_record.h"
#include "text/decimal_text.h"
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

std::string Quoted(std::string_view field) { return "«" + std::string(field) + "»"; }

// The result is a view into the caller's text, so it stays valid only as long as that text does.
std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

FieldError::FieldError(std::string field, const std::string& message)
    : std::runtime_error(message), field_(std::move(field)) {}

std::string DecimalText(double value, std::string_view separator) {
    // to_chars writes no terminating null, so the length comes from ptr. A long shortest-form
    // double such as -2.2250738585072014e-308 takes 24 characters.
    char buffer[32];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? ptr : buffer);
    // to_chars writes "." whatever the locale, and at most once: 2.5 becomes "2,5" with a comma,
    // while 1e+20 has no point and stays as it is.
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

double ReadDecimal(std::string_view field, std::string_view text, std::string_view separator) {
    double value = 0;
    const std::string valueInField = "Значение " + Quoted(text) + " в поле " + Quoted(field);
    switch (ReadDecimalText(text, separator, value)) {
        case DecimalReading::Number:
            return value;
        case DecimalReading::TooLarge:
            throw FieldError(std::string(field), valueInField + " вне допустимого диапазона: по модулю больше " +
                                                     DecimalText(std::numeric_limits<double>::max(), separator));
        case DecimalReading::TooSmall:
            throw FieldError(std::string(field), valueInField + " вне допустимого диапазона: по модулю меньше " +
                                                     DecimalText(std::numeric_limits<double>::denorm_min(), separator) +
                                                     ", но не ноль");
        case DecimalReading::Empty:
            throw FieldError(std::string(field), "Поле " + Quoted(field) + " не заполнено");
        case DecimalReading::NotANumber:
        case DecimalReading::NotFinite:
            break;
    }
    throw FieldError(std::string(field), valueInField + " не является числом");
}

std::int32_t ReadSeconds(std::string_view field, std::string_view text) {
    std::int32_t seconds = 0;
    if (!TryStrToInt(text, seconds))
        throw FieldError(std::string(field), "Значение " + Quoted(text) + " в поле " + Quoted(field) +
                                                 " не является целым числом");
    if (seconds < kMinSeconds || seconds > kMaxSeconds)
        throw FieldError(std::string(field), "Значение в поле " + Quoted(field) + " должно быть в пределах от " +
                                                 std::to_string(kMinSeconds) + " до " +
                                                 std::to_string(kMaxSeconds) + " с");
    return seconds;
}

std::string FieldName(std::string_view caption) {
    caption = Trimmed(caption);
    // Blanks are trimmed before and after the colon is cut: " Kc : " becomes "Kc :", then "Kc ",
    // then "Kc". One colon goes, so "Kc::" gives "Kc:".
    if (!caption.empty() && caption.back() == ':') caption.remove_suffix(1);
    return std::string(Trimmed(caption));
}

}  // namespace thermoreg

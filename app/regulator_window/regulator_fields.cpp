#include "regulator_window/regulator_fields.h"

#include <charconv>
#include <cmath>

#include "run/run_record.h"
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

std::string Quoted(std::string_view field) { return "«" + std::string(field) + "»"; }

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

FieldError::FieldError(std::string field, const std::string& message)
    : std::runtime_error(message), field_(std::move(field)) {}

std::optional<double> ParseDecimal(std::string_view text, std::string_view separator) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::string plain(text);
    if (!separator.empty() && separator != ".") {
        const std::size_t at = plain.find(separator);
        if (at != std::string::npos) plain.replace(at, separator.size(), ".");
    }
    // from_chars would read "inf", "nan" and hex digits after "0x" as
    // numbers; a field holds only decimal digits, signs, points and exponents.
    for (const char c : plain)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    double value = 0;
    const char* end = plain.data() + plain.size();
    const auto [ptr, ec] = std::from_chars(plain.data(), end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string DecimalText(double value, std::string_view separator) {
    char buffer[32];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? ptr : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

double ReadDecimal(std::string_view field, std::string_view text, std::string_view separator) {
    if (Trimmed(text).empty()) throw FieldError(std::string(field), "Поле " + Quoted(field) + " не заполнено");
    const std::optional<double> value = ParseDecimal(text, separator);
    if (!value)
        throw FieldError(std::string(field),
                         "Значение " + Quoted(text) + " в поле " + Quoted(field) + " не является числом");
    return *value;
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
    if (!caption.empty() && caption.back() == ':') caption.remove_suffix(1);
    return std::string(Trimmed(caption));
}

}  // namespace thermoreg

// The regulator window's fields as numbers. Decimals take the user's
// separator or "."; a field that cannot be read names itself in the message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace thermoreg {

// A field the window refuses, before it clears anything.
class FieldError : public std::runtime_error {
public:
    FieldError(std::string field, const std::string& message);
    const std::string& Field() const { return field_; }

private:
    std::string field_;
};

// The shortest text that reads back to `value`, with `separator`.
std::string DecimalText(double value, std::string_view separator);

// The field's value, a finite double, read as text/decimal_text.h says
// (blanks around it ignored, `separator` or "." as the point, "inf" and
// "nan" refused). Else FieldError: "Поле «<field>» не заполнено",
// "Значение «<text>» в поле «<field>» не является числом", or, for a number
// beyond a double's ("1e309", "1e-400"), "... вне допустимого диапазона: ...".
double ReadDecimal(std::string_view field, std::string_view text, std::string_view separator);

// A whole number of seconds as the main window's time field reads it
// (StrToInt), within [kMinSeconds, kMaxSeconds].
std::int32_t ReadSeconds(std::string_view field, std::string_view text);

// The field's caption without a trailing colon.
std::string FieldName(std::string_view caption);

}  // namespace thermoreg

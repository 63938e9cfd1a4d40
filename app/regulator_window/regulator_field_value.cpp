/*
 * Shows a number in a line edit rounded to six significant digits while its exact value stays in
 * the widget's dynamic properties. HeldValue gives that value back only while the text is still
 * the one shown; after an edit it gives none.
 */
#include "regulator_window/regulator_field_value.h"

#include <QLineEdit>
#include <QVariant>
#include <charconv>
#include <cmath>
#include <string>

namespace thermoreg {

namespace {

constexpr char kHeldValue[] = "thermoregHeldValue";
constexpr char kHeldText[] = "thermoregHeldText";

}  // namespace

QString ShownDecimal(double value, std::string_view separator) {
    if (value == 0) return QStringLiteral("0");  // no "-0"
    char buffer[64];
    // 1234.5678 becomes "1234.57". to_chars ignores the locale, so the point is replaced below.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return QString::fromStdString(text);
}

void ShowValue(QLineEdit* edit, double value, std::string_view separator) {
    const QString text = ShownDecimal(value, separator);
    // Both properties are set before the text, because setText emits textChanged and a slot may
    // ask for HeldValue at once.
    edit->setProperty(kHeldValue, value);
    edit->setProperty(kHeldText, text);
    edit->setText(text);
}

void ShowText(QLineEdit* edit, const QString& text) {
    // An invalid QVariant removes the property, so HeldValue then gives none.
    edit->setProperty(kHeldValue, QVariant());
    edit->setProperty(kHeldText, QVariant());
    edit->setText(text);
}

std::optional<double> HeldValue(const QLineEdit* edit) {
    const QVariant value = edit->property(kHeldValue), text = edit->property(kHeldText);
    if (!value.isValid() || !text.isValid() || edit->text() != text.toString()) return std::nullopt;
    return value.toDouble();
}

}  // namespace thermoreg

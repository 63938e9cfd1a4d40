// A field that shows a computed value to about 6 significant digits and
// keeps the whole value for the computation: a rule's Kc = 3.43291847...
// shows "3,43292", and while the field still reads "3,43292" the loop runs
// with 3.43291847...; once the user types, the typed text counts.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

class QLineEdit;

namespace thermoreg {

// `value` to 6 significant digits with `separator`, trailing zeros dropped,
// no float noise: 0.010849999999999992 -> "0,01085", 22.2 -> "22,2",
// 123456.7 -> "123457", 2.5e-7 -> "2,5e-07".
QString ShownDecimal(double value, std::string_view separator);

// Shows `value` as ShownDecimal and holds it whole.
void ShowValue(QLineEdit* edit, double value, std::string_view separator);
// Shows a text (a typed value, "∞") that holds nothing.
void ShowText(QLineEdit* edit, const QString& text);
// The whole value while the field still shows what ShowValue put in it.
std::optional<double> HeldValue(const QLineEdit* edit);

}  // namespace thermoreg

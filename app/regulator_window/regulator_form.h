// The regulator window's loop fields as LoopSettings. Each field is read as
// a number (FieldError naming it where it is empty or no number, the sample
// period where it is off the grid's 0.01 s), then the settings are checked
// once, by the core (CheckLoopSettings), and a refusal of the core is named
// by the label of its field, as the runner names its option:
//     Kc "0"  ->  "Поле «Kc»: Коэффициент усиления Kc должен быть положительным числом не больше 1e12"
// The window checks no bound of its own.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "control/closed_loop.h"
#include "regulator_window/regulator_fields.h"

class QLabel;
class QLineEdit;

namespace Ui {
class RegulatorWindow;
}

namespace thermoreg {

struct LoopForm {
    ControllerType type = ControllerType::PI;
    // False: Kc, Ti and Td are left to the rules (and, for the check, the
    // default P regulator, which every other setting admits).
    bool withGains = true;
    // b's text where the field shows another's (the optimum's); none: the field's.
    std::optional<QString> weight;
    SensorPosition sensor;
    std::string separator;
};

// The settings the fields give, checked; FieldError for the first field
// refused.
LoopSettings ReadLoopForm(const Ui::RegulatorWindow& ui, const LoopForm& form);

// The label of the field that holds `setting`; null for the sensor, which
// is the plant's.
const QLabel* LoopSettingLabel(const Ui::RegulatorWindow& ui, LoopSetting setting);

// The core's refusal named by its field's label.
FieldError NamedByField(const Ui::RegulatorWindow& ui, const LoopSettingError& e);

// A field's number: the whole value it holds while it shows it, else its
// text read (FieldError naming `label`).
double FormNumber(const QLineEdit* edit, const QLabel* label, const std::string& separator);

}  // namespace thermoreg

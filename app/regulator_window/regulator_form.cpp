/*
 * Collects the loop fields of the window into one LoopSettings, stopping at the first field that
 * fails. FormNumber supplies most of the numbers, preferring the value a field holds over its
 * rounded text. Reading comes first and CheckLoopSettings last, because the check takes the filled
 * settings as a whole. NamedByField turns its LoopSettingError into the FieldError that reading
 * throws too, so a caller handles both kinds of refusal alike.
 */
#include "regulator_window/regulator_form.h"

#include "regulator_window/regulator_field_value.h"
#include "ui_regulator_window.h"

namespace thermoreg {

namespace {

std::string Name(const QLabel* label) { return FieldName(label->text().toStdString()); }

}  // namespace

double FormNumber(const QLineEdit* edit, const QLabel* label, const std::string& separator) {
    // Parsing the text instead would lose digits: a field showing "3,43292" may hold 3.43291847.
    if (const std::optional<double> held = HeldValue(edit)) return *held;
    return ReadDecimal(Name(label), edit->text().toStdString(), separator);
}

const QLabel* LoopSettingLabel(const Ui::RegulatorWindow& ui, LoopSetting setting) {
    switch (setting) {
        case LoopSetting::Kc: return ui.KcLabel;
        case LoopSetting::Ti: return ui.TiLabel;
        case LoopSetting::Td: return ui.TdLabel;
        case LoopSetting::Filter: return ui.FilterLabel;
        case LoopSetting::Setpoint: return ui.SetpointLabel;
        case LoopSetting::SetpointWeight: return ui.SetpointWeightLabel;
        case LoopSetting::Umin: return ui.UminLabel;
        case LoopSetting::Umax: return ui.UmaxLabel;
        case LoopSetting::SamplePeriod: return ui.SampleLabel;
        case LoopSetting::Disturbance: return ui.LoadLabel;
        case LoopSetting::DisturbanceTime: return ui.LoadTimeLabel;
        case LoopSetting::Time: return ui.TimeLabel;
        case LoopSetting::Sensor: break;
    }
    return nullptr;
}

FieldError NamedByField(const Ui::RegulatorWindow& ui, const LoopSettingError& e) {
    const QLabel* label = LoopSettingLabel(ui, e.Setting());
    // With no label to quote, the field name stays empty and the core's message goes out without a
    // prefix.
    if (!label) return FieldError(std::string(), e.Message());
    return FieldError(Name(label), "Поле «" + Name(label) + "»: " + e.Message());
}

LoopSettings ReadLoopForm(const Ui::RegulatorWindow& ui, const LoopForm& form) {
    const std::string& sep = form.separator;
    const auto number = [&](const QLineEdit* edit, const QLabel* label) { return FormNumber(edit, label, sep); };

    LoopSettings s;
    if (form.withGains) {
        s.gains.kc = number(ui.KcEdit, ui.KcLabel);
        // A P regulator's Ti and Td and a PI regulator's Td are not read, so blank or unreadable
        // text left in those fields refuses nothing.
        s.gains.ti = form.type == ControllerType::P ? kNoIntegral : number(ui.TiEdit, ui.TiLabel);
        if (form.type == ControllerType::PID) s.gains.td = number(ui.TdEdit, ui.TdLabel);
    }
    s.filter = number(ui.FilterEdit, ui.FilterLabel);
    s.setpoint = number(ui.SetpointEdit, ui.SetpointLabel);
    // The given text is parsed directly, since a value held by the field would belong to the
    // weight shown there instead.
    s.setpointWeight = form.weight ? ReadDecimal(Name(ui.SetpointWeightLabel), form.weight->toStdString(), sep)
                                   : number(ui.SetpointWeightEdit, ui.SetpointWeightLabel);
    s.umin = number(ui.UminEdit, ui.UminLabel);
    s.umax = number(ui.UmaxEdit, ui.UmaxLabel);
    // The period as a whole number of grid steps: a conversion, not a bound.
    const std::optional<int> m = SampleStepsOf(number(ui.SampleEdit, ui.SampleLabel));
    // With steps of 0.01 s, a period of 0.25 s gives 25 steps, while 0.255 s falls between two
    // steps and is refused.
    if (!m)
        throw FieldError(Name(ui.SampleLabel), "Значение в поле «" + Name(ui.SampleLabel) + "» должно быть кратно " +
                                                   DecimalText(0.01, sep) + " с и лежать в пределах от " +
                                                   DecimalText(0.01, sep) + " до 10 с");
    s.sampleSteps = *m;
    s.disturbance = number(ui.LoadEdit, ui.LoadLabel);
    // Left empty: half the run time.
    if (!ui.LoadTimeEdit->text().trimmed().isEmpty()) s.disturbanceTime = number(ui.LoadTimeEdit, ui.LoadTimeLabel);
    s.seconds = ReadSeconds(Name(ui.TimeLabel), ui.TimeEdit->text().toStdString());
    s.sensor = form.sensor;
    try {
        CheckLoopSettings(s);
    } catch (const LoopSettingError& e) {
        throw NamedByField(ui, e);
    }
    return s;
}

}  // namespace thermoreg

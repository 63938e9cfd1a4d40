// The regulator window's hook for the tab "Релейный эксперимент"
// (regulator_relay.h): the tab beside the charts, and the gains it hands
// over put into the regulator's fields, the rule then "вручную".
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <cmath>

#include "regulator_window/regulator_fields.h"
#include "regulator_window/regulator_relay.h"
#include "regulator_window/regulator_window.h"
#include "text/temperature_text.h"
#include "ui_regulator_window.h"

void RegulatorWindow::addRelayTab() {
    relay_ = new thermoreg::RelayTab(plantRun_);
    tabs_->addTab(relay_, QStringLiteral("Релейный эксперимент"));
    connect(relay_, &thermoreg::RelayTab::applyRequested, this, &RegulatorWindow::applyGains);
}

void RegulatorWindow::applyGains(const thermoreg::PidGains& g) {
    const std::string sep = thermoreg::UserDecimalSeparator();
    auto decimal = [&](double v) { return QString::fromStdString(thermoreg::DecimalText(v, sep)); };
    // "вручную" first, so that the type's change fills nothing from a rule.
    ui_->RuleBox->setCurrentIndex(kManualRuleIndex);
    ui_->TypeBox->setCurrentIndex(int(g.Type()));
    ui_->KcEdit->setText(decimal(g.kc));
    ui_->TiEdit->setText(std::isinf(g.ti) ? QStringLiteral("∞") : decimal(g.ti));
    ui_->TdEdit->setText(decimal(g.td));
}

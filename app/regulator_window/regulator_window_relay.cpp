// The regulator window's hook for the tab "Релейный эксперимент"
// (regulator_relay.h): the tab beside the charts, and the gains it hands
// over put into the regulator's fields, the rule then "Вручную".
#include <QComboBox>
#include <QTabWidget>

#include "regulator_window/regulator_relay.h"
#include "regulator_window/regulator_window.h"
#include "ui_regulator_window.h"

namespace thermoreg {

void RegulatorWindow::addRelayTab() {
    relay_ = new RelayTab(plant_, sensor_);
    tabs_->addTab(relay_, QStringLiteral("Релейный эксперимент"));
    connect(relay_, &RelayTab::applyRequested, this, &RegulatorWindow::applyGains);
}

void RegulatorWindow::applyGains(const PidGains& g) {
    // "Вручную" first, so that the type's change fills nothing from a rule.
    ui_->RuleBox->setCurrentIndex(kManualRuleIndex);
    ui_->TypeBox->setCurrentIndex(int(g.Type()));
    showGains(g);
}

}  // namespace thermoreg

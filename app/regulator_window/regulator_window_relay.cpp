// The regulator window's hook for the tab "Релейный эксперимент"
// (regulator_relay.h): the tab beside the charts, and the gains it hands
// over put into the regulator's fields, the rule then "Вручную"; the test's
// points on the frequency tab's Nyquist plot.
#include <QComboBox>
#include <QTabWidget>

#include "regulator_window/regulator_frequency.h"
#include "regulator_window/regulator_relay.h"
#include "regulator_window/regulator_window.h"
#include "ui_regulator_window.h"

namespace thermoreg {

void RegulatorWindow::addRelayTab() {
    relay_ = new RelayTab(plant_, sensor_);
    tabs_->addTab(relay_, QStringLiteral("Релейный эксперимент"));
    connect(relay_, &RelayTab::applyRequested, this, &RegulatorWindow::applyGains);
    // The points stay until the next test begins (the tab's plant is the
    // window's, which never changes under it).
    connect(relay_, &RelayTab::analysisChanged, this, [this] {
        std::optional<RelayNyquistPoints> points;
        if (const auto& a = relay_->analysis(); a && a->nyquistPoint)
            points = RelayNyquistPoints{*a->nyquistPoint, a->plant ? std::optional(a->plant->gain) : std::nullopt};
        frequency_->setRelayPoints(points);
        showFrequency();
    });
}

void RegulatorWindow::applyGains(const PidGains& g) {
    // "Вручную" first, so that the type's change fills nothing from a rule.
    ui_->RuleBox->setCurrentIndex(kManualRuleIndex);
    ui_->TypeBox->setCurrentIndex(int(g.Type()));
    showGains(g);
}

}  // namespace thermoreg

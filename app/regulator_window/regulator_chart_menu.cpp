/*
 * Builds a chart's right-click menu from flags and callbacks; the returned pointer owns it.
 */
#include "regulator_window/regulator_chart_menu.h"

#include <QAction>
#include <QMenu>

std::unique_ptr<QMenu> MakeChartMenu(QWidget* parent, const ChartMenuEntries& entries) {
    auto menu = std::make_unique<QMenu>(parent);
    const auto add = [&](const char16_t* text, bool enabled, const std::function<void()>& work) {
        QAction* action = menu->addAction(QString::fromUtf16(text));
        // A missing callback greys the entry even where its flag is true.
        action->setEnabled(enabled && bool(work));
        // The callback is captured by copy, so `entries` need not outlive this call.
        if (work) QObject::connect(action, &QAction::triggered, action, [work] { work(); });
    };
    add(kChartResetZoomEntry, entries.zoomed, entries.resetZoom);
    menu->addSeparator();
    add(kChartSavePngEntry, entries.canSave, entries.savePng);
    add(kChartSaveCsvEntry, entries.canSave, entries.saveCsv);
    return menu;
}

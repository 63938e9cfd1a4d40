// The right-click menu of the regulator window's charts, as the main
// chart's: "Исходный масштаб" (greyed while the chart shows its whole
// range), "Сохранить график в PNG…" and "Сохранить данные в CSV…" (greyed
// without a run, or while one goes on). An entry that does not apply is
// greyed, never left out, so that each keeps its place.
#pragma once

#include <functional>
#include <memory>

class QMenu;
class QWidget;

inline constexpr char16_t kChartResetZoomEntry[] = u"Исходный масштаб";
inline constexpr char16_t kChartSavePngEntry[] = u"Сохранить график в PNG…";
inline constexpr char16_t kChartSaveCsvEntry[] = u"Сохранить данные в CSV…";

struct ChartMenuEntries {
    bool zoomed = false;
    bool canSave = false;
    std::function<void()> resetZoom, savePng, saveCsv;
};

std::unique_ptr<QMenu> MakeChartMenu(QWidget* parent, const ChartMenuEntries& entries);

// The chart's legend: an entry per curve with samples, in rows under the
// title, shown once there is more than one; a click on an entry names the
// curve to hide or show.
#pragma once

#include <QFont>
#include <QRectF>
#include <map>
#include <optional>

#include "chart/chart_curves.h"

class QChart;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;

namespace thermoreg::chart {

class ChartLegend {
public:
    ChartLegend(QChart* chart, QFont font) : chart_(chart), font_(std::move(font)) {}
    ~ChartLegend();

    bool Shown(const ChartCurves& curves) const { return curves.WithSamples() >= fewest_; }
    // Shown from this many curves on (2 unless told).
    void SetFewest(int curves) { fewest_ = curves; }
    // The entries in rows of `width` from `top`; returns the height they
    // take with the gap below them (0 when hidden).
    double Place(const ChartCurves& curves, double top, double width);
    // The curve whose entry is at `at` (chart coordinates).
    std::optional<TemperatureChart::CurveId> At(QPointF at) const;
    void Forget(TemperatureChart::CurveId id);

private:
    struct Entry {
        QGraphicsLineItem* line = nullptr;
        QGraphicsSimpleTextItem* text = nullptr;
        QRectF hit;  // in chart coordinates
    };
    QChart* chart_;
    QFont font_;
    int fewest_ = 2;
    std::map<TemperatureChart::CurveId, Entry> entries_;
};

}  // namespace thermoreg::chart

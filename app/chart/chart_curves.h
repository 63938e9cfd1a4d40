// The chart's curves: their samples (not copied), what is known of their
// extent, and the per-pixel-column reduction each line series is drawn from.
#pragma once

#include <cstddef>
#include <vector>

#include "chart/chart_arithmetic.h"
#include "chart/temperature_chart.h"

class QChart;
class QLineSeries;
class QValueAxis;

namespace thermoreg::chart {

struct StoredCurve {
    TemperatureChart::CurveId id = 0;
    ChartCurve c;
    QLineSeries* series = nullptr;
    bool visible = true;
    Range extent;  // of c.values[0, extentCount)
    std::size_t extentCount = 0;
    BlockExtremes blocks;  // of c.values, for the reduction

    bool HasSamples() const { return !c.times.empty() && !c.values.empty(); }
    std::size_t Count() const { return std::min(c.times.size(), c.values.size()); }
    bool Drawn() const { return visible && HasSamples(); }

    // After samples were added (or replaced: extentCount reset to 0).
    void UpdateExtent();
    // Its series from the samples between `from` and `to`, `columns` wide.
    void Reduce(Range view, int columns);
};

// The curves in drawing order of the legend: [0] is Series1.
class ChartCurves {
public:
    std::vector<StoredCurve>& All() { return curves_; }
    const std::vector<StoredCurve>& All() const { return curves_; }
    StoredCurve& Series1() { return curves_.front(); }
    StoredCurve* Find(TemperatureChart::CurveId id);
    const StoredCurve* Find(TemperatureChart::CurveId id) const;
    TemperatureChart::CurveId NextId() { return nextId_++; }

    // From 0 to the last time of a drawn curve.
    Range FullX() const;
    // The values of every drawn curve; empty when none is.
    Range FullY() const;
    int WithSamples() const;

    // A series for `c` on `chart`, on both axes.
    static QLineSeries* NewSeries(QChart* chart, QValueAxis* x, QValueAxis* y, const ChartCurve& c);

private:
    std::vector<StoredCurve> curves_;
    TemperatureChart::CurveId nextId_ = 1;
};

}  // namespace thermoreg::chart

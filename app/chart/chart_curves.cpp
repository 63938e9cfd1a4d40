/*
 * Keeps each curve's extent and block index in step with its samples and fills its line series
 * from them. UpdateExtent reads only what was added since its last call; it has to run before
 * FullY, which merges the stored extents, and before Reduce when samples were replaced. Curves
 * that are hidden or have no samples are left out of the full ranges.
 */
#include "chart/chart_curves.h"

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

#include "chart/chart_style.h"

namespace thermoreg::chart {

void StoredCurve::UpdateExtent() {
    const std::size_t count = Count();
    // Fewer samples than already measured means other data, so measuring starts over.
    if (count < extentCount || count == 0) {
        extentCount = 0;
        extent = {};
    }
    // Extend only appends, so entries of replaced samples would otherwise stay.
    if (extentCount == 0)
        blocks.Clear();
    blocks.Extend(c.values.first(count));
    if (count == extentCount)
        return;
    const Range more = Extent(c.values.subspan(extentCount, count - extentCount));
    // The first batch is taken as it is: merged with the initial {0, 0}, values from 20 to 30
    // would give 0 to 30.
    extent = extentCount == 0 ? more : Range{std::min(extent.from, more.from), std::max(extent.to, more.to)};
    extentCount = count;
}

void StoredCurve::Reduce(Range view, int columns) {
    if (!Drawn()) {
        series->clear();
        series->setVisible(false);
        return;
    }
    QList<QPointF> reduced;
    ReduceToColumns(c.times, c.values, view.from, view.to, columns, reduced, &blocks);
    // One replace makes the series report a single change instead of one per point.
    series->replace(reduced);
    series->setVisible(true);
}

StoredCurve* ChartCurves::Find(TemperatureChart::CurveId id) {
    for (StoredCurve& c : curves_)
        if (c.id == id)
            return &c;
    return nullptr;
}

const StoredCurve* ChartCurves::Find(TemperatureChart::CurveId id) const {
    return const_cast<ChartCurves*>(this)->Find(id);
}

Range ChartCurves::FullX() const {
    double last = 0;
    for (const StoredCurve& c : curves_)
        if (c.Drawn())
            last = std::max(last, c.c.times[c.Count() - 1]);
    return {0, last};
}

Range ChartCurves::FullY() const {
    bool any = false;
    Range r;
    for (const StoredCurve& c : curves_) {
        if (!c.Drawn())
            continue;
        r = any ? Range{std::min(r.from, c.extent.from), std::max(r.to, c.extent.to)} : c.extent;
        any = true;
    }
    return r;
}

int ChartCurves::WithSamples() const {
    return int(std::count_if(curves_.begin(), curves_.end(), [](const StoredCurve& c) { return c.HasSamples(); }));
}

QLineSeries* ChartCurves::NewSeries(QChart* chart, QValueAxis* x, QValueAxis* y, const ChartCurve& c) {
    auto* series = new QLineSeries;
    series->setPen(CurvePen(c));
    series->setPointsVisible(false);
    // The series must be on the chart that holds the axes before it can be attached to them; the
    // chart then owns it.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

}  // namespace thermoreg::chart

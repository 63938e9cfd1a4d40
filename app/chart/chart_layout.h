// One layout pass of the chart: where the title, the legend, the ticks, the
// axis titles and the marker go for the plot area as it is now, and the
// margins that leave them room. Qt Charts places its own title and plot
// frame only at some of its layout passes, so these are ours.
#pragma once

#include <QMargins>

#include "chart/chart_arithmetic.h"

class QChart;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;

namespace thermoreg::chart {

class ChartAxes;
class ChartCurves;
class ChartLegend;
class ChartMarker;

struct ChartParts {
    QChart* chart;
    QGraphicsRectItem* plotFrame;
    QGraphicsSimpleTextItem* title;  // centred on the chart, not on the plot
    ChartAxes& axes;
    ChartLegend& legend;
    ChartMarker& marker;
    const ChartCurves& curves;
};

// Places every part for the plot area as it is; returns the chart's margins
// they need (a change moves the plot area, and the caller lays out again).
QMargins LayOutPass(const ChartParts& parts, Range x, Range y);

}  // namespace thermoreg::chart

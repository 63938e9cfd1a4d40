/*
 * Places the chart's parts around the current plot area and adds up the margins they need. The
 * ticks come first, because the widest value label sets both the right margin and the place of the
 * value axis title. The margins are only returned, not applied.
 */
#include "chart/chart_layout.h"

#include <QChart>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <cmath>

#include "chart/chart_axes.h"
#include "chart/chart_legend.h"
#include "chart/chart_marker.h"
#include "chart/chart_style.h"

namespace thermoreg::chart {

QMargins LayOutPass(const ChartParts& p, Range x, Range y) {
    p.plotFrame->setRect(p.chart->plotArea());
    const double widestY = p.axes.PlaceTicks(x, y);

    const QSizeF size = p.chart->size();
    const int marginX = qRound(size.width() * 0.05);
    const int marginY = qRound(size.height() * 0.05);
    const QRectF titleBox = p.title->boundingRect();
    p.title->setPos(std::round((size.width() - titleBox.width()) / 2), marginY);
    // Already contains marginY, so the top margin below does not add it again.
    const double legendTop = marginY + std::ceil(titleBox.height()) + kPlotBelowTitle;
    // Place returns 0 for a hidden legend, and the plot then moves up to legendTop.
    const double legend = p.legend.Place(p.curves, legendTop, size.width() - 2 * marginX);
    const QMargins margins(marginX, int(legendTop + legend), marginX + p.axes.RoomRight(widestY),
                           marginY + p.axes.RoomBelow());

    p.axes.PlaceTitles(widestY);
    p.marker.Place(x);
    return margins;
}

}  // namespace thermoreg::chart

/*
 * Maps a stored time linearly to a pixel column of the plot area and draws a line there over its
 * full height; each placement decides afresh whether the line shows.
 */
#include "chart/chart_marker.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QPen>

#include "chart/chart_style.h"

namespace thermoreg::chart {

ChartMarker::ChartMarker(QChart* chart) : chart_(chart), line_(new QGraphicsLineItem(chart)) {
    line_->setPen(QPen(kMarkerColor, 2, Qt::DashLine));
    line_->setZValue(9);
    line_->hide();
}

void ChartMarker::Place(Range x) {
    const QRectF plot = chart_->plotArea();
    // Negated comparisons, so that a NaN time hides the line too.
    if (!t_ || !(*t_ >= x.from && *t_ <= x.to) || !(x.to > x.from)) {
        line_->hide();
        return;
    }
    const double at = plot.left() + (*t_ - x.from) / (x.to - x.from) * plot.width();
    line_->setLine(at, plot.top(), at, plot.bottom());
    line_->show();
}

}  // namespace thermoreg::chart

/*
 * Keeps a moment and a span of time and draws them over the plot as a dashed line and a shaded
 * rectangle. The setters only store; Place turns times into pixels and shows or hides both items,
 * so it has to run after a new time, a new range or a changed plot area.
 */
#include "chart/chart_marker.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <algorithm>
#include <QPen>

#include "chart/chart_style.h"

namespace thermoreg::chart {

ChartMarker::ChartMarker(QChart* chart)
    : chart_(chart), line_(new QGraphicsLineItem(chart)), span_item_(new QGraphicsRectItem(chart)) {
    line_->setPen(QPen(kMarkerColor, 2, Qt::DashLine));
    line_->setZValue(9);
    line_->hide();
    span_item_->setPen(Qt::NoPen);
    span_item_->setBrush(kSpanColor);
    span_item_->setZValue(0.6);  // over the plot's frame, under the grid and the curves
    span_item_->hide();
}

void ChartMarker::Place(Range x) {
    const QRectF plot = chart_->plotArea();
    if (span_ && x.to > x.from && span_->to >= x.from && span_->from <= x.to) {
        const auto at = [&](double t) { return plot.left() + (t - x.from) / (x.to - x.from) * plot.width(); };
        // Cut to the plot where the span runs past the range; the width below is at least one
        // pixel, so a very short span still shows.
        const double left = std::max(plot.left(), at(span_->from));
        const double right = std::min(plot.right(), at(span_->to));
        span_item_->setRect(QRectF(left, plot.top(), std::max(1.0, right - left), plot.height()));
        span_item_->show();
    } else {
        span_item_->hide();
    }
    // Written as a negated test so that a NaN time hides the line as well.
    if (!t_ || !(*t_ >= x.from && *t_ <= x.to) || !(x.to > x.from)) {
        line_->hide();
        return;
    }
    const double at = plot.left() + (*t_ - x.from) / (x.to - x.from) * plot.width();
    line_->setLine(at, plot.top(), at, plot.bottom());
    line_->show();
}

}  // namespace thermoreg::chart

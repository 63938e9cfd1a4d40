#include "chart/chart_axes.h"

#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLocale>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "chart/chart_style.h"

namespace thermoreg::chart {
namespace {

// Qt lays out the grid at once for every change; a fine step over a wide
// range would make it build millions of grid lines. So a step that would
// be too fine for the new range is made coarse before the range moves, and
// PlaceTicks sets the real one. A step that still fits stays: changing it
// costs a whole layout pass, at every tick of a growing curve.
void SetAxisRange(QValueAxis* axis, Range r) {
    constexpr double kMostGridLines = 200;
    if ((r.to - r.from) / axis->tickInterval() > kMostGridLines)
        axis->setTickInterval(std::max({axis->max() - axis->min(), r.to - r.from, axis->tickInterval()}));
    axis->setRange(r.from, r.to);
}

}  // namespace

QString ChartAxes::Label(double v) const {
    if (grouped_) return UserNumberText(v);
    return LabelText(v, QLocale::system().decimalPoint(), QString());
}

ChartAxes::ChartAxes(QChart* chart, QFont labelFont) : chart_(chart), labelFont_(std::move(labelFont)) {
    const QPen gridPen(QColor(128, 128, 128), 1, Qt::DotLine);
    x_ = new QValueAxis(chart);
    y_ = new QValueAxis(chart);
    for (QValueAxis* axis : {x_, y_}) {
        axis->setTickAnchor(0);
        axis->setTickInterval(1);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setMinorTickCount(0);
        axis->setLabelsVisible(false);
        axis->setLinePen(QPen(Qt::black, 2));
        axis->setGridLinePen(gridPen);
        axis->setMinorGridLineVisible(false);
        axis->setShadesVisible(false);
    }
    chart->addAxis(x_, Qt::AlignBottom);
    chart->addAxis(y_, Qt::AlignRight);

    titleX_ = new QGraphicsSimpleTextItem(QStringLiteral("t, cek"), chart);
    titleY_ = new QGraphicsSimpleTextItem(QStringLiteral("T,grad"), chart);
    for (auto* title : {titleX_, titleY_}) {
        title->setFont(labelFont_);
        title->setBrush(Qt::black);
        title->setZValue(10);
    }
}

void ChartAxes::SetTitles(const QString& time, const QString& value) {
    titleX_->setText(time);
    titleY_->setText(value);
}

void ChartAxes::SetRanges(Range x, Range y) {
    SetAxisRange(x_, x);
    SetAxisRange(y_, y);
}

void ChartAxes::PlaceLabels(QList<QGraphicsSimpleTextItem*>& items, const std::vector<double>& values, double step,
                            bool horizontal, Range x, Range y) {
    while (items.size() < qsizetype(values.size())) {
        auto* item = new QGraphicsSimpleTextItem(chart_);
        item->setFont(labelFont_);
        item->setBrush(Qt::black);
        item->setZValue(10);
        items.append(item);
    }
    const QRectF plot = chart_->plotArea();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QGraphicsSimpleTextItem* item = items[i];
        if (i >= qsizetype(values.size())) {
            item->hide();
            continue;
        }
        // Rounded to the step, so k * step prints without binary noise.
        const double v = values[i];
        item->setText(Label(std::abs(v) < step * 1e-6 ? 0.0 : v));
        const QRectF box = item->boundingRect();
        const double span = horizontal ? x.to - x.from : y.to - y.from;
        const double at = horizontal ? plot.left() + (v - x.from) / span * plot.width()
                                     : plot.bottom() - (v - y.from) / span * plot.height();
        if (horizontal)
            item->setPos(std::round(at - box.width() / 2), plot.bottom() + kTickLength + kLabelGap);
        else
            item->setPos(plot.right() + kTickLength + kLabelGap, std::round(at - box.height() / 2));
        item->show();
    }
}

double ChartAxes::PlaceTicks(Range x, Range y) {
    const QRectF plot = chart_->plotArea();
    const QFontMetricsF metrics(labelFont_);
    const double stepY = TickStep(y, plot.height(), [&](double) { return metrics.height(); });
    const std::vector<double> ticksY = TickValues(y, stepY);
    const double stepX = TickStep(x, plot.width(), [&](double step) {
        const double a = std::round(x.from / step) * step;
        const double b = std::round(x.to / step) * step;
        return std::max({metrics.horizontalAdvance(Label(a)), metrics.horizontalAdvance(Label(b)),
                         metrics.horizontalAdvance(Label(a + step))});
    });
    const std::vector<double> ticksX = TickValues(x, stepX);

    // Qt's grid at the same k * step as the labels. Qt would move the
    // grid only at its next layout pass, after a grab that comes first.
    bool newGrid = false;
    for (auto [axis, step] : {std::pair{x_, stepX}, std::pair{y_, stepY}}) {
        if (step > 0 && axis->tickInterval() != step) {
            axis->setTickInterval(step);
            newGrid = true;
        }
    }
    if (newGrid) {
        chart_->layout()->invalidate();
        chart_->layout()->activate();
    }

    PlaceLabels(labelsX_, ticksX, stepX, true, x, y);
    PlaceLabels(labelsY_, ticksY, stepY, false, x, y);

    double widest = 0;
    for (qsizetype i = 0; i < qsizetype(ticksY.size()); ++i)
        widest = std::max(widest, labelsY_[i]->boundingRect().width());
    return widest;
}

void ChartAxes::PlaceTitles(double widestLabel) {
    const QRectF plot = chart_->plotArea();
    const QFontMetricsF metrics(labelFont_);
    const QRectF boxX = titleX_->boundingRect();
    const QRectF boxY = titleY_->boundingRect();
    titleX_->setPos(std::round(plot.center().x() - boxX.width() / 2),
                    plot.bottom() + kTickLength + kLabelGap + metrics.height());
    titleY_->setPos(plot.right() + kTickLength + kLabelGap + std::ceil(widestLabel) + kTitleGap,
                    std::round(plot.center().y() - boxY.height() / 2));
}

int ChartAxes::RoomRight(double widestLabel) const {
    return kTickLength + kLabelGap + qCeil(widestLabel) + kTitleGap + qCeil(titleY_->boundingRect().width());
}

int ChartAxes::RoomBelow() const {
    const QFontMetricsF metrics(labelFont_);
    return kTickLength + kLabelGap + qCeil(metrics.height()) + qCeil(titleX_->boundingRect().height());
}

}  // namespace thermoreg::chart

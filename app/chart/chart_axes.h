// The chart's two axes: time along the bottom, values on the right. Ticks,
// their labels and the axis titles are drawn here, not by Qt Charts, which
// cannot write "#,##0.###", hides the label at the axis origin and turns a
// vertical title on its side.
#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <vector>

#include "chart/chart_arithmetic.h"

class QChart;
class QGraphicsSimpleTextItem;
class QValueAxis;

namespace thermoreg::chart {

class ChartAxes {
public:
    // On `chart`, titled "t, cek" and "T,grad" until told otherwise.
    ChartAxes(QChart* chart, QFont labelFont);

    QValueAxis* X() const { return x_; }
    QValueAxis* Y() const { return y_; }
    const QFont& LabelFont() const { return labelFont_; }
    void SetTitles(const QString& time, const QString& value);
    // Thousands grouped with the locale's separator ("#,##0.###"), or not.
    void SetGrouped(bool grouped) { grouped_ = grouped; }

    // The ranges Qt draws its grid and series over.
    void SetRanges(Range x, Range y);

    // Ticks for the plot area as it is now: Qt's grid at the labels' steps
    // and the labels beside the plot. Returns the widest value label.
    double PlaceTicks(Range x, Range y);
    // The titles beside the labels of PlaceTicks.
    void PlaceTitles(double widestLabel);
    // Room the labels and titles need right of and below the plot.
    int RoomRight(double widestLabel) const;
    int RoomBelow() const;

private:
    QString Label(double v) const;
    void PlaceLabels(QList<QGraphicsSimpleTextItem*>& items, const std::vector<double>& values, double step,
                     bool horizontal, Range x, Range y);

    QChart* chart_;
    QFont labelFont_;
    bool grouped_ = true;
    QValueAxis* x_;
    QValueAxis* y_;
    QGraphicsSimpleTextItem* titleX_;
    QGraphicsSimpleTextItem* titleY_;
    QList<QGraphicsSimpleTextItem*> labelsX_;
    QList<QGraphicsSimpleTextItem*> labelsY_;
};

}  // namespace thermoreg::chart

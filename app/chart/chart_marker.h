// A vertical line over the plot at a moment another window shows, and a
// shaded span of time (the part of a record chosen).
#pragma once

#include <optional>

#include "chart/chart_arithmetic.h"

class QChart;
class QGraphicsLineItem;
class QGraphicsRectItem;

namespace thermoreg::chart {

class ChartMarker {
public:
    explicit ChartMarker(QChart* chart);

    void Set(std::optional<double> t) { t_ = t; }
    std::optional<double> Get() const { return t_; }
    void SetSpan(std::optional<Range> span) { span_ = span; }
    std::optional<Range> GetSpan() const { return span_; }
    // Over the plot as it is now; hidden outside the time range `x`.
    void Place(Range x);

private:
    QChart* chart_;
    QGraphicsLineItem* line_;
    QGraphicsRectItem* span_item_;
    std::optional<double> t_;
    std::optional<Range> span_;
};

}  // namespace thermoreg::chart

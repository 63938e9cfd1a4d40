// A vertical line over the plot at a moment another window shows.
#pragma once

#include <optional>

#include "chart/chart_arithmetic.h"

class QChart;
class QGraphicsLineItem;

namespace thermoreg::chart {

class ChartMarker {
public:
    explicit ChartMarker(QChart* chart);

    void Set(std::optional<double> t) { t_ = t; }
    std::optional<double> Get() const { return t_; }
    // Over the plot as it is now; hidden outside the time range `x`.
    void Place(Range x);

private:
    QChart* chart_;
    QGraphicsLineItem* line_;
    std::optional<double> t_;
};

}  // namespace thermoreg::chart

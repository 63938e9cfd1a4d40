// The regulator window's two charts on one time axis: above, the setpoint
// (dotted), the sensor on the grid model (solid) and the loop the fitted
// model predicts (dashed); below, the regulator's output u (solid) and the
// face temperature (dash-dot; without a load it is u itself, and the u curve
// says so). One colour a run.
#pragma once

#include <QImage>
#include <vector>

#include "regulator_window/regulator_results.h"

class QWidget;
class TemperatureChart;

class RegulatorCharts {
public:
    // Makes a chart in each area's layout.
    RegulatorCharts(QWidget* outputArea, QWidget* controlArea);

    // Replaces every curve with the runs' (the first run's setpoint once,
    // another setpoint where a run has its own).
    void show(const std::vector<thermoreg::RegulatorRun>& runs);
    void clear();

    TemperatureChart* outputChart() const { return output_; }
    TemperatureChart* controlChart() const { return control_; }

    // Both charts, one above the other, at `scale` times their size.
    QImage render(qreal scale) const;

private:
    TemperatureChart* output_;
    TemperatureChart* control_;
};

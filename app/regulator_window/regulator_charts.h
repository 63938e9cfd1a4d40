// The regulator window's two charts on one time axis: above, the setpoint
// (dotted), the sensor on the grid model (solid) and the loop the fitted
// model predicts (dashed); below, the regulator's output u (solid) and the
// face temperature (dash-dot; without a load it is u itself, and the u curve
// says so), between the limits umin and umax (dotted); a load's moment is
// marked on both. One colour a rule, the same in every comparison. Both
// plots share their left and right edges.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "regulator_window/regulator_results.h"

class QWidget;
namespace thermoreg {

class TemperatureChart;

class RegulatorCharts {
public:
    // Makes a chart in each area's layout.
    RegulatorCharts(QWidget* outputArea, QWidget* controlArea);

    // Replaces every curve with the runs' (the first run's setpoint once,
    // another setpoint where a run has its own).
    void show(const std::vector<thermoreg::RegulatorRun>& runs);
    // The same for runs that are going on, none of their steps drawn yet:
    // grow() adds what they have published since, to the curves drawn.
    struct Named {
        std::string name;
        int colour = 0;  // the palette's entry of its rule
        thermoreg::LoopRecord record;
    };
    void start(const std::vector<Named>& runs);
    void grow();
    void clear();

    TemperatureChart* outputChart() const { return output_; }
    TemperatureChart* controlChart() const { return control_; }

    // Both charts, one above the other, at `scale` times their size.
    QImage render(qreal scale) const;

private:
    // The curves of one run on both charts, with the steps they show.
    struct Drawn {
        thermoreg::LoopRecord record;
        int setpoint = 0;  // the setpoint curve it draws, 0: another run's
        int y = 0, model = 0, u = 0, face = 0;  // ids, 0: none
        int steps = 0;
    };
    void add(const std::vector<Named>& runs, bool published);
    void addLimits(const std::vector<Named>& runs);

    TemperatureChart* output_;
    TemperatureChart* control_;
    std::vector<Drawn> drawn_;
};

}  // namespace thermoreg

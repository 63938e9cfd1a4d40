// The measurement window's three charts on one time axis, one above the
// other: the record's output with the model's curve over it, the residuals
// y - model over the part fitted, and the input. All three span the
// record's times and share the plot's right edge, so their times line up;
// a left drag on any of them selects a part, shaded on all three.
#pragma once

#include <QImage>
#include <QObject>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "identification/identification.h"

class QWidget;

namespace thermoreg {

class TemperatureChart;

class MeasurementCharts : public QObject {
    Q_OBJECT
public:
    explicit MeasurementCharts(QWidget* parent);

    // The record's output and input; the model and residuals go.
    void showRecord(std::shared_ptr<const thermoreg::MeasuredRecord> record);
    // The model's output at every sample, and its residuals over the
    // samples [first, last) of the part fitted; `name` for the legend.
    void showModel(std::shared_ptr<const std::vector<double>> model, std::size_t first, std::size_t last,
                   const QString& name);
    void clearModel();
    // The record's own step response in the record's units at its samples
    // (none: taken away); it stays while models come and go.
    void showResponse(std::shared_ptr<const std::vector<double>> values, const QString& name = {});
    bool hasResponse() const { return responseCurve_ != 0; }
    void setSpan(std::optional<std::pair<double, double>> span);

    TemperatureChart* outputChart() const { return output_; }
    TemperatureChart* residualChart() const { return residual_; }
    TemperatureChart* inputChart() const { return input_; }
    QImage render(qreal scale) const;

signals:
    void spanSelected(double from, double to);

private:
    TemperatureChart* output_;
    TemperatureChart* residual_;
    TemperatureChart* input_;
    std::shared_ptr<const thermoreg::MeasuredRecord> record_;
    int modelCurve_ = 0, residualCurve_ = 0, responseCurve_ = 0;
};

}  // namespace thermoreg

// The window's chart: the only place that knows Qt Charts.
//
// Holds every point of the run (up to 1,000,000) and hands the line series
// only what can be seen: per pixel column of the plot, the first, smallest,
// largest and last point, recomputed when the view zooms or scrolls.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

class QLineSeries;

class TemperatureChart : public QWidget {
    Q_OBJECT
public:
    explicit TemperatureChart(QWidget* parent = nullptr);
    ~TemperatureChart() override;

    // Series1: remove every point / take all points of a run at once
    // (ascending x). Both repaint once.
    void clearSeries();
    void setSeries(std::vector<QPointF> points);
    const std::vector<QPointF>& points() const;

    // The line series that is drawn (objectName "Series1").
    QLineSeries* series() const;

    // A second curve drawn dashed over the run (not a point of Series1).
    void setOverlay(std::vector<QPointF> points);
    void clearOverlay();
    bool hasOverlay() const;

    // Axis ranges as drawn: bottom (time) and right (temperature).
    double timeMin() const;
    double timeMax() const;
    double temperatureMin() const;
    double temperatureMax() const;

    // Back to the full view of the data.
    void resetZoom();
    bool isZoomed() const;

    // What a left drag over that rectangle of values does.
    void zoomTo(double timeFrom, double timeTo, double temperatureFrom, double temperatureTo);

    // The chart drawn at `scale` times its size on screen.
    QImage render(qreal scale) const;
    using QWidget::render;

    // An axis label: "#,##0.###" with the given separators.
    static QString LabelText(double value, const QString& decimalPoint, const QString& groupSeparator);

signals:
    // A right click that was not a drag (a right drag scrolls).
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Private;
    Private* d;
};

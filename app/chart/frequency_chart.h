// A chart of frequency responses: over a logarithmic ω axis (Bode: |·| in dB
// or the phase in degrees), or over the complex plane (Nyquist). Curves are
// lists of points in any order, drawn as given; marks are single points.
// The axes cover the curves that ask for it (others, a model far off, are
// cut at the plot's edge). The mouse as on the other charts
// (ChartGestureView): a drag toward the lower right zooms, any other drag
// resets, a right drag pans.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace thermoreg {

struct FrequencyCurve {
    QString name;  // empty: no legend entry
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    qreal width = 2;
    std::vector<QPointF> points;
    bool fitsAxes = true;  // whether the axes' range covers it
};

struct FrequencyMark {
    QColor colour;
    QPointF at;
    qreal size = 8;
};

class FrequencyChart : public QWidget {
    Q_OBJECT
public:
    enum class Axes { LogFrequency, Plane };

    FrequencyChart(Axes axes, const QString& xTitle, const QString& yTitle, QWidget* parent = nullptr);
    ~FrequencyChart() override;

    // Replaces what is drawn; the zoom goes back to the whole range. In the
    // plane the range is `planeRange` unless it is empty.
    void setCurves(std::vector<FrequencyCurve> curves, std::vector<FrequencyMark> marks = {});
    void setPlaneRange(const QRectF& range);
    // The lowest value the axes' range goes down to by itself (far below
    // what matters, a diffusion's |P| in dB at high frequency).
    void setFloor(double floor);
    void setLegendShown(bool shown);
    void clear() { setCurves({}); }

    const std::vector<FrequencyCurve>& curves() const;
    // The axes' current range (x, y), for tests and the zoom.
    QRectF range() const;
    void resetZoom();

    QImage render(qreal scale) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace thermoreg

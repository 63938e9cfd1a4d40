// A chart of frequency responses: over a logarithmic ω axis (Bode: |·| in dB
// or the phase in degrees), or over the complex plane (Nyquist). Curves are
// lists of points in any order, drawn as given; marks are single points,
// each with an optional label written beside it ("GM 4,38"), labels kept
// clear of each other. The axes cover the curves that ask for it (others, a
// model far off, are cut at the plot's edge). Ticks fall on round numbers at
// every zoom, at least five labelled an axis where the plot has the room
// (ω: decades, then 1-2-5, then every digit, then even steps), written in
// the locale's way ("0,5", "1 000"). The mouse as on the other charts
// (ChartGestureView): a drag toward the lower right zooms, any other drag
// resets, a right drag pans, a right click asks for a menu.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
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
    QString label = {};  // written beside the mark; empty: none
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
    const std::vector<FrequencyMark>& marks() const;
    // The axes' current range (x, y; x in ω on the log axis), for tests and the zoom.
    QRectF range() const;
    void resetZoom();
    bool isZoomed() const;
    // The x range alone (ω from, to), the y range kept: a chart beside
    // another that shares its ω.
    void setXRange(double from, double to);

    // The tick labels as drawn, left to right / bottom to top.
    QStringList xTickLabels() const;
    QStringList yTickLabels() const;
    // The marks' labels shown, with where they are drawn (the chart's pixels).
    struct PlacedLabel {
        QString text;
        QRectF rect;
    };
    std::vector<PlacedLabel> markLabels() const;

    QImage render(qreal scale) const;

signals:
    // The range shown changed: a zoom, a pan, a reset, new curves.
    void viewChanged();
    void contextMenuRequested(const QPoint& globalPos);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace thermoreg

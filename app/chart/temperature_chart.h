// The window's chart: the only place that knows Qt Charts.
//
// A list of curves, each drawn from samples it does not copy: the current
// run's curve `Series1` first, then the others (pinned runs, a model, other
// windows' curves) in the order added. Per pixel column of the plot a line
// series gets only what can be seen of each curve (chart_arithmetic.h),
// recomputed when the view zooms or scrolls or a curve grows. The axes cover
// every visible curve. With more than one curve a legend names them; a click
// on an entry hides or shows its curve. A vertical marker can show a moment.
// The mouse gestures are ChartGestureView's.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QLineSeries;

namespace thermoreg {

// One curve's samples and look. The samples are not copied: `owner` keeps
// the storage behind `times` and `values` alive while the chart shows them.
struct ChartCurve {
    QString name;
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    qreal width = 2;
    std::span<const double> times;  // ascending
    std::span<const double> values;
    std::shared_ptr<const void> owner;
    // Drawn over Series1 (a model laid over the run), not under it.
    bool overSeries1 = false;

    // A curve that owns a copy of `points` (ascending x).
    static ChartCurve FromPoints(QString name, QColor colour, Qt::PenStyle style, qreal width,
                                 const std::vector<QPointF>& points);
};

class TemperatureChart : public QWidget {
    Q_OBJECT
public:
    using CurveId = int;
    static constexpr CurveId kSeries1 = 0;

    explicit TemperatureChart(QWidget* parent = nullptr);
    ~TemperatureChart() override;

    // Series1, the current run's curve: its samples, named for the legend.
    // Called again with a longer stretch of the same storage (a run that
    // goes on), only the new samples are looked at. Repaints once.
    void setSeries(std::span<const double> times, std::span<const double> values, std::shared_ptr<const void> owner,
                   const QString& name = {});
    void clearSeries();
    // The line series that is drawn for it (objectName "Series1").
    QLineSeries* series() const;

    // Further curves, drawn under Series1 unless they ask to be over it.
    // Returns the curve's id (> 0).
    CurveId addCurve(ChartCurve curve);
    // Several at once, laid out once (a curve at a time lays every curve
    // out again). Their ids, in order.
    std::vector<CurveId> addCurves(std::vector<ChartCurve> curves);
    // Curves that grow (runs that go on): each id's samples replaced by a
    // longer stretch of the same storage, of which only the new samples are
    // looked at; other storage replaces the samples. Laid out once for all.
    // Ids that are not there are passed over.
    struct CurveSamples {
        CurveId id;
        std::span<const double> times, values;
    };
    void setCurveSamples(const std::vector<CurveSamples>& samples);
    // False when there is no such curve.
    bool removeCurve(CurveId id);
    // Every curve but Series1, laid out once.
    void removeCurves();
    bool hasCurve(CurveId id) const;
    // Every curve with samples, Series1 first; hidden ones included.
    std::vector<CurveId> curveIds() const;
    const ChartCurve* curve(CurveId id) const;
    // What the legend does on a click.
    void setCurveVisible(CurveId id, bool visible);
    bool isCurveVisible(CurveId id) const;
    bool isLegendShown() const;

    // For a chart in another window: its title and the axes' titles
    // (by default the main window's: "График значений температуры в
    // заданной точке", "t, cek", "T,grad").
    void setTitles(const QString& title, const QString& timeTitle, const QString& valueTitle);

    // For a chart beside another (the regulator's two): the value axis
    // with `fraction` of its range free above and below the curves (0
    // unless told: from the smallest to the largest value); the legend from
    // `fewest` curves on (2); thousands grouped in the tick labels (yes).
    void setValueMargin(double fraction);
    void setLegendFrom(int fewest);
    void setLabelsGrouped(bool grouped);
    // Room right of the plot: what its labels and titles need, and at least
    // `pixels`, so that charts one above the other share the plot's right
    // edge (neededRightRoom() of each, rightRoomChanged() when it changes).
    void setRightRoomAtLeast(int pixels);
    int neededRightRoom() const;

    // A vertical line at time `t` over the plot (from another window: the
    // moment it shows); none by default.
    void setMarker(std::optional<double> t);
    std::optional<double> marker() const;

    // For a chart of a measured record: the full view's time axis over
    // [from, to] (by default from 0 to the last time of a visible curve),
    // so that charts one above the other show one time axis.
    void setTimeRange(std::optional<std::pair<double, double>> range);
    // A left drag, in any direction, selects the times it covers
    // (spanSelected) instead of zooming; a right drag still scrolls.
    void setSpanSelection(bool on);
    // A shaded span [from, to] over the plot (the part chosen); none by default.
    void setSpan(std::optional<std::pair<double, double>> span);
    std::optional<std::pair<double, double>> span() const;

    // Axis ranges as drawn: bottom (time) and right (temperature).
    double timeMin() const;
    double timeMax() const;
    double temperatureMin() const;
    double temperatureMax() const;

    // Back to the full view of every visible curve.
    void resetZoom();
    bool isZoomed() const;
    // What a left drag over that rectangle of values does.
    void zoomTo(double timeFrom, double timeTo, double temperatureFrom, double temperatureTo);

    // The chart drawn at `scale` times its size on screen.
    QImage render(qreal scale) const;
    using QWidget::render;

signals:
    // A right click that was not a drag (a right drag scrolls).
    void contextMenuRequested(const QPoint& globalPos);
    // A click on the legend hid or showed a curve.
    void curveVisibilityChanged(CurveId id, bool visible);
    // The ranges shown changed: a zoom, a scroll, back to the full view or
    // a full view that follows new samples (timeMin(), timeMax(), isZoomed()).
    void viewChanged();
    void rightRoomChanged();
    // With span selection on: a left drag covered [from, to] (from < to),
    // cut to the time axis as drawn.
    void spanSelected(double from, double to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace thermoreg

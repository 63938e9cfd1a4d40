/*
 * Draws a temperature curve over time, with an optional dashed overlay, and lets the mouse zoom
 * and scroll it. The full point lists stay in Private, sorted by x, and the Qt series receive a
 * thinned copy made for the range in view. Changes of range go through Apply, which moves the
 * axes, thins the points and calls Relayout to place ticks, labels, titles and margins. The
 * chart's geometry signals also lead to Relayout, so it must bear being entered again from its own
 * work. ChartView knows nothing of the data: it turns gestures into rectangles and offsets and
 * hands them over through callbacks.
 */
#include "temperature_chart.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QValueAxis>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

namespace {

const QColor kSeriesColor(0, 0, 121);
const QColor kOverlayColor(255, 140, 0);
const QColor kPanelColor(0xC0, 0xC0, 0xC0);
constexpr int kTickLength = 4;
constexpr int kLabelGap = 2;  // between a tick and its label
constexpr int kTitleGap = 4;  // between the labels and the axis title
constexpr int kPlotBelowTitle = 5;
constexpr int kDragThreshold = 3;
// Labels keep a tenth of their size free around them.
constexpr double kLabelSeparation = 1.1;
// "#,##0.###" cannot tell finer steps apart.
constexpr double kFinestStep = 0.001;

QFont ArialFont(int pixelSize, int pointSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    // A positive pixel size wins and 0 selects the point size: the chart title asks for 16 pixels,
    // the labels for 8 points.
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    else
        font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

struct Range {
    double from = 0;
    double to = 0;
};

// A drawable range: an empty one is widened around its value so that a
// flat line lies across the middle.
Range Drawable(Range r) {
    if (r.to > r.from)
        return r;
    // A flat line at 20 gets half = 1 and the range 19..21; one at 500 gets half = 5 and 495..505.
    const double half = std::max(1.0, std::abs(r.from) * 0.01);
    return {r.from - half, r.from + half};
}

// The finest step of 1, 2, 5 times a power of ten at which `count` labels of
// `extent(step)` pixels each fit into `pixels`.
template <class Extent>
double TickStep(Range r, double pixels, Extent extent) {
    const double span = r.to - r.from;
    // Written as negated comparisons so that NaN also ends here. The 0 makes TickValues return no
    // ticks.
    if (!(span > 0) || !(pixels > 0))
        return 0;
    // The search starts about three decades below the span, but not under the finest step. With
    // span 100, 400 pixels and labels 15 high it starts at 0.1; step 2 needs 51 * 16.5 = 841
    // pixels, step 5 needs 21 * 16.5 = 346.5, so 5 is returned.
    double decade = std::pow(10.0, std::floor(std::log10(span)) - 3);
    decade = std::max(decade, kFinestStep);
    for (int guard = 0; guard < 40; ++guard, decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = m * decade;
            const double count = std::floor(span / step) + 1;
            // A step that leaves room for a single tick is accepted even if its label is wider
            // than the plot, otherwise a narrow plot would push the search on without a result.
            if (count <= 1 || count * extent(step) * kLabelSeparation <= pixels)
                return step;
        }
    }
    return span;
}

// The tick values k * step inside the range; k * step rather than a running
// sum, so a tick near zero is zero.
std::vector<double> TickValues(Range r, double step) {
    std::vector<double> values;
    if (!(step > 0))
        return values;
    // The slack of 1e-9 keeps ticks that lie on the ends of the range. 0.3 / 0.1 comes out just
    // below 3 in binary, and a bare floor would drop the tick at 0.3.
    const double first = std::ceil(r.from / step - 1e-9);
    const double last = std::floor(r.to / step + 1e-9);
    // The counter is a double, so a large quotient cannot overflow an integer, and the cap of 1000
    // ends the loop even where adding 1 no longer changes k.
    for (double k = first; k <= last && values.size() < 1000; k += 1)
        values.push_back(k * step);
    return values;
}

// Per pixel column of [x0, x1]: the first, smallest, largest and last point,
// in x order, plus one point on each side so the line runs to the edges.
void Decimate(const std::vector<QPointF>& pts, double x0, double x1, int columns, QList<QPointF>& out) {
    out.clear();
    if (pts.empty() || !(x1 > x0))
        return;
    columns = std::max(columns, 1);
    const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
    const auto xBy = [](double x, const QPointF& p) { return x < p.x(); };
    // Both searches need points in x order, which setSeries and setOverlay establish. [lo, hi)
    // holds the points inside the range with both ends included; first and end then take in one
    // neighbour on each side where there is one.
    const size_t lo = std::lower_bound(pts.begin(), pts.end(), x0, byX) - pts.begin();
    const size_t hi = std::upper_bound(pts.begin() + lo, pts.end(), x1, xBy) - pts.begin();
    const size_t first = lo > 0 ? lo - 1 : lo;
    const size_t end = hi < pts.size() ? hi + 1 : hi;
    // With no more than four points per column on average, thinning would gain little, so they are
    // copied as they are. For 800 columns that means up to 3200 points; above that the output is
    // at most 3202.
    if (hi - lo <= size_t(4) * size_t(columns)) {
        out.reserve(end - first);
        for (size_t i = first; i < end; ++i)
            out.append(pts[i]);
        return;
    }
    out.reserve(4 * columns + 2);
    if (first < lo)
        out.append(pts[first]);
    const double scale = columns / (x1 - x0);
    int column = -1;
    size_t colFirst = 0, colMin = 0, colMax = 0, colLast = 0;
    const auto flush = [&] {
        // The smallest and largest go in index order, so the line runs left to right. The four
        // indices then never decrease and equal ones are neighbours: first 10, largest 10,
        // smallest 12, last 14 gives 10, 10, 12, 14, and 10 is written once.
        size_t idx[4] = {colFirst, std::min(colMin, colMax), std::max(colMin, colMax), colLast};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || idx[k] != idx[k - 1])
                out.append(pts[idx[k]]);
    };
    for (size_t i = lo; i < hi; ++i) {
        // A point exactly at x1 would fall one column past the end: for 0..100 in 200 columns, x =
        // 100 gives 200 and is put into column 199.
        const int c = std::min(columns - 1, int((pts[i].x() - x0) * scale));
        if (c != column) {
            if (column >= 0)
                flush();
            column = c;
            // Since x does not decrease, a column that has been left is not met again, so one pass
            // with four indices is enough.
            colFirst = colMin = colMax = colLast = i;
            continue;
        }
        colLast = i;
        if (pts[i].y() < pts[colMin].y())
            colMin = i;
        if (pts[i].y() > pts[colMax].y())
            colMax = i;
    }
    if (column >= 0)
        flush();
    if (hi < end)
        out.append(pts[hi]);
}

// Left drag toward the lower right zooms, any other left drag goes back to
// the full view; a right drag scrolls, a right click asks for the menu.
class ChartView : public QChartView {
public:
    explicit ChartView(QChart* chart) : QChartView(chart) {}

    // The handlers are called without a check for an empty function, so the owner must set all
    // four before events arrive. zoom gets scene coordinates, pan an offset in view pixels, menu a
    // global screen position.
    std::function<void(QRectF)> zoom;
    std::function<void()> reset;
    std::function<void(QPointF)> pan;
    std::function<void(QPoint)> menu;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // An ignored wheel event passes on to the parent widget, so the wheel does not scroll the
    // chart inside its view.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

private:
    // The button that began the current gesture, or NoButton between gestures.
    Qt::MouseButton button_ = Qt::NoButton;
    QPoint start_;
    QPoint last_;
    bool dragged_ = false;
    // Made at the first left drag as a child of the viewport, which deletes it; later drags reuse
    // it.
    QRubberBand* band_ = nullptr;
};

}  // namespace

struct TemperatureChart::Private {
    TemperatureChart* q = nullptr;
    QChart* chart = nullptr;
    ChartView* view = nullptr;
    QLineSeries* series = nullptr;
    QLineSeries* overlaySeries = nullptr;
    QValueAxis* axisX = nullptr;
    QValueAxis* axisY = nullptr;
    QGraphicsRectItem* plotFrame = nullptr;
    QGraphicsSimpleTextItem* title = nullptr;
    QGraphicsSimpleTextItem* titleX = nullptr;
    QGraphicsSimpleTextItem* titleY = nullptr;
    QList<QGraphicsSimpleTextItem*> labelsX;
    QList<QGraphicsSimpleTextItem*> labelsY;
    QFont labelFont;

    std::vector<QPointF> data;
    std::vector<QPointF> overlay;
    // The extremes of `data` alone. The overlay does not count, so parts of it outside this range
    // are cut off in the full view.
    double dataMin = 0;
    double dataMax = 0;

    bool zoomed = false;
    Range viewX;  // as the user sees it: never empty
    Range viewY;
    double stepX = 0;
    double stepY = 0;
    qreal columnScale = 1;  // more columns while rendering at a larger scale
    // The column count the series were last thinned for. Relayout compares it with the present
    // plot width to see whether they must be thinned again.
    int decimatedColumns = -1;
    bool inRelayout = false;
    bool relayoutAgain = false;

    Range FullX() const { return {0, data.empty() ? 0 : std::max(0.0, data.back().x())}; }
    Range FullY() const { return {dataMin, dataMax}; }
    void ShowFull() {
        zoomed = false;
        viewX = Drawable(FullX());
        // Drawable widens an empty range to both sides, but time starts at 0: without points the
        // range goes from 0..0 to -1..1 and then to 0..1.
        viewX.from = 0;
        viewY = Drawable(FullY());
        Apply();
    }
    int Columns() const { return std::max(1, int(std::ceil(chart->plotArea().width() * columnScale))); }
    void Decimation();
    void Apply();
    void Relayout();
    void PlaceLabels(QList<QGraphicsSimpleTextItem*>& items, const std::vector<double>& values, double step,
                     bool horizontal);
    void ZoomToPixels(QRectF rect);
    void PanPixels(QPointF delta);
};

void ChartView::mousePressEvent(QMouseEvent* e) {
    // While one button is held, a press of another is swallowed, so a gesture keeps the button and
    // the starting point it began with.
    if (button_ != Qt::NoButton || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)) {
        e->accept();
        return;
    }
    button_ = e->button();
    start_ = last_ = e->position().toPoint();
    dragged_ = false;
    e->accept();
}

void ChartView::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (button_ == Qt::NoButton)
        return;
    const QPoint pos = e->position().toPoint();
    // Once set, the flag holds until the next press, so a drag that comes back to its start does
    // not turn into a click. The distance is |dx| + |dy|: a move by (2, 1) reaches the threshold
    // of 3.
    if (!dragged_ && (pos - start_).manhattanLength() >= kDragThreshold)
        dragged_ = true;
    if (!dragged_)
        return;
    if (button_ == Qt::LeftButton) {
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
        band_->setGeometry(QRect(start_, pos).normalized());
        band_->show();
    } else {
        // last_ stays at the press point until the threshold is passed, so the first offset
        // includes those pixels and the curve keeps up with the pointer.
        pan(pos - last_);
    }
    last_ = pos;
}

void ChartView::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != button_)
        return;
    const QPoint pos = e->position().toPoint();
    const Qt::MouseButton button = button_;
    button_ = Qt::NoButton;
    if (band_)
        band_->hide();
    // Tested again here because the release may lie further away than the last move event
    // reported.
    if (!dragged_ && (pos - start_).manhattanLength() >= kDragThreshold)
        dragged_ = true;
    if (button == Qt::LeftButton) {
        if (!dragged_)
            return;
        // Both coordinates must grow: from (50, 50), a release at (120, 90) zooms, while one at
        // (120, 40) goes back to the full view.
        if (pos.x() > start_.x() && pos.y() > start_.y())
            zoom(QRectF(mapToScene(start_), mapToScene(pos)));
        else
            reset();
    } else if (dragged_) {
        // Passes on what the pointer has covered since the last move event.
        pan(pos - last_);
    } else {
        menu(viewport()->mapToGlobal(pos));
    }
}

// Thins from the full lists rather than from the series' present points, so zooming in brings back
// detail that a wider view left out.
void TemperatureChart::Private::Decimation() {
    const int columns = Columns();
    QList<QPointF> reduced;
    Decimate(data, viewX.from, viewX.to, columns, reduced);
    series->replace(reduced);
    reduced.clear();
    Decimate(overlay, viewX.from, viewX.to, columns, reduced);
    overlaySeries->replace(reduced);
    overlaySeries->setVisible(!overlay.empty());
    decimatedColumns = columns;
}

// Qt lays out the grid at once for every change; a fine step over a wide
// range would make it build millions of grid lines. So the step is made
// coarse before the range moves, and Relayout sets the real one.
static void SetAxisRange(QValueAxis* axis, Range r) {
    // The present span counts as well, because the interval changes while the old range is still
    // in force. Going from 0..10 at step 1 to 0..100000 sets the interval to 100000 first.
    axis->setTickInterval(std::max({axis->max() - axis->min(), r.to - r.from, axis->tickInterval()}));
    axis->setRange(r.from, r.to);
}

void TemperatureChart::Private::Apply() {
    SetAxisRange(axisX, viewX);
    SetAxisRange(axisY, viewY);
    Decimation();
    Relayout();
}

void TemperatureChart::Private::PlaceLabels(QList<QGraphicsSimpleTextItem*>& items,
                                            const std::vector<double>& values, double step, bool horizontal) {
    // Labels are kept for reuse: the list grows to the largest number needed so far, and the
    // surplus is hidden below.
    while (items.size() < qsizetype(values.size())) {
        auto* item = new QGraphicsSimpleTextItem(chart);
        item->setFont(labelFont);
        item->setBrush(Qt::black);
        item->setZValue(10);
        items.append(item);
    }
    const QLocale locale = QLocale::system();
    const QRectF plot = chart->plotArea();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QGraphicsSimpleTextItem* item = items[i];
        if (i >= qsizetype(values.size())) {
            item->hide();
            continue;
        }
        // Rounded to the step, so k * step prints without binary noise.
        const double v = values[i];
        item->setText(TemperatureChart::LabelText(std::abs(v) < step * 1e-6 ? 0.0 : v, locale.decimalPoint(),
                                                  locale.groupSeparator()));
        const QRectF box = item->boundingRect();
        // One coordinate of the mapped point is used in each case; the other is just a value
        // within the view. The temperature labels stand at the right edge, where their axis is.
        const QPointF at = chart->mapToPosition(horizontal ? QPointF(v, viewY.from) : QPointF(viewX.to, v), series);
        if (horizontal)
            item->setPos(std::round(at.x() - box.width() / 2), plot.bottom() + kTickLength + kLabelGap);
        else
            item->setPos(plot.right() + kTickLength + kLabelGap, std::round(at.y() - box.height() / 2));
        item->show();
    }
}

// Ticks, labels and the room they take are ours: Qt Charts cannot write
// "#,##0.###", hides the label at the axis origin and turns a vertical axis
// title on its side.
void TemperatureChart::Private::Relayout() {
    // Setting margins or activating the layout below can emit plotAreaChanged, which calls this
    // method again. The inner call leaves a note, and the outer loop makes another pass with the
    // new plot area.
    if (inRelayout) {
        relayoutAgain = true;
        return;
    }
    inRelayout = true;
    // Label widths set the margins, margins set the plot size, and the plot size sets the step and
    // so the labels. The passes let this settle; the limit of four ends it if the values keep
    // alternating.
    for (int pass = 0; pass < 4; ++pass) {
        relayoutAgain = false;
        const QRectF plot = chart->plotArea();
        plotFrame->setRect(plot);
        const QFontMetricsF metrics(labelFont);
        const QLocale locale = QLocale::system();
        const auto text = [&](double v) {
            return TemperatureChart::LabelText(v, locale.decimalPoint(), locale.groupSeparator());
        };

        stepY = TickStep(viewY, plot.height(), [&](double) { return metrics.height(); });
        const std::vector<double> ticksY = TickValues(viewY, stepY);
        // The width of a time label depends on its step. Both ends are measured, and also one step
        // past the start, which may show decimals the ends lack: for 0..2 at step 0.5 the ends
        // read "0" and "2", but the next label has a fraction.
        stepX = TickStep(viewX, plot.width(), [&](double step) {
            const double a = std::round(viewX.from / step) * step;
            const double b = std::round(viewX.to / step) * step;
            return std::max({metrics.horizontalAdvance(text(a)), metrics.horizontalAdvance(text(b)),
                             metrics.horizontalAdvance(text(a + step))});
        });
        const std::vector<double> ticksX = TickValues(viewX, stepX);

        // Qt's grid at the same k * step as the labels. Qt would move the
        // grid only at its next layout pass, after a grab that comes first.
        bool newGrid = false;
        for (auto [axis, step] : {std::pair{axisX, stepX}, std::pair{axisY, stepY}}) {
            if (step > 0 && axis->tickInterval() != step) {
                axis->setTickInterval(step);
                newGrid = true;
            }
        }
        if (newGrid) {
            chart->layout()->invalidate();
            chart->layout()->activate();
        }

        PlaceLabels(labelsX, ticksX, stepX, true);
        PlaceLabels(labelsY, ticksY, stepY, false);

        // PlaceLabels has just filled the first ticksY.size() items, so these indices exist; the
        // hidden ones after them take no room.
        double widestY = 0;
        for (qsizetype i = 0; i < qsizetype(ticksY.size()); ++i)
            widestY = std::max(widestY, labelsY[i]->boundingRect().width());
        const QRectF titleXBox = titleX->boundingRect();
        const QRectF titleYBox = titleY->boundingRect();
        const QSizeF size = chart->size();
        const int marginX = qRound(size.width() * 0.05);
        const int marginY = qRound(size.height() * 0.05);
        const QRectF titleBox = title->boundingRect();
        title->setPos(std::round((size.width() - titleBox.width()) / 2), marginY);
        // Left, top, right, bottom. On a chart of 600 by 400 with a title 19 high, the left margin
        // is 30 and the top one 20 + 19 + 5 = 44. The right one also holds ticks, labels and title
        // of the temperature axis.
        const QMargins margins(marginX, marginY + qCeil(titleBox.height()) + kPlotBelowTitle,
                               marginX + kTickLength + kLabelGap + qCeil(widestY) + kTitleGap +
                                   qCeil(titleYBox.width()),
                               marginY + kTickLength + kLabelGap + qCeil(metrics.height()) + qCeil(titleXBox.height()));

        titleX->setPos(std::round(plot.center().x() - titleXBox.width() / 2),
                       plot.bottom() + kTickLength + kLabelGap + metrics.height());
        titleY->setPos(plot.right() + kTickLength + kLabelGap + std::ceil(widestY) + kTitleGap,
                       std::round(plot.center().y() - titleYBox.height() / 2));

        // Margins are set only when they differ, otherwise each pass could start another. The axis
        // titles above used the plot area from the start of this pass; if it moves now, the next
        // pass places them anew.
        if (chart->margins() != margins) {
            chart->setMargins(margins);
            chart->layout()->activate();  // emits plotAreaChanged, which comes back here
        }
        if (Columns() != decimatedColumns)
            Decimation();
        if (!relayoutAgain)
            break;
    }
    inRelayout = false;
}

void TemperatureChart::Private::ZoomToPixels(QRectF rect) {
    // The part of the rectangle outside the plot is cut off, so a drag that ends over the labels
    // zooms up to the plot's edge.
    rect = rect.normalized().intersected(chart->plotArea());
    if (rect.width() < 1 || rect.height() < 1)
        return;
    const QPointF a = chart->mapToValue(rect.topLeft(), series);
    const QPointF b = chart->mapToValue(rect.bottomRight(), series);
    // Pixels grow downward and temperature upward, so the bottom corner b gives the lower
    // temperature and a the upper one.
    q->zoomTo(a.x(), b.x(), b.y(), a.y());
}

void TemperatureChart::Private::PanPixels(QPointF delta) {
    const QRectF plot = chart->plotArea();
    if (plot.width() <= 0 || plot.height() <= 0 || delta.isNull())
        return;
    // The view moves against the drag: 50 pixels to the right on a plot 500 wide showing 0..100
    // gives dx = -10 and the range -10..90. The vertical sign is opposite because pixels grow
    // downward. Nothing holds the view to the data.
    const double dx = -delta.x() * (viewX.to - viewX.from) / plot.width();
    const double dy = delta.y() * (viewY.to - viewY.from) / plot.height();
    viewX = {viewX.from + dx, viewX.to + dx};
    viewY = {viewY.from + dy, viewY.to + dy};
    zoomed = true;
    Apply();
}

TemperatureChart::TemperatureChart(QWidget* parent) : QWidget(parent), d(new Private) {
    d->q = this;
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPanelColor);
    setPalette(pal);
    setAutoFillBackground(true);

    d->chart = new QChart;
    QChart* chart = d->chart;
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setDropShadowEnabled(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    // Qt places its plot frame only at some of its layout passes, and at
    // start leaves it across the title; ours follows every plot area change.
    chart->setPlotAreaBackgroundVisible(false);
    d->plotFrame = new QGraphicsRectItem(chart);
    d->plotFrame->setPen(QPen(Qt::black, 1));
    d->plotFrame->setBrush(Qt::NoBrush);
    d->plotFrame->setZValue(0.5);  // under Qt's grid (2) and axes (3)
    chart->legend()->hide();
    // Centred on the chart, not on Qt's plot area, so it stays put when the
    // labels beside the plot change width.
    d->title = new QGraphicsSimpleTextItem(QStringLiteral("График значений температуры в заданной точке"), chart);
    d->title->setFont(ArialFont(16, 0, true));
    d->title->setBrush(Qt::black);
    d->title->setZValue(10);

    d->labelFont = ArialFont(0, 8, false);
    const QPen gridPen(QColor(128, 128, 128), 1, Qt::DotLine);
    d->axisX = new QValueAxis(chart);
    d->axisY = new QValueAxis(chart);
    for (QValueAxis* axis : {d->axisX, d->axisY}) {
        // Anchored at 0, Qt's grid lies on whole multiples of the interval, the same places
        // TickValues computes for the labels.
        axis->setTickAnchor(0);
        axis->setTickInterval(1);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setMinorTickCount(0);
        axis->setLabelsVisible(false);
        axis->setLinePen(QPen(Qt::black, 2));
        axis->setGridLinePen(gridPen);
        axis->setMinorGridLineVisible(false);
        axis->setShadesVisible(false);
    }
    chart->addAxis(d->axisX, Qt::AlignBottom);
    chart->addAxis(d->axisY, Qt::AlignRight);

    d->titleX = new QGraphicsSimpleTextItem(QStringLiteral("t, cek"), chart);
    d->titleY = new QGraphicsSimpleTextItem(QStringLiteral("T,grad"), chart);
    for (auto* title : {d->titleX, d->titleY}) {
        title->setFont(d->labelFont);
        title->setBrush(Qt::black);
        title->setZValue(10);
    }

    d->series = new QLineSeries;
    d->series->setObjectName(QStringLiteral("Series1"));
    d->series->setPen(QPen(kSeriesColor, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    d->series->setPointsVisible(false);
    d->overlaySeries = new QLineSeries;
    d->overlaySeries->setObjectName(QStringLiteral("Overlay"));
    d->overlaySeries->setPen(QPen(kOverlayColor, 2, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
    d->overlaySeries->setVisible(false);
    for (QLineSeries* s : {d->series, d->overlaySeries}) {
        // attachAxis works only when series and axis belong to the same chart, so the axes are
        // added above and each series here before it is attached.
        chart->addSeries(s);
        s->attachAxis(d->axisX);
        s->attachAxis(d->axisY);
    }

    d->view = new ChartView(chart);
    d->view->zoom = [this](QRectF sceneRect) {
        // The view reports scene coordinates, while ZoomToPixels compares with the plot area,
        // which is in the chart's own.
        d->ZoomToPixels(QRectF(d->chart->mapFromScene(sceneRect.topLeft()),
                               d->chart->mapFromScene(sceneRect.bottomRight())));
    };
    d->view->reset = [this] { resetZoom(); };
    d->view->pan = [this](QPointF delta) { d->PanPixels(delta); };
    d->view->menu = [this](QPoint globalPos) { emit contextMenuRequested(globalPos); };
    d->view->setFrameShape(QFrame::NoFrame);
    d->view->setFocusPolicy(Qt::NoFocus);
    d->view->setRubberBand(QChartView::NoRubberBand);
    d->view->setInteractive(false);
    // With PreventContextMenu the right button arrives as ordinary press and release events, which
    // ChartView needs to tell a click from a scroll.
    d->view->setContextMenuPolicy(Qt::PreventContextMenu);
    d->view->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    d->view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A style sheet set on the window for the panel colour must not reach
    // the chart's own view.
    d->view->setStyleSheet(QStringLiteral("QGraphicsView { border: none; background: white; }"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);  // the raised frame
    layout->setSpacing(0);
    layout->addWidget(d->view);

    // Relayout uses the titles, the axes, the series and the label font, so the signals are
    // connected once all of these exist.
    connect(chart, &QChart::plotAreaChanged, this, [this] { d->Relayout(); });
    connect(chart, &QGraphicsWidget::geometryChanged, this, [this] { d->Relayout(); });
    // Without data this shows 0..1 in time and -1..1 in temperature.
    d->ShowFull();
}

TemperatureChart::~TemperatureChart() {
    // The view owns the chart; delete it before the state it calls back into.
    delete d->view;
    d->view = nullptr;
    delete d;
}

void TemperatureChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The lines run along the outermost pixels, which the layout margin of 1 leaves uncovered by
    // the view; the last pixel is at width - 1, hence the -1.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(Qt::white);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void TemperatureChart::clearSeries() {
    // Going through setSeries also drops the overlay and the zoom.
    setSeries({});
}

void TemperatureChart::setSeries(std::vector<QPointF> points) {
    const auto byX = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    // Decimate searches by x and needs this order. The stable sort keeps points with equal times
    // in the order they were given.
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
    d->data = std::move(points);
    // A new series removes the overlay, so setOverlay has to be called after setSeries.
    d->overlay.clear();
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const QPointF& p : d->data) {
        if (p.y() < lo)
            lo = p.y();
        if (p.y() > hi)
            hi = p.y();
    }
    // NaN fails both comparisons above and is passed over. If no value was counted, lo is still
    // +infinity and hi -infinity, and the range becomes 0..0.
    d->dataMin = lo <= hi ? lo : 0;
    d->dataMax = lo <= hi ? hi : 0;
    d->ShowFull();
}

const std::vector<QPointF>& TemperatureChart::points() const {
    return d->data;
}

QLineSeries* TemperatureChart::series() const {
    return d->series;
}

void TemperatureChart::setOverlay(std::vector<QPointF> points) {
    const auto byX = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
    d->overlay = std::move(points);
    // The view stays as it is: an overlay neither widens the ranges nor ends a zoom.
    d->Decimation();
}

void TemperatureChart::clearOverlay() {
    d->overlay.clear();
    d->Decimation();
}

bool TemperatureChart::hasOverlay() const {
    return !d->overlay.empty();
}

double TemperatureChart::timeMin() const {
    return d->zoomed ? d->viewX.from : d->FullX().from;
}

double TemperatureChart::timeMax() const {
    return d->zoomed ? d->viewX.to : d->FullX().to;
}

double TemperatureChart::temperatureMin() const {
    // Outside a zoom the getters give the data's own limits, not the widened axis: for a flat line
    // at 20 this is 20 while the axis starts at 19.
    return d->zoomed ? d->viewY.from : d->FullY().from;
}

double TemperatureChart::temperatureMax() const {
    return d->zoomed ? d->viewY.to : d->FullY().to;
}

void TemperatureChart::resetZoom() {
    d->ShowFull();
}

bool TemperatureChart::isZoomed() const {
    return d->zoomed;
}

void TemperatureChart::zoomTo(double timeFrom, double timeTo, double temperatureFrom, double temperatureTo) {
    // An empty, reversed or NaN range leaves the present view untouched.
    if (!(timeTo > timeFrom) || !(temperatureTo > temperatureFrom))
        return;
    d->viewX = {timeFrom, timeTo};
    d->viewY = {temperatureFrom, temperatureTo};
    d->zoomed = true;
    d->Apply();
}

QImage TemperatureChart::render(qreal scale) const {
    if (!(scale > 0))
        scale = 1;
    QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    // The ratio makes the painter work in widget coordinates: a widget of 400 by 300 at scale 2
    // fills an image of 800 by 600.
    image.setDevicePixelRatio(scale);
    image.fill(kPanelColor);
    // As many columns as the image has pixels, so the larger picture keeps
    // every extreme.
    d->columnScale = scale;
    d->Decimation();
    const_cast<TemperatureChart*>(this)->QWidget::render(&image);
    // The series on screen are the ones just drawn, so they are thinned again for the screen's
    // width.
    d->columnScale = 1;
    d->Decimation();
    // Back to 1, so the caller gets an image whose logical size equals its pixel size.
    image.setDevicePixelRatio(1);
    return image;
}

QString TemperatureChart::LabelText(double value, const QString& decimalPoint, const QString& groupSeparator) {
    if (!std::isfinite(value))
        return QString::number(value);
    QString digits = QString::number(std::abs(value), 'f', 3);
    // Three decimals are written first, so a point is present and stops this loop before the whole
    // part: "100.000" becomes "100." and then "100".
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Groups are inserted from the right, so positions still to come do not shift: 1234567.5 gets
    // a separator at 4, then at 1, and with "," and "." reads "1,234,567.5".
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, groupSeparator);
    QString text = whole;
    if (!fraction.isEmpty())
        text += decimalPoint + fraction;
    // The sign is added after rounding, so -0.0004 reads "0" and not "-0".
    if (value < 0 && text != QLatin1String("0"))
        text.prepend(QLatin1Char('-'));
    return text;
}

#include "chart/temperature_chart.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/chart_arithmetic.h"
#include "chart/chart_gesture_view.h"

using thermoreg::chart::Range;

namespace {

const QColor kSeriesColor(0, 0, 121);
const QColor kPanelColor(0xC0, 0xC0, 0xC0);
const QColor kHiddenColor(0xA0, 0xA0, 0xA0);
const QColor kMarkerColor(0xD5, 0x5E, 0x00);
constexpr int kTickLength = 4;
constexpr int kLabelGap = 2;  // between a tick and its label
constexpr int kTitleGap = 4;  // between the labels and the axis title
constexpr int kPlotBelowTitle = 5;
constexpr int kLegendSample = 24;  // the line drawn before a legend entry's name
constexpr int kLegendGap = 4;
constexpr int kLegendSpacing = 14;  // between entries

QFont ArialFont(int pixelSize, int pointSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    else
        font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// Bevelled joins: round ones cost Qt an arc at each of the thousands of
// corners of a reduced curve, most of the time of a repaint.
QPen CurvePen(const ChartCurve& c) {
    return QPen(c.colour, c.width, c.style, Qt::FlatCap, Qt::BevelJoin);
}

}  // namespace

ChartCurve ChartCurve::FromPoints(QString name, QColor colour, Qt::PenStyle style, qreal width,
                                  const std::vector<QPointF>& points) {
    struct Columns {
        std::vector<double> times, values;
    };
    auto columns = std::make_shared<Columns>();
    columns->times.reserve(points.size());
    columns->values.reserve(points.size());
    for (const QPointF& p : points) {
        columns->times.push_back(p.x());
        columns->values.push_back(p.y());
    }
    ChartCurve c{std::move(name), colour, style, width, columns->times, columns->values, nullptr};
    c.owner = std::move(columns);
    return c;
}

struct TemperatureChart::Private {
    struct Curve {
        CurveId id = 0;
        ChartCurve c;
        QLineSeries* series = nullptr;
        bool visible = true;
        Range extent;             // of c.values[0, extentCount)
        std::size_t extentCount = 0;
        thermoreg::chart::BlockExtremes blocks;  // of c.values, for the reduction
        QGraphicsLineItem* legendLine = nullptr;
        QGraphicsSimpleTextItem* legendText = nullptr;
        QRectF legendHit;  // in chart coordinates

        bool HasSamples() const { return !c.times.empty() && !c.values.empty(); }
        std::size_t Count() const { return std::min(c.times.size(), c.values.size()); }
        bool Drawn() const { return visible && HasSamples(); }
    };

    TemperatureChart* q = nullptr;
    QChart* chart = nullptr;
    ChartGestureView* view = nullptr;
    QValueAxis* axisX = nullptr;
    QValueAxis* axisY = nullptr;
    QGraphicsRectItem* plotFrame = nullptr;
    QGraphicsSimpleTextItem* title = nullptr;
    QGraphicsSimpleTextItem* titleX = nullptr;
    QGraphicsSimpleTextItem* titleY = nullptr;
    QGraphicsLineItem* markerLine = nullptr;
    QList<QGraphicsSimpleTextItem*> labelsX;
    QList<QGraphicsSimpleTextItem*> labelsY;
    QFont labelFont;

    std::vector<Curve> curves;  // [0] is Series1
    CurveId nextId = 1;
    std::optional<double> marker;

    bool zoomed = false;
    Range viewX;  // as the user sees it: never empty
    Range viewY;
    qreal columnScale = 1;  // more columns while rendering at a larger scale
    int decimatedColumns = -1;
    bool inRelayout = false;
    bool relayoutAgain = false;

    Curve* Find(CurveId id) {
        for (Curve& c : curves)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    const Curve* Find(CurveId id) const { return const_cast<Private*>(this)->Find(id); }

    Range FullX() const {
        double last = 0;
        for (const Curve& c : curves)
            if (c.Drawn())
                last = std::max(last, c.c.times[c.Count() - 1]);
        return {0, last};
    }
    Range FullY() const {
        bool any = false;
        Range r;
        for (const Curve& c : curves) {
            if (!c.Drawn())
                continue;
            r = any ? Range{std::min(r.from, c.extent.from), std::max(r.to, c.extent.to)} : c.extent;
            any = true;
        }
        return r;
    }
    int LegendEntries() const {
        return int(std::count_if(curves.begin(), curves.end(), [](const Curve& c) { return c.HasSamples(); }));
    }
    bool LegendShown() const { return LegendEntries() > 1; }

    void ShowFull() {
        zoomed = false;
        viewX = thermoreg::chart::Drawable(FullX());
        viewX.from = 0;
        viewY = thermoreg::chart::Drawable(FullY());
        Apply();
    }
    // After samples or visibility changed: the full view follows, a zoomed
    // one stays where the user put it.
    void Changed() {
        if (zoomed) {
            Decimation();
            Relayout();
        } else {
            ShowFull();
        }
    }
    int Columns() const { return std::max(1, int(std::ceil(chart->plotArea().width() * columnScale))); }
    void UpdateExtent(Curve& c);
    QLineSeries* NewSeries(const ChartCurve& c);
    void Decimation();
    void Decimate(Curve& c, int columns);
    void Apply();
    void Relayout();
    double PlaceLegend(double top, double width);
    void PlaceLabels(QList<QGraphicsSimpleTextItem*>& items, const std::vector<double>& values, double step,
                     bool horizontal);
    void PlaceMarker();
    void ZoomToPixels(QRectF rect);
    void PanPixels(QPointF delta);
    void Click(QPointF scenePos);
};

void TemperatureChart::Private::UpdateExtent(Curve& c) {
    const std::size_t count = c.Count();
    if (count < c.extentCount || count == 0) {
        c.extentCount = 0;
        c.extent = {};
    }
    if (c.extentCount == 0)
        c.blocks.Clear();
    c.blocks.Extend(c.c.values.first(count));
    if (count == c.extentCount)
        return;
    const Range more = thermoreg::chart::Extent(c.c.values.subspan(c.extentCount, count - c.extentCount));
    c.extent = c.extentCount == 0 ? more : Range{std::min(c.extent.from, more.from), std::max(c.extent.to, more.to)};
    c.extentCount = count;
}

QLineSeries* TemperatureChart::Private::NewSeries(const ChartCurve& c) {
    auto* series = new QLineSeries;
    series->setPen(CurvePen(c));
    series->setPointsVisible(false);
    chart->addSeries(series);
    series->attachAxis(axisX);
    series->attachAxis(axisY);
    return series;
}

void TemperatureChart::Private::Decimate(Curve& c, int columns) {
    if (!c.Drawn()) {
        c.series->clear();
        c.series->setVisible(false);
        return;
    }
    QList<QPointF> reduced;
    thermoreg::chart::ReduceToColumns(c.c.times, c.c.values, viewX.from, viewX.to, columns, reduced, &c.blocks);
    c.series->replace(reduced);
    c.series->setVisible(true);
}

void TemperatureChart::Private::Decimation() {
    const int columns = Columns();
    for (Curve& c : curves)
        Decimate(c, columns);
    decimatedColumns = columns;
}

// Qt lays out the grid at once for every change; a fine step over a wide
// range would make it build millions of grid lines. So a step that would
// be too fine for the new range is made coarse before the range moves, and
// Relayout sets the real one. A step that still fits stays: changing it
// costs a whole layout pass, at every tick of a growing curve.
static void SetAxisRange(QValueAxis* axis, Range r) {
    constexpr double kMostGridLines = 200;
    if ((r.to - r.from) / axis->tickInterval() > kMostGridLines)
        axis->setTickInterval(std::max({axis->max() - axis->min(), r.to - r.from, axis->tickInterval()}));
    axis->setRange(r.from, r.to);
}

void TemperatureChart::Private::Apply() {
    // Qt maps every point of every series anew at each axis change; emptied
    // first, they cost nothing there, and the reduction below fills them once.
    for (Curve& c : curves)
        c.series->clear();
    SetAxisRange(axisX, viewX);
    SetAxisRange(axisY, viewY);
    Decimation();
    Relayout();
    emit q->viewChanged();
}

void TemperatureChart::Private::PlaceLabels(QList<QGraphicsSimpleTextItem*>& items,
                                            const std::vector<double>& values, double step, bool horizontal) {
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
        item->setText(thermoreg::chart::LabelText(std::abs(v) < step * 1e-6 ? 0.0 : v, locale.decimalPoint(),
                                                  locale.groupSeparator()));
        const QRectF box = item->boundingRect();
        const double span = horizontal ? viewX.to - viewX.from : viewY.to - viewY.from;
        const double at = horizontal ? plot.left() + (v - viewX.from) / span * plot.width()
                                     : plot.bottom() - (v - viewY.from) / span * plot.height();
        if (horizontal)
            item->setPos(std::round(at - box.width() / 2), plot.bottom() + kTickLength + kLabelGap);
        else
            item->setPos(plot.right() + kTickLength + kLabelGap, std::round(at - box.height() / 2));
        item->show();
    }
}

// The legend's entries in rows of `width` from `top`; returns its height
// (0 when hidden).
double TemperatureChart::Private::PlaceLegend(double top, double width) {
    const bool shown = LegendShown();
    const QFontMetricsF metrics(labelFont);
    const double rowHeight = std::ceil(metrics.height());
    const double left = std::round(chart->size().width() * 0.05);
    double x = left, y = top;
    bool rowUsed = false;
    for (Curve& c : curves) {
        if (!c.legendText) {
            c.legendLine = new QGraphicsLineItem(chart);
            c.legendText = new QGraphicsSimpleTextItem(chart);
            c.legendText->setFont(labelFont);
            c.legendLine->setZValue(10);
            c.legendText->setZValue(10);
        }
        if (!shown || !c.HasSamples()) {
            c.legendLine->hide();
            c.legendText->hide();
            c.legendHit = {};
            continue;
        }
        c.legendText->setText(c.c.name);
        const double entry = kLegendSample + kLegendGap + c.legendText->boundingRect().width();
        if (rowUsed && x + entry > left + width) {
            x = left;
            y += rowHeight;
        }
        QPen pen = CurvePen(c.c);
        pen.setCapStyle(Qt::FlatCap);
        if (!c.visible)
            pen.setColor(kHiddenColor);
        c.legendLine->setPen(pen);
        c.legendLine->setLine(x, y + rowHeight / 2, x + kLegendSample, y + rowHeight / 2);
        c.legendText->setBrush(c.visible ? QColor(Qt::black) : kHiddenColor);
        c.legendText->setPos(x + kLegendSample + kLegendGap, y);
        c.legendHit = QRectF(x, y, entry, rowHeight);
        c.legendLine->show();
        c.legendText->show();
        x += entry + kLegendSpacing;
        rowUsed = true;
    }
    return shown ? y + rowHeight - top + kPlotBelowTitle : 0;
}

void TemperatureChart::Private::PlaceMarker() {
    const QRectF plot = chart->plotArea();
    if (!marker || !(*marker >= viewX.from && *marker <= viewX.to) || !(viewX.to > viewX.from)) {
        markerLine->hide();
        return;
    }
    const double x = plot.left() + (*marker - viewX.from) / (viewX.to - viewX.from) * plot.width();
    markerLine->setLine(x, plot.top(), x, plot.bottom());
    markerLine->show();
}

// Ticks, labels, titles, the legend and the room they take are ours: Qt
// Charts cannot write "#,##0.###", hides the label at the axis origin, turns
// a vertical axis title on its side, and places its title and plot frame
// only at some of its layout passes.
void TemperatureChart::Private::Relayout() {
    if (inRelayout) {
        relayoutAgain = true;
        return;
    }
    inRelayout = true;
    for (int pass = 0; pass < 4; ++pass) {
        relayoutAgain = false;
        const QRectF plot = chart->plotArea();
        plotFrame->setRect(plot);
        const QFontMetricsF metrics(labelFont);
        const QLocale locale = QLocale::system();
        const auto text = [&](double v) {
            return thermoreg::chart::LabelText(v, locale.decimalPoint(), locale.groupSeparator());
        };

        const double stepY = thermoreg::chart::TickStep(viewY, plot.height(), [&](double) { return metrics.height(); });
        const std::vector<double> ticksY = thermoreg::chart::TickValues(viewY, stepY);
        const double stepX = thermoreg::chart::TickStep(viewX, plot.width(), [&](double step) {
            const double a = std::round(viewX.from / step) * step;
            const double b = std::round(viewX.to / step) * step;
            return std::max({metrics.horizontalAdvance(text(a)), metrics.horizontalAdvance(text(b)),
                             metrics.horizontalAdvance(text(a + step))});
        });
        const std::vector<double> ticksX = thermoreg::chart::TickValues(viewX, stepX);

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
        const double legendTop = marginY + std::ceil(titleBox.height()) + kPlotBelowTitle;
        const double legend = PlaceLegend(legendTop, size.width() - 2 * marginX);
        const QMargins margins(marginX, int(legendTop + legend),
                               marginX + kTickLength + kLabelGap + qCeil(widestY) + kTitleGap +
                                   qCeil(titleYBox.width()),
                               marginY + kTickLength + kLabelGap + qCeil(metrics.height()) + qCeil(titleXBox.height()));

        titleX->setPos(std::round(plot.center().x() - titleXBox.width() / 2),
                       plot.bottom() + kTickLength + kLabelGap + metrics.height());
        titleY->setPos(plot.right() + kTickLength + kLabelGap + std::ceil(widestY) + kTitleGap,
                       std::round(plot.center().y() - titleYBox.height() / 2));
        PlaceMarker();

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
    const QRectF plot = chart->plotArea();
    rect = rect.normalized().intersected(plot);
    if (rect.width() < 1 || rect.height() < 1)
        return;
    const auto timeAt = [&](double x) { return viewX.from + (x - plot.left()) / plot.width() * (viewX.to - viewX.from); };
    const auto valueAt = [&](double y) {
        return viewY.from + (plot.bottom() - y) / plot.height() * (viewY.to - viewY.from);
    };
    q->zoomTo(timeAt(rect.left()), timeAt(rect.right()), valueAt(rect.bottom()), valueAt(rect.top()));
}

void TemperatureChart::Private::PanPixels(QPointF delta) {
    const QRectF plot = chart->plotArea();
    if (plot.width() <= 0 || plot.height() <= 0 || delta.isNull())
        return;
    const double dx = -delta.x() * (viewX.to - viewX.from) / plot.width();
    const double dy = delta.y() * (viewY.to - viewY.from) / plot.height();
    viewX = {viewX.from + dx, viewX.to + dx};
    viewY = {viewY.from + dy, viewY.to + dy};
    zoomed = true;
    Apply();
}

void TemperatureChart::Private::Click(QPointF scenePos) {
    const QPointF at = chart->mapFromScene(scenePos);
    for (Curve& c : curves) {
        if (c.legendHit.contains(at)) {
            q->setCurveVisible(c.id, !c.visible);
            emit q->curveVisibilityChanged(c.id, c.visible);
            return;
        }
    }
}

TemperatureChart::TemperatureChart(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>()) {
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
    chart->legend()->hide();
    // Qt places its plot frame only at some of its layout passes, and at
    // start leaves it across the title; ours follows every plot area change.
    chart->setPlotAreaBackgroundVisible(false);
    d->plotFrame = new QGraphicsRectItem(chart);
    d->plotFrame->setPen(QPen(Qt::black, 1));
    d->plotFrame->setBrush(Qt::NoBrush);
    d->plotFrame->setZValue(0.5);  // under Qt's grid (2) and axes (3)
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
    d->markerLine = new QGraphicsLineItem(chart);
    d->markerLine->setPen(QPen(kMarkerColor, 2, Qt::DashLine));
    d->markerLine->setZValue(9);
    d->markerLine->hide();

    Private::Curve series1;
    series1.id = kSeries1;
    series1.c.colour = kSeriesColor;
    series1.c.width = 3;
    series1.series = d->NewSeries(series1.c);
    series1.series->setObjectName(QStringLiteral("Series1"));
    d->curves.push_back(std::move(series1));

    d->view = new ChartGestureView(chart);
    connect(d->view, &ChartGestureView::zoomRequested, this, [this](QRectF sceneRect) {
        d->ZoomToPixels(QRectF(d->chart->mapFromScene(sceneRect.topLeft()),
                               d->chart->mapFromScene(sceneRect.bottomRight())));
    });
    connect(d->view, &ChartGestureView::resetRequested, this, &TemperatureChart::resetZoom);
    connect(d->view, &ChartGestureView::panRequested, this, [this](QPointF delta) { d->PanPixels(delta); });
    connect(d->view, &ChartGestureView::clicked, this, [this](QPointF at) { d->Click(at); });
    connect(d->view, &ChartGestureView::menuRequested, this, &TemperatureChart::contextMenuRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);  // the raised frame
    layout->setSpacing(0);
    layout->addWidget(d->view);

    connect(chart, &QChart::plotAreaChanged, this, [this] { d->Relayout(); });
    connect(chart, &QGraphicsWidget::geometryChanged, this, [this] { d->Relayout(); });
    d->ShowFull();
}

TemperatureChart::~TemperatureChart() {
    // The view owns the chart; delete it before the state it calls back into.
    delete d->view;
    d->view = nullptr;
}

void TemperatureChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(Qt::white);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void TemperatureChart::setSeries(std::span<const double> times, std::span<const double> values,
                                 std::shared_ptr<const void> owner, const QString& name) {
    Private::Curve& s = d->curves.front();
    // The same storage, grown: the extent so far still holds.
    const bool grown = owner && owner == s.c.owner && times.data() == s.c.times.data() &&
                       values.data() == s.c.values.data() &&
                       times.size() >= s.c.times.size() && values.size() >= s.c.values.size();
    if (!grown)
        s.extentCount = 0;
    s.c.times = times;
    s.c.values = values;
    s.c.owner = std::move(owner);
    s.c.name = name;
    d->UpdateExtent(s);
    d->Changed();
}

void TemperatureChart::clearSeries() {
    setSeries({}, {}, nullptr, {});
}

QLineSeries* TemperatureChart::series() const {
    return d->curves.front().series;
}

TemperatureChart::CurveId TemperatureChart::addCurve(ChartCurve curve) {
    std::vector<ChartCurve> one;
    one.push_back(std::move(curve));
    return addCurves(std::move(one)).front();
}

std::vector<TemperatureChart::CurveId> TemperatureChart::addCurves(std::vector<ChartCurve> curves) {
    std::vector<CurveId> ids;
    if (curves.empty())
        return ids;
    for (ChartCurve& curve : curves) {
        Private::Curve c;
        c.id = d->nextId++;
        c.c = std::move(curve);
        c.series = d->NewSeries(c.c);
        d->UpdateExtent(c);
        ids.push_back(c.id);
        d->curves.push_back(std::move(c));
    }
    // Qt paints its series in the order they were added: Series1 and then
    // the curves that go over it are added again, last.
    const auto toTop = [this](QLineSeries* series) {
        d->chart->removeSeries(series);
        d->chart->addSeries(series);
        series->attachAxis(d->axisX);
        series->attachAxis(d->axisY);
    };
    toTop(d->curves.front().series);
    for (const Private::Curve& over : d->curves)
        if (over.c.overSeries1)
            toTop(over.series);
    d->Changed();
    return ids;
}

void TemperatureChart::removeCurves() {
    if (d->curves.size() <= 1)
        return;
    for (auto it = d->curves.begin() + 1; it != d->curves.end(); ++it) {
        d->chart->removeSeries(it->series);
        delete it->series;
        delete it->legendLine;
        delete it->legendText;
    }
    d->curves.erase(d->curves.begin() + 1, d->curves.end());
    d->Changed();
}

bool TemperatureChart::removeCurve(CurveId id) {
    if (id == kSeries1)
        return false;
    const auto it = std::find_if(d->curves.begin(), d->curves.end(), [id](const Private::Curve& c) { return c.id == id; });
    if (it == d->curves.end())
        return false;
    d->chart->removeSeries(it->series);
    delete it->series;
    delete it->legendLine;
    delete it->legendText;
    d->curves.erase(it);
    d->Changed();
    return true;
}

bool TemperatureChart::hasCurve(CurveId id) const {
    return id != kSeries1 && d->Find(id) != nullptr;
}

std::vector<TemperatureChart::CurveId> TemperatureChart::curveIds() const {
    std::vector<CurveId> ids;
    for (const Private::Curve& c : d->curves)
        if (c.HasSamples())
            ids.push_back(c.id);
    return ids;
}

const ChartCurve* TemperatureChart::curve(CurveId id) const {
    const Private::Curve* c = d->Find(id);
    return c ? &c->c : nullptr;
}

void TemperatureChart::setCurveVisible(CurveId id, bool visible) {
    Private::Curve* c = d->Find(id);
    if (!c || c->visible == visible)
        return;
    c->visible = visible;
    d->Changed();
}

bool TemperatureChart::isCurveVisible(CurveId id) const {
    const Private::Curve* c = d->Find(id);
    return c && c->visible;
}

bool TemperatureChart::isLegendShown() const {
    return d->LegendShown();
}

void TemperatureChart::setTitles(const QString& title, const QString& timeTitle, const QString& valueTitle) {
    d->title->setText(title);
    d->titleX->setText(timeTitle);
    d->titleY->setText(valueTitle);
    d->Relayout();
}

void TemperatureChart::setMarker(std::optional<double> t) {
    d->marker = t;
    d->PlaceMarker();
}

std::optional<double> TemperatureChart::marker() const {
    return d->marker;
}

double TemperatureChart::timeMin() const {
    return d->zoomed ? d->viewX.from : d->FullX().from;
}

double TemperatureChart::timeMax() const {
    return d->zoomed ? d->viewX.to : d->FullX().to;
}

double TemperatureChart::temperatureMin() const {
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
    image.setDevicePixelRatio(scale);
    image.fill(kPanelColor);
    // As many columns as the image has pixels, so the larger picture keeps
    // every extreme.
    d->columnScale = scale;
    d->Decimation();
    const_cast<TemperatureChart*>(this)->QWidget::render(&image);
    d->columnScale = 1;
    d->Decimation();
    image.setDevicePixelRatio(1);
    return image;
}

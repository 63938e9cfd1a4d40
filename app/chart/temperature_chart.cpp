/*
 * Shows temperature curves over time in a Qt chart and turns mouse gestures on it into zooms,
 * pans, span selections and curve toggles. Setters store samples or settings and, where the data
 * or full range may differ, call Changed(), which refits the whole range or, while zoomed, keeps
 * the chosen one. A new view goes through Apply(): ranges to the axes, curves reduced to the
 * plot's pixel columns, then margins settled by Relayout(). The pair viewX and viewY is shared by
 * the pixel conversions, the reduction and the marker, so it must be set before any of them runs.
 */
#include "chart/temperature_chart.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "chart/chart_arithmetic.h"
#include "chart/chart_axes.h"
#include "chart/chart_curves.h"
#include "chart/chart_gesture_view.h"
#include "chart/chart_layout.h"
#include "chart/chart_legend.h"
#include "chart/chart_marker.h"
#include "chart/chart_style.h"

namespace thermoreg {

using namespace thermoreg::chart;

// Splits the points into two columns, because a curve refers to its times and values as separate
// spans. The spans do not own the numbers; the shared owner keeps them alive as long as the curve.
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
    // The spans are taken before the pointer is moved into owner. Moving a shared_ptr leaves the
    // vectors where they are, so the spans stay valid.
    ChartCurve c{std::move(name), colour, style, width, columns->times, columns->values, nullptr};
    c.owner = std::move(columns);
    return c;
}

// The chart's state: its parts and the view the user has chosen.
struct TemperatureChart::Private {
    TemperatureChart* q = nullptr;
    QChart* chart = nullptr;
    ChartGestureView* view = nullptr;
    QGraphicsRectItem* plotFrame = nullptr;
    QGraphicsSimpleTextItem* title = nullptr;
    std::unique_ptr<ChartAxes> axes;
    std::unique_ptr<ChartLegend> legend;
    std::unique_ptr<ChartMarker> marker;
    ChartCurves curves;

    bool zoomed = false;
    std::optional<Range> timeRange;  // the full view's, where set
    Range viewX;  // as the user sees it: never empty
    Range viewY;
    qreal columnScale = 1;  // more columns while rendering at a larger scale
    // The column count of the last reduction. Columns() is at least 1, so -1 matches no real count
    // and the first check in Relayout() reduces.
    int decimatedColumns = -1;
    // A fraction of the curves' value extent, added at each end of the full view.
    double valueMargin = 0;
    // A floor for the right margin set from outside, kept apart from rightNeeded, which is what
    // the chart's own layout asked for.
    int rightAtLeast = 0;
    int rightNeeded = 0;
    // Guards Relayout() against its own signals: a nested call only sets relayoutAgain, and the
    // running loop makes another pass.
    bool inRelayout = false;
    bool relayoutAgain = false;

    void ShowFull() {
        zoomed = false;
        if (timeRange) {
            viewX = Drawable(*timeRange);
        } else {
            // Without a set range the axis starts at time 0 even if the first sample is later:
            // samples starting at 20 leave the stretch from 0 to 20 in view.
            viewX = Drawable(curves.FullX());
            viewX.from = 0;
        }
        // Padding comes first: a flat curve has no extent and so gets no padding, and Drawable
        // still has to give it a range that is not empty.
        viewY = Drawable(Padded(curves.FullY()));
        Apply();
    }
    // After samples or visibility changed: the full view follows, a zoomed
    // one stays where the user put it.
    void Changed() {
        if (zoomed) {
            // The ranges are unchanged here, so the axes are left alone. The reduction must be
            // called outright, since Relayout() repeats it only when the column count differs, and
            // new samples do not change that.
            Decimation();
            Relayout();
        } else {
            ShowFull();
        }
    }
    // Widens both ends by valueMargin of the extent: 20 to 100 with a margin of 0.05 gives a pad
    // of 4, so 16 to 104. An empty range or a zero margin comes back as it was.
    Range Padded(Range r) const {
        const double pad = (r.to - r.from) * valueMargin;
        return pad > 0 ? Range{r.from - pad, r.to + pad} : r;
    }
    // One column per device pixel of the plot: 600 wide at scale 2 gives 1200. The lower bound of
    // 1 covers a plot that has no width yet.
    int Columns() const { return std::max(1, int(std::ceil(chart->plotArea().width() * columnScale))); }
    QLineSeries* NewSeries(const ChartCurve& c) { return ChartCurves::NewSeries(chart, axes->X(), axes->Y(), c); }
    // Reduces each curve to the current viewX and notes the column count, so that Relayout() can
    // tell when a new plot width has made the result stale.
    void Decimation() {
        const int columns = Columns();
        for (StoredCurve& c : curves.All())
            c.Reduce(viewX, columns);
        decimatedColumns = columns;
    }
    void Apply();
    void Relayout();
    // removeSeries hands the series back to the caller, hence the delete. The entry itself stays
    // in the vector with a dangling series pointer, so the caller must erase it before anything
    // walks the curves.
    void Remove(std::vector<StoredCurve>::iterator it) {
        chart->removeSeries(it->series);
        delete it->series;
        legend->Forget(it->id);
    }
    void ZoomToPixels(QRectF rect);
    void SpanPixels(double fromX, double toX);
    void PanPixels(QPointF delta);
    void Click(QPointF scenePos);
};

// Callers set viewX and viewY first. Listeners hear of the new view last, when axes, curves and
// margins already agree with it.
void TemperatureChart::Private::Apply() {
    // Qt maps every point of every series anew at each axis change; emptied
    // first, they cost nothing there, and the reduction below fills them once.
    for (StoredCurve& c : curves.All())
        c.series->clear();
    axes->SetRanges(viewX, viewY);
    // Reduced unconditionally, because a pan changes the range but not the column count, and the
    // series have just been emptied.
    Decimation();
    Relayout();
    emit q->viewChanged();
}

// Every change of the margins moves the plot area, which emits
// plotAreaChanged and comes back here: a few passes settle it.
void TemperatureChart::Private::Relayout() {
    if (inRelayout) {
        relayoutAgain = true;
        return;
    }
    inRelayout = true;
    const int neededBefore = rightNeeded;
    const ChartParts parts{chart, plotFrame, title, *axes, *legend, *marker, curves};
    // The bound ends the loop even if margins and label widths keep pushing each other back and
    // forth.
    for (int pass = 0; pass < 4; ++pass) {
        relayoutAgain = false;
        QMargins margins = LayOutPass(parts, viewX, viewY);
        // Noted before the floor is applied: a need of 40 with a floor of 60 draws 60 but still
        // reports 40, so the floor never feeds back into the reported need.
        rightNeeded = margins.right();
        margins.setRight(std::max(rightNeeded, rightAtLeast));
        if (chart->margins() != margins) {
            chart->setMargins(margins);
            chart->layout()->activate();  // emits plotAreaChanged, which comes back here
        }
        // New margins may have changed the plot's width, and with it the number of columns the
        // curves should be reduced to.
        if (Columns() != decimatedColumns)
            Decimation();
        if (!relayoutAgain)
            break;
    }
    inRelayout = false;
    // Emitted after inRelayout is cleared, so a slot that calls setRightRoomAtLeast() gets a real
    // layout and not just a flag.
    if (rightNeeded != neededBefore)
        emit q->rightRoomChanged();
}

// Takes a rectangle in the chart's coordinates, dragged in any direction, and keeps only the part
// inside the plot.
void TemperatureChart::Private::ZoomToPixels(QRectF rect) {
    const QRectF plot = chart->plotArea();
    rect = rect.normalized().intersected(plot);
    // Less than a pixel either way is ignored; this also keeps a plot without size from reaching
    // the divisions below.
    if (rect.width() < 1 || rect.height() < 1)
        return;
    // Linear from plot pixels to time: with the plot's left at 50, a width of 400 and a view of 0
    // to 200, x = 150 gives time 50.
    const auto timeAt = [&](double x) { return viewX.from + (x - plot.left()) / plot.width() * (viewX.to - viewX.from); };
    const auto valueAt = [&](double y) {
        // Pixels grow downward and values upward, so the distance is measured from the bottom
        // edge.
        return viewY.from + (plot.bottom() - y) / plot.height() * (viewY.to - viewY.from);
    };
    q->zoomTo(timeAt(rect.left()), timeAt(rect.right()), valueAt(rect.bottom()), valueAt(rect.top()));
}

// Only reports the chosen times; neither the view nor the marked span changes here. Ends beyond
// the plot are pulled to its edge, so a drag that runs outside still selects up to the border.
void TemperatureChart::Private::SpanPixels(double fromX, double toX) {
    const QRectF plot = chart->plotArea();
    if (plot.width() <= 0)
        return;
    const double left = std::clamp(std::min(fromX, toX), plot.left(), plot.right());
    const double right = std::clamp(std::max(fromX, toX), plot.left(), plot.right());
    if (right - left < 1)
        return;
    const auto timeAt = [&](double x) { return viewX.from + (x - plot.left()) / plot.width() * (viewX.to - viewX.from); };
    emit q->spanSelected(timeAt(left), timeAt(right));
}

void TemperatureChart::Private::PanPixels(QPointF delta) {
    const QRectF plot = chart->plotArea();
    if (plot.width() <= 0 || plot.height() <= 0 || delta.isNull())
        return;
    // The content follows the mouse, so the range moves against it: 40 pixels to the right on a
    // 400 pixel plot showing 0 to 200 gives -20 to 180. The sign for values is opposite because y
    // points down.
    const double dx = -delta.x() * (viewX.to - viewX.from) / plot.width();
    const double dy = delta.y() * (viewY.to - viewY.from) / plot.height();
    viewX = {viewX.from + dx, viewX.to + dx};
    viewY = {viewY.from + dy, viewY.to + dy};
    // A panned view counts as zoomed, otherwise the next samples would refit it to the full range.
    zoomed = true;
    Apply();
}

// A click acts only on a legend entry. The state is switched before the signal, so listeners
// already read the new one; calling setCurveVisible() directly does not emit
// curveVisibilityChanged.
void TemperatureChart::Private::Click(QPointF scenePos) {
    const std::optional<CurveId> id = legend->At(chart->mapFromScene(scenePos));
    if (!id)
        return;
    const bool visible = !q->isCurveVisible(*id);
    q->setCurveVisible(*id, visible);
    emit q->curveVisibilityChanged(*id, visible);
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

    // The axes must exist before the first NewSeries() call, which passes them on to the series.
    d->axes = std::make_unique<ChartAxes>(chart, ArialFont(0, 8, false));
    d->legend = std::make_unique<ChartLegend>(chart, d->axes->LabelFont());
    d->marker = std::make_unique<ChartMarker>(chart);

    // Series1 goes in first and stays for the chart's life: removeCurve() refuses it, and
    // removeCurves() counts on it being at the front.
    StoredCurve series1;
    series1.id = kSeries1;
    series1.c.colour = kSeriesColor;
    series1.c.width = 3;
    series1.series = d->NewSeries(series1.c);
    series1.series->setObjectName(QStringLiteral("Series1"));
    d->curves.All().push_back(std::move(series1));

    d->view = new ChartGestureView(chart);
    connect(d->view, &ChartGestureView::zoomRequested, this, [this](QRectF sceneRect) {
        d->ZoomToPixels(QRectF(d->chart->mapFromScene(sceneRect.topLeft()),
                               d->chart->mapFromScene(sceneRect.bottomRight())));
    });
    connect(d->view, &ChartGestureView::resetRequested, this, &TemperatureChart::resetZoom);
    connect(d->view, &ChartGestureView::spanRequested, this, [this](QPointF from, QPointF to) {
        d->SpanPixels(d->chart->mapFromScene(from).x(), d->chart->mapFromScene(to).x());
    });
    connect(d->view, &ChartGestureView::panRequested, this, [this](QPointF delta) { d->PanPixels(delta); });
    connect(d->view, &ChartGestureView::clicked, this, [this](QPointF at) { d->Click(at); });
    connect(d->view, &ChartGestureView::menuRequested, this, &TemperatureChart::contextMenuRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);  // the raised frame
    layout->setSpacing(0);
    layout->addWidget(d->view);

    // Connected only now, since Relayout() uses the axes, legend, marker and frame built above.
    connect(chart, &QChart::plotAreaChanged, this, [this] { d->Relayout(); });
    connect(chart, &QGraphicsWidget::geometryChanged, this, [this] { d->Relayout(); });
    d->ShowFull();
}

TemperatureChart::~TemperatureChart() {
    // The view owns the chart; delete it before the state it calls back into.
    delete d->view;
    d->view = nullptr;
}

// Draws the raised frame, white at the top and left and grey at the bottom and right, in the
// one-pixel margin that the layout leaves around the view.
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

// Keeps the extent when the same buffer has only grown, so appending samples need not rescan the
// earlier ones; those must not have been altered in place. Without an owner, or after a
// reallocation moved the data, the extent starts over.
void TemperatureChart::setSeries(std::span<const double> times, std::span<const double> values,
                                 std::shared_ptr<const void> owner, const QString& name) {
    StoredCurve& s = d->curves.Series1();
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
    s.UpdateExtent();
    d->Changed();
}

// Updates several curves with a single refresh at the end and skips unknown ids. Each curve's
// owner is left as it was, so the caller must keep the new storage alive.
void TemperatureChart::setCurveSamples(const std::vector<CurveSamples>& samples) {
    bool any = false;
    for (const CurveSamples& c : samples) {
        StoredCurve* s = d->curves.Find(c.id);
        if (!s)
            continue;
        const bool grown = c.times.data() == s->c.times.data() && c.values.data() == s->c.values.data() &&
                           c.times.size() >= s->c.times.size() && c.values.size() >= s->c.values.size();
        if (!grown)
            s->extentCount = 0;
        s->c.times = c.times;
        s->c.values = c.values;
        s->UpdateExtent();
        any = true;
    }
    if (any)
        d->Changed();
}

// Series1 itself remains, just without samples. The null owner never counts as grown, so the old
// extent is dropped too.
void TemperatureChart::clearSeries() {
    setSeries({}, {}, nullptr, {});
}

QLineSeries* TemperatureChart::series() const {
    return d->curves.Series1().series;
}

TemperatureChart::CurveId TemperatureChart::addCurve(ChartCurve curve) {
    std::vector<ChartCurve> one;
    one.push_back(std::move(curve));
    return addCurves(std::move(one)).front();
}

// Adds a batch with one reordering and one refresh for all of it; the ids come back in the order
// of the curves given.
std::vector<TemperatureChart::CurveId> TemperatureChart::addCurves(std::vector<ChartCurve> curves) {
    std::vector<CurveId> ids;
    if (curves.empty())
        return ids;
    for (ChartCurve& curve : curves) {
        StoredCurve c;
        c.id = d->curves.NextId();
        c.c = std::move(curve);
        c.series = d->NewSeries(c.c);
        c.UpdateExtent();
        ids.push_back(c.id);
        d->curves.All().push_back(std::move(c));
    }
    // Qt paints its series in the order they were added: Series1 and then
    // the curves that go over it are added again, last.
    const auto toTop = [this](QLineSeries* series) {
        d->chart->removeSeries(series);
        d->chart->addSeries(series);
        // Removing a series from the chart also detaches its axes, so both must be attached again
        // or it would not follow the ranges.
        series->attachAxis(d->axes->X());
        series->attachAxis(d->axes->Y());
    };
    // With Series1, A and B, where B has overSeries1 set, the painting order becomes A, Series1,
    // B.
    toTop(d->curves.Series1().series);
    for (const StoredCurve& over : d->curves.All())
        if (over.c.overSeries1)
            toTop(over.series);
    d->Changed();
    return ids;
}

void TemperatureChart::removeCurves() {
    std::vector<StoredCurve>& curves = d->curves.All();
    if (curves.size() <= 1)
        return;
    // Remove() leaves the vector alone, so the iterators stay valid until the single erase below.
    for (auto it = curves.begin() + 1; it != curves.end(); ++it)
        d->Remove(it);
    curves.erase(curves.begin() + 1, curves.end());
    d->Changed();
}

bool TemperatureChart::removeCurve(CurveId id) {
    if (id == kSeries1)
        return false;
    std::vector<StoredCurve>& curves = d->curves.All();
    const auto it = std::find_if(curves.begin(), curves.end(), [id](const StoredCurve& c) { return c.id == id; });
    if (it == curves.end())
        return false;
    d->Remove(it);
    curves.erase(it);
    d->Changed();
    return true;
}

bool TemperatureChart::hasCurve(CurveId id) const {
    return id != kSeries1 && d->curves.Find(id) != nullptr;
}

// Lists only curves that have samples, Series1 among them. An added curve without samples is left
// out here although hasCurve() finds it.
std::vector<TemperatureChart::CurveId> TemperatureChart::curveIds() const {
    std::vector<CurveId> ids;
    for (const StoredCurve& c : d->curves.All())
        if (c.HasSamples())
            ids.push_back(c.id);
    return ids;
}

// Points into the stored curves, so do not hold it across adding or removing curves. Null for an
// unknown id.
const ChartCurve* TemperatureChart::curve(CurveId id) const {
    const StoredCurve* c = d->curves.Find(id);
    return c ? &c->c : nullptr;
}

// An unchanged state returns early, which spares a refit and its viewChanged signal.
void TemperatureChart::setCurveVisible(CurveId id, bool visible) {
    StoredCurve* c = d->curves.Find(id);
    if (!c || c->visible == visible)
        return;
    c->visible = visible;
    d->Changed();
}

bool TemperatureChart::isCurveVisible(CurveId id) const {
    const StoredCurve* c = d->curves.Find(id);
    return c && c->visible;
}

bool TemperatureChart::isLegendShown() const {
    return d->legend->Shown(d->curves);
}

void TemperatureChart::setTitles(const QString& title, const QString& timeTitle, const QString& valueTitle) {
    d->title->setText(title);
    d->axes->SetTitles(timeTitle, valueTitle);
    d->Relayout();
}

// The marker does not affect the margins, so it is placed in the current view without a layout.
void TemperatureChart::setMarker(std::optional<double> t) {
    d->marker->Set(t);
    d->marker->Place(d->viewX);
}

std::optional<double> TemperatureChart::marker() const {
    return d->marker->Get();
}

// Unzoomed and without a set range this is the curves' own start, not viewX, whose start is forced
// to 0.
double TemperatureChart::timeMin() const {
    return d->zoomed || d->timeRange ? d->viewX.from : d->curves.FullX().from;
}

double TemperatureChart::timeMax() const {
    return d->zoomed || d->timeRange ? d->viewX.to : d->curves.FullX().to;
}

// While zoomed, the new range is only stored and shows once the zoom is reset. An empty optional
// goes back to the range of the curves.
void TemperatureChart::setTimeRange(std::optional<std::pair<double, double>> range) {
    d->timeRange.reset();
    if (range)
        d->timeRange = Range{range->first, range->second};
    d->Changed();
}

void TemperatureChart::setSpanSelection(bool on) {
    d->view->setSpanMode(on);
}

// The ends may come in either order: 30 and 10 are stored as 10 to 30.
void TemperatureChart::setSpan(std::optional<std::pair<double, double>> span) {
    if (span)
        d->marker->SetSpan(Range{std::min(span->first, span->second), std::max(span->first, span->second)});
    else
        d->marker->SetSpan(std::nullopt);
    d->marker->Place(d->viewX);
}

std::optional<std::pair<double, double>> TemperatureChart::span() const {
    const std::optional<Range> r = d->marker->GetSpan();
    if (!r)
        return std::nullopt;
    return std::pair{r->from, r->to};
}

// Unzoomed, this is the padded extent before Drawable, so for a flat curve the minimum and maximum
// are equal although the axis shows a wider range.
double TemperatureChart::temperatureMin() const {
    return d->zoomed ? d->viewY.from : d->Padded(d->curves.FullY()).from;
}

double TemperatureChart::temperatureMax() const {
    return d->zoomed ? d->viewY.to : d->Padded(d->curves.FullY()).to;
}

void TemperatureChart::setValueMargin(double fraction) {
    d->valueMargin = std::max(0.0, fraction);
    d->Changed();
}

void TemperatureChart::setLegendFrom(int fewest) {
    d->legend->SetFewest(std::max(1, fewest));
    d->Relayout();
}

void TemperatureChart::setLabelsGrouped(bool grouped) {
    d->axes->SetGrouped(grouped);
    d->Relayout();
}

void TemperatureChart::setRightRoomAtLeast(int pixels) {
    if (d->rightAtLeast == pixels)
        return;
    // Setting the same room again stops above, so a rightRoomChanged handler that repeats its
    // value does not start another layout.
    d->rightAtLeast = pixels;
    d->Relayout();
}

int TemperatureChart::neededRightRoom() const {
    return d->rightNeeded;
}

void TemperatureChart::resetZoom() {
    d->ShowFull();
}

bool TemperatureChart::isZoomed() const {
    return d->zoomed;
}

void TemperatureChart::zoomTo(double timeFrom, double timeTo, double temperatureFrom, double temperatureTo) {
    // Written as negations so that NaN is refused along with empty and reversed ranges; the view
    // then stays as it was.
    if (!(timeTo > timeFrom) || !(temperatureTo > temperatureFrom))
        return;
    d->viewX = {timeFrom, timeTo};
    d->viewY = {temperatureFrom, temperatureTo};
    d->zoomed = true;
    d->Apply();
}

// Paints the widget into an image scale times its size: 800 by 600 at 2 gives 1600 by 1200. A
// zero, negative or NaN scale counts as 1.
QImage TemperatureChart::render(qreal scale) const {
    if (!(scale > 0))
        scale = 1;
    QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painting keeps the widget's own coordinates and fills the larger image.
    image.setDevicePixelRatio(scale);
    image.fill(kPanelColor);
    // As many columns as the image has pixels, so the larger picture keeps
    // every extreme.
    d->columnScale = scale;
    d->Decimation();
    // QWidget::render is not const, and this class's own render hides it, hence the cast and the
    // qualified name.
    const_cast<TemperatureChart*>(this)->QWidget::render(&image);
    // The curves are shared with the screen, so the reduction is put back to the screen's column
    // count.
    d->columnScale = 1;
    d->Decimation();
    // The caller gets a plain image whose size in pixels is also its logical size.
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace thermoreg

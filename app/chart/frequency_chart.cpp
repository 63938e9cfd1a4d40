#include "chart/frequency_chart.h"

#include <QChart>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/chart_gesture_view.h"
#include "chart/chart_style.h"

namespace thermoreg {

struct FrequencyChart::Impl {
    Axes axes;
    QChart* chart = nullptr;
    ChartGestureView* view = nullptr;
    QAbstractAxis* x = nullptr;
    QValueAxis* y = nullptr;
    std::vector<FrequencyCurve> curves;
    QRectF full;        // the whole range, x and y
    QRectF planeRange;  // the plane's own range, where given
    double floor = -std::numeric_limits<double>::infinity();
    bool legendShown = true;
    QRectF wanted;  // the plane's range as asked for, before its scales are made one
    bool squaring = false;

    bool LogX() const { return axes == Axes::LogFrequency; }
    void SetRange(const QRectF& r) {
        if (LogX()) {
            static_cast<QLogValueAxis*>(x)->setRange(r.left(), r.right());
            y->setRange(r.top(), r.bottom());
        } else {
            wanted = r;
            Square();
        }
    }
    // In the plane one unit is as long across as up, so that a circle is
    // round: the range asked for is widened about its centre along the axis
    // that needs it, and ticks fall on round numbers at one spacing.
    void Square() {
        if (wanted.isEmpty() || squaring) return;
        squaring = true;
        QRectF r = wanted;
        const QRectF area = chart->plotArea();
        if (area.width() >= 1 && area.height() >= 1) {
            const double scale = std::max(r.width() / area.width(), r.height() / area.height());
            const QPointF centre = r.center();
            r.setSize(QSizeF(scale * area.width(), scale * area.height()));
            r.moveCenter(centre);
        }
        const double step = RoundStep(std::max(r.width(), r.height()) / 8);
        auto* linear = static_cast<QValueAxis*>(x);
        linear->setTickInterval(step);
        y->setTickInterval(step);
        linear->setRange(r.left(), r.right());
        y->setRange(r.top(), r.bottom());
        squaring = false;
    }
    // 1, 2 or 5 times a power of ten, the nearest at or above `raw`.
    static double RoundStep(double raw) {
        if (!(raw > 0) || !std::isfinite(raw)) return 1;
        const double ten = std::pow(10.0, std::floor(std::log10(raw)));
        for (double m : {1.0, 2.0, 5.0})
            if (m * ten >= raw * (1 - 1e-9)) return m * ten;
        return 10 * ten;
    }
    QRectF Range() const {
        const double x0 = LogX() ? static_cast<QLogValueAxis*>(x)->min() : static_cast<QValueAxis*>(x)->min();
        const double x1 = LogX() ? static_cast<QLogValueAxis*>(x)->max() : static_cast<QValueAxis*>(x)->max();
        return QRectF(QPointF(x0, y->min()), QPointF(x1, y->max()));
    }
    // A point of the plot, in pixels of the chart, as a value.
    QPointF Value(QPointF pixel) const { return chart->mapToValue(pixel); }
};

FrequencyChart::FrequencyChart(Axes axes, const QString& xTitle, const QString& yTitle, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Impl>()) {
    using thermoreg::chart::ArialFont;
    d->axes = axes;
    d->chart = new QChart;
    QChart* chart = d->chart;
    chart->setBackgroundBrush(Qt::white);
    chart->setDropShadowEnabled(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setFont(ArialFont(0, 8, false));
    chart->legend()->setShowToolTips(true);  // a name cut short shows whole
    if (axes == Axes::LogFrequency) {
        auto* log = new QLogValueAxis;
        log->setBase(10);
        log->setLabelFormat(QStringLiteral("%g"));
        log->setMinorTickCount(8);
        d->x = log;
    } else {
        auto* linear = new QValueAxis;
        linear->setTickCount(9);
        d->x = linear;
    }
    d->y = new QValueAxis;
    d->y->setTickCount(axes == Axes::Plane ? 9 : 7);
    d->y->setLabelFormat(QStringLiteral("%g"));
    if (axes == Axes::Plane) {
        // Ticks at whole multiples of one spacing on both axes (Square()).
        for (QValueAxis* a : {static_cast<QValueAxis*>(d->x), d->y}) {
            a->setLabelFormat(QStringLiteral("%g"));
            a->setTickType(QValueAxis::TicksDynamic);
            a->setTickAnchor(0);
        }
    }
    for (QAbstractAxis* a : {d->x, static_cast<QAbstractAxis*>(d->y)}) {
        a->setLabelsFont(ArialFont(0, 8, false));
        a->setTitleFont(ArialFont(0, 8, false));
    }
    d->x->setTitleText(xTitle);
    d->y->setTitleText(yTitle);
    chart->addAxis(d->x, Qt::AlignBottom);
    chart->addAxis(d->y, Qt::AlignLeft);

    d->view = new ChartGestureView(chart);
    connect(d->view, &ChartGestureView::zoomRequested, this, [this](QRectF sceneRect) {
        const QPointF a = d->Value(d->chart->mapFromScene(sceneRect.topLeft()));
        const QPointF b = d->Value(d->chart->mapFromScene(sceneRect.bottomRight()));
        const QRectF r = QRectF(a, b).normalized();
        if (r.width() > 0 && r.height() > 0) d->SetRange(r);
    });
    connect(d->view, &ChartGestureView::resetRequested, this, &FrequencyChart::resetZoom);
    connect(d->view, &ChartGestureView::panRequested, this, [this](QPointF delta) {
        d->chart->scroll(-delta.x(), delta.y());
        if (!d->LogX()) d->wanted = d->Range();
    });
    // A new plot size (the window, the axis labels) keeps the plane's scales one.
    // Within 2 % it is left: the labels' widths that a new range brings would
    // otherwise move the plot area back and forth.
    if (axes == Axes::Plane)
        connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
            const QRectF r = d->Range();
            if (area.width() < 1 || area.height() < 1 || !(r.width() > 0) || !(r.height() > 0)) return;
            const double aspect = (r.width() / area.width()) / (r.height() / area.height());
            if (std::abs(aspect - 1) > 0.02) d->Square();
        });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    resetZoom();
}

FrequencyChart::~FrequencyChart() {
    delete d->view;  // owns the chart
    d->view = nullptr;
}

const std::vector<FrequencyCurve>& FrequencyChart::curves() const { return d->curves; }

void FrequencyChart::setPlaneRange(const QRectF& range) {
    d->planeRange = range;
    resetZoom();
}

void FrequencyChart::setFloor(double floor) { d->floor = floor; }

void FrequencyChart::setLegendShown(bool shown) {
    d->legendShown = shown;
    d->chart->legend()->setVisible(shown && !d->curves.empty());
}

void FrequencyChart::setCurves(std::vector<FrequencyCurve> curves, std::vector<FrequencyMark> marks) {
    QChart* chart = d->chart;
    chart->removeAllSeries();
    d->curves = std::move(curves);
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const FrequencyCurve& c : d->curves) {
        auto* s = new QLineSeries;
        s->setName(c.name);
        s->setPen(QPen(c.colour, c.width, c.style, Qt::FlatCap, Qt::BevelJoin));
        QList<QPointF> points;
        points.reserve(qsizetype(c.points.size()));
        for (const QPointF& p : c.points) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || (d->LogX() && !(p.x() > 0))) continue;
            points.append(p);
            if (!c.fitsAxes) continue;
            x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
        }
        s->replace(points);
        chart->addSeries(s);
        s->attachAxis(d->x);
        s->attachAxis(d->y);
        if (c.name.isEmpty())
            for (QLegendMarker* m : chart->legend()->markers(s)) m->setVisible(false);
    }
    for (const FrequencyMark& m : marks) {
        if (!std::isfinite(m.at.x()) || !std::isfinite(m.at.y()) || (d->LogX() && !(m.at.x() > 0))) continue;
        auto* s = new QScatterSeries;
        s->setColor(m.colour);
        s->setBorderColor(Qt::black);
        s->setMarkerSize(m.size);
        s->append(m.at);
        chart->addSeries(s);
        s->attachAxis(d->x);
        s->attachAxis(d->y);
        for (QLegendMarker* lm : chart->legend()->markers(s)) lm->setVisible(false);
    }
    y0 = std::max(y0, d->floor);
    if (x0 < x1 && y0 <= y1) {
        const double pad = (y1 - y0) * 0.05 + (y1 == y0 ? 1 : 0);
        d->full = QRectF(QPointF(x0, y0 - pad), QPointF(x1, y1 + pad));
    } else {
        d->full = QRectF();
    }
    chart->legend()->setVisible(d->legendShown && std::any_of(d->curves.begin(), d->curves.end(),
                                            [](const FrequencyCurve& c) { return !c.name.isEmpty(); }));
    resetZoom();
}

QRectF FrequencyChart::range() const { return d->Range(); }

void FrequencyChart::resetZoom() {
    if (!d->LogX() && !d->planeRange.isEmpty())
        d->SetRange(d->planeRange);
    else if (!d->full.isEmpty()) {
        d->SetRange(d->full);
        d->y->applyNiceNumbers();
    }
    else
        d->SetRange(d->LogX() ? QRectF(QPointF(1e-4, -1), QPointF(1, 1)) : QRectF(QPointF(-2, -2), QPointF(1, 2)));
}

QImage FrequencyChart::render(qreal scale) const {
    if (!(scale > 0)) scale = 1;
    QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    const_cast<FrequencyChart*>(this)->QWidget::render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace thermoreg

/*
 * Draws curves and labelled marks over frequency, on a log10 axis or in a plane with equal scales,
 * with ticks and mark labels of its own. setCurves fills the series and finds the full range, and
 * resetZoom shows it. Range changes through SetRange, panning or setXRange end in Relabel, which
 * sets the ticks and then places the mark labels. A changed plot area comes back through
 * plotAreaChanged and runs the same steps, so Square and Relabel carry flags against being entered
 * twice.
 */
#include "chart/frequency_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLineF>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

#include "chart/chart_gesture_view.h"
#include "chart/chart_style.h"

namespace thermoreg {
namespace {

// 1, 2 or 5 times a power of ten, the largest at or below `raw`.
double NiceAtMost(double raw) {
    // Zero, negative or non-finite input gives 1, so that callers can divide by the result.
    // Otherwise 0.37 has the decade 0.1 and gives 0.2, as 0.5 is too large.
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double ten = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * ten <= raw * (1 + 1e-9)) return m * ten;
    // Reached when rounding in log10 put the decade just above `raw`; half of it is the 5 of the
    // decade below.
    return ten / 2;
}

// The next such number above `step`.
double NiceAbove(double step) {
    const double ten = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / ten;
    // The limits lie between the mantissas 1, 2 and 5, so a rounding error in `m` does not matter:
    // 0.2 gives 0.5, and 5 gives 10.
    return m < 1.5 ? 2 * ten : m < 3.5 ? 5 * ten : 10 * ten;
}

// Decimals that tell neighbouring ticks apart: 0.05 needs 2, 0.1 needs 1, and 20 needs none. The
// small subtraction keeps an exact power of ten from gaining a decimal.
int DecimalsOf(double step) { return std::max(0, int(std::ceil(-std::log10(step) - 1e-9))); }

QString Number(double v, int decimals) {
    return QLocale::system().toString(v == 0 ? 0.0 : v, 'f', decimals);
}

struct Tick {
    double value;  // on the axis (log10 ω on the log axis)
    QString label;
    int rank = 0;  // which to keep first where labels crowd: lower first
};

// Ticks k·step within [from, to].
std::vector<Tick> LinearTicks(double from, double to, double step, bool logOfValue) {
    std::vector<Tick> ticks;
    const int decimals = DecimalsOf(step);
    // The slack keeps ticks that rounding pushed just outside the ends; the cap of 1000 bounds the
    // list should the step be far too fine for the range.
    const double first = std::ceil(from / step - 1e-9), last = std::floor(to / step + 1e-9);
    for (double k = first; k <= last && ticks.size() < 1000; ++k) {
        double v = k * step;
        if (std::abs(v) < step * 1e-9) v = 0;
        if (logOfValue && !(v > 0)) continue;
        // Ranked by the multiple k, not by the value: with a step of 0.5, 5 is k = 10 and comes
        // first, 1 is k = 2 and comes next, 1.5 is k = 3 and comes last.
        const bool round = std::fmod(std::abs(k), 10.0) == 0;
        ticks.push_back({logOfValue ? std::log10(v) : v, Number(v, decimals), round ? 0 : std::fmod(std::abs(k), 2.0) == 0 ? 1 : 2});
    }
    return ticks;
}

// ω's ticks over [10^u0, 10^u1]: the coarsest set with at least five in range.
std::vector<Tick> LogTicks(double u0, double u1) {
    const auto within = [&](double u) { return u >= u0 - 1e-12 && u <= u1 + 1e-12; };
    const int k0 = int(std::floor(u0)), k1 = int(std::ceil(u1));
    const auto mantissas = [&](std::initializer_list<int> ms) {
        std::vector<Tick> ticks;
        for (int k = k0; k <= k1; ++k)
            for (int m : ms) {
                // For m = 5 and k = -2 the tick sits at about -1.301 and reads 0.05, with as many
                // decimals as the decade needs.
                const double u = std::log10(double(m)) + k;
                if (!within(u)) continue;
                ticks.push_back({u, Number(m * std::pow(10.0, k), std::max(0, -k)), m == 1 ? 0 : m == 5 ? 1 : m == 2 ? 2 : 3});
            }
        return ticks;
    };
    std::vector<Tick> ticks = mantissas({1});
    if (ticks.size() >= 5) {
        // Every second or fifth decade where there are many.
        const int stride = ticks.size() > 24 ? 5 : ticks.size() > 12 ? 2 : 1;
        // Thinned by exponent, not by place in the list, so the decades that stay do not change as
        // the range is panned: with a stride of 5 they are ..., -5, 0, 5.
        std::vector<Tick> kept;
        for (const Tick& t : ticks)
            if (int(std::lround(t.value)) % stride == 0) kept.push_back(t);
        return kept;
    }
    if (ticks = mantissas({1, 2, 5}); ticks.size() >= 5) return ticks;
    if (ticks = mantissas({1, 2, 3, 4, 5, 6, 7, 8, 9}); ticks.size() >= 5) return ticks;
    // Less than about a decade: even steps of ω itself, placed at their logarithms. For 0 to 0.3,
    // ω runs from 1 to 1.995, and the step is 0.1.
    const double w0 = std::pow(10.0, u0), w1 = std::pow(10.0, u1);
    return LinearTicks(w0, w1, NiceAtMost((w1 - w0) / 5), true);
}

// Of `ticks`, those whose labels (`extent` pixels along the axis each, at
// `position` pixels) keep clear of each other, the round ones first.
template <class Position>
std::vector<Tick> Uncrowded(std::vector<Tick> ticks, Position position, const std::function<double(const QString&)>& extent) {
    // Greedy by rank: a label is kept if it overlaps none kept before it. Sorting indices leaves
    // `ticks` in axis order, which the result must have, because SetTicks appends its categories
    // in ascending order.
    std::vector<std::size_t> order(ticks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ticks[a].rank < ticks[b].rank; });
    std::vector<std::pair<double, double>> taken;
    std::vector<bool> keep(ticks.size(), false);
    for (std::size_t i : order) {
        const double at = position(ticks[i].value), half = extent(ticks[i].label) / 2;
        const bool clear = std::none_of(taken.begin(), taken.end(), [&](const auto& s) {
            return at + half > s.first && at - half < s.second;
        });
        if (!clear) continue;
        taken.emplace_back(at - half, at + half);
        keep[i] = true;
    }
    std::vector<Tick> kept;
    for (std::size_t i = 0; i < ticks.size(); ++i)
        if (keep[i]) kept.push_back(ticks[i]);
    return kept;
}

}  // namespace

struct FrequencyChart::Impl {
    FrequencyChart* self = nullptr;
    Axes axes;
    QChart* chart = nullptr;
    ChartGestureView* view = nullptr;
    QCategoryAxis* x = nullptr;
    QCategoryAxis* y = nullptr;
    std::vector<FrequencyCurve> curves;
    std::vector<FrequencyMark> marks;
    // A label: its text on a white ground (readable over the curves), and
    // a line to its mark where it had to move away from it.
    struct MarkText {
        QGraphicsRectItem* ground;
        QGraphicsSimpleTextItem* text;
        QGraphicsLineItem* leader;
    };
    std::vector<MarkText> markTexts;
    QRectF full;        // the whole range, x and y (x as on the axis)
    QRectF planeRange;  // the plane's own range, where given
    // Lower limit of the fitted y range; minus infinity means none.
    double floor = -std::numeric_limits<double>::infinity();
    bool legendShown = true;
    bool zoomed = false;
    QRectF wanted;  // the plane's range as asked for, before its scales are made one
    // Set while Square or Relabel runs. Both change the axes, which can move the plot area, and
    // its signal calls them again.
    bool squaring = false, relabelling = false;
    QFont labelFont = thermoreg::chart::ArialFont(0, 8, false);

    bool LogX() const { return axes == Axes::LogFrequency; }
    double AxisX(double x) const { return LogX() ? std::log10(x) : x; }
    QPointF OnAxes(QPointF p) const { return {AxisX(p.x()), p.y()}; }
    bool Drawable(QPointF p) const {
        // The logarithm exists for positive x only, so such points must be dropped before OnAxes.
        return std::isfinite(p.x()) && std::isfinite(p.y()) && (!LogX() || p.x() > 0);
    }

    // `r` as on the axes (log10 ω).
    void SetRange(const QRectF& r) {
        // The rectangles hold axis values, not pixels, so top() is the lowest y and bottom() the
        // highest. The plane remembers the range asked for, and Square starts from that each time;
        // starting from the widened range would make it grow with every resize.
        if (LogX()) {
            x->setRange(r.left(), r.right());
            y->setRange(r.top(), r.bottom());
        } else {
            wanted = r;
            Square();
        }
        Relabel();
    }
    // In the plane one unit is as long across as up, so that a circle is
    // round: the range asked for is widened about its centre along the axis
    // that needs it.
    void Square() {
        if (wanted.isEmpty() || squaring) return;
        squaring = true;
        QRectF r = wanted;
        const QRectF area = chart->plotArea();
        if (area.width() >= 1 && area.height() >= 1) {
            // The larger count of units per pixel wins. A range of 3 by 4 on 600 by 400 pixels
            // needs 0.005 and 0.01, so 0.01 is taken and the range becomes 6 by 4 about the same
            // centre.
            const double scale = std::max(r.width() / area.width(), r.height() / area.height());
            const QPointF centre = r.center();
            r.setSize(QSizeF(scale * area.width(), scale * area.height()));
            r.moveCenter(centre);
        }
        x->setRange(r.left(), r.right());
        y->setRange(r.top(), r.bottom());
        squaring = false;
    }
    QRectF AxisRange() const { return QRectF(QPointF(x->min(), y->min()), QPointF(x->max(), y->max())); }

    static void SetTicks(QCategoryAxis* axis, const std::vector<Tick>& ticks) {
        // The old categories go first, since a label may occur once and each new end value must
        // lie above the previous one. The start is put a hair below the minimum, so that a tick
        // exactly on the minimum still closes a category of some width.
        for (const QString& label : axis->categoriesLabels()) axis->remove(label);
        const double span = axis->max() - axis->min();
        axis->setStartValue(axis->min() - span * 1e-9);
        for (const Tick& t : ticks) axis->append(t.label, t.value);
    }

    // Round ticks for the range and the plot's size as they are now.
    void Relabel() {
        if (relabelling) return;
        relabelling = true;
        const QFontMetricsF fm(labelFont);
        const QRectF area = chart->plotArea();
        // At least 50 pixels are assumed, so a chart not yet laid out gets usable ticks as well.
        const double width = std::max(area.width(), 50.0), height = std::max(area.height(), 50.0);
        const auto across = [&](const QString& s) { return fm.horizontalAdvance(s) + 10; };
        const auto up = [&](const QString&) { return fm.height() * 1.15; };
        // x
        const double x0 = x->min(), x1 = x->max();
        if (x1 > x0) {
            std::vector<Tick> ticks = LogX() ? LogTicks(x0, x1) : LinearTicks(x0, x1, NiceAtMost((x1 - x0) / 5), false);
            // Labels on x differ in width, so single ones are dropped where they crowd; on y the
            // height is the same for all, and the whole step is made coarser instead.
            ticks = Uncrowded(std::move(ticks), [&](double v) { return (v - x0) / (x1 - x0) * width; }, across);
            SetTicks(x, ticks);
        }
        // y: the finest step with at least five that fits, coarser where it does not.
        const double y0 = y->min(), y1 = y->max();
        if (y1 > y0) {
            double step = NiceAtMost((y1 - y0) / 5);
            std::vector<Tick> ticks = LinearTicks(y0, y1, step, false);
            // For 0 to 100 the step is 20, with 6 ticks. At 17 pixels a label they need 102; on a
            // plot 80 high the step becomes 50, whose 3 ticks need 51.
            for (int guard = 0; guard < 20 && double(ticks.size()) * up(QString()) > height; ++guard) {
                step = NiceAbove(step);
                ticks = LinearTicks(y0, y1, step, false);
            }
            SetTicks(y, ticks);
        }
        relabelling = false;
        // Last, and with the flag cleared, because the labels are placed by the range and the plot
        // area as the new ticks leave them.
        PlaceMarkLabels();
    }

    // Each label right of and above its mark; one that would cover another
    // moves down below it, then up, until it is clear.
    void PlaceMarkLabels() {
        const QRectF area = chart->plotArea();
        const QRectF r = AxisRange();
        std::vector<QRectF> taken;
        std::size_t used = 0;
        for (const FrequencyMark& m : marks) {
            if (m.label.isEmpty() || !Drawable(m.at)) continue;
            const QPointF at = OnAxes(m.at);
            if (at.x() < r.left() || at.x() > r.right() || at.y() < r.top() || at.y() > r.bottom()) continue;
            // Items are made when first needed and then reused; those left over are hidden at the
            // end. The text is a child of its ground and so moves and hides with it.
            if (used == markTexts.size()) {
                auto* ground = new QGraphicsRectItem(chart);
                ground->setPen(Qt::NoPen);
                ground->setBrush(QColor(255, 255, 255, 220));
                ground->setZValue(20);
                auto* text = new QGraphicsSimpleTextItem(ground);
                text->setFont(labelFont);
                auto* leader = new QGraphicsLineItem(chart);
                leader->setZValue(19);
                markTexts.push_back({ground, text, leader});
            }
            const MarkText& item = markTexts[used++];
            QGraphicsSimpleTextItem* text = item.text;
            text->setText(m.label);
            text->setBrush(m.colour.darker(130));
            const QPointF p = chart->mapToPosition(at);
            const QSizeF size = text->boundingRect().size();
            QRectF box(QPointF(p.x() + m.size / 2 + 2, p.y() - size.height() - 1), size);
            // No room on the right: the label goes to the left of its mark. From here on only its
            // height changes.
            if (box.right() > area.right()) box.moveRight(p.x() - m.size / 2 - 2);
            if (box.top() < area.top()) box.moveTop(area.top());
            if (box.bottom() > area.bottom()) box.moveBottom(area.bottom());
            const QRectF start = box;
            // The shift counts in label heights from the start: one down, one up, two down, two
            // up. Places outside the plot are passed over; if 79 moves find nothing, the label
            // stays where the last one put it.
            for (int step = 1; step < 80; ++step) {
                const bool inside = box.top() >= area.top() - 0.5 && box.bottom() <= area.bottom() + 0.5;
                const bool clear = std::none_of(taken.begin(), taken.end(),
                                                [&](const QRectF& t) { return t.intersects(box.adjusted(-1, -1, 1, 1)); });
                if (inside && clear) break;
                // Alternately below and above where it began, farther each time.
                const double shift = double((step + 1) / 2) * (size.height() + 1) * (step % 2 ? 1 : -1);
                box = start.translated(0, shift);
            }
            taken.push_back(box);
            // The rectangle is laid around the item's origin and then moved by setPos, so that the
            // text at (0, 0) fits it and markLabels can read the place from pos().
            item.ground->setRect(QRectF(QPointF(0, 0), size).adjusted(-1, 0, 1, 0));
            item.ground->setPos(box.topLeft());
            item.ground->show();
            // Moved off its mark: a thin line back to it.
            const QPointF near(std::clamp(p.x(), box.left(), box.right()), std::clamp(p.y(), box.top(), box.bottom()));
            // Measured from the mark's centre to the nearest point of the label. With size 8 an
            // unmoved label is 6 pixels across and 1 up, about 6.1 away, and gets no line.
            const bool away = QLineF(p, near).length() > m.size;
            item.leader->setPen(QPen(m.colour, 1, Qt::SolidLine));
            item.leader->setLine(QLineF(p, near));
            item.leader->setVisible(away);
        }
        for (std::size_t i = used; i < markTexts.size(); ++i) {
            markTexts[i].ground->hide();
            markTexts[i].leader->hide();
        }
    }
};

FrequencyChart::FrequencyChart(Axes axes, const QString& xTitle, const QString& yTitle, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Impl>()) {
    using thermoreg::chart::ArialFont;
    d->self = this;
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
    d->x = new QCategoryAxis;
    d->y = new QCategoryAxis;
    const QPen gridPen(QColor(200, 200, 200), 1, Qt::SolidLine);
    for (QCategoryAxis* a : {d->x, d->y}) {
        // Puts each label at the end value of its category, which is the tick, rather than in the
        // middle between two ticks.
        a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        a->setLabelsFont(d->labelFont);
        a->setTitleFont(ArialFont(0, 8, false));
        a->setGridLinePen(gridPen);
        a->setTruncateLabels(false);
    }
    d->x->setTitleText(xTitle);
    d->y->setTitleText(yTitle);
    chart->addAxis(d->x, Qt::AlignBottom);
    chart->addAxis(d->y, Qt::AlignLeft);

    d->view = new ChartGestureView(chart);
    connect(d->view, &ChartGestureView::zoomRequested, this, [this](QRectF sceneRect) {
        const QPointF a = d->chart->mapToValue(d->chart->mapFromScene(sceneRect.topLeft()));
        const QPointF b = d->chart->mapToValue(d->chart->mapFromScene(sceneRect.bottomRight()));
        // Pixels grow downward and values upward, so the top left corner has the larger y;
        // normalized() puts the corners in order again.
        const QRectF r = QRectF(a, b).normalized();
        if (!(r.width() > 0 && r.height() > 0)) return;
        d->SetRange(r);
        d->zoomed = true;
        emit viewChanged();
    });
    connect(d->view, &ChartGestureView::resetRequested, this, &FrequencyChart::resetZoom);
    connect(d->view, &ChartGestureView::panRequested, this, [this](QPointF delta) {
        // Scrolling moves the range, the mouse moves the picture: x is negated so that the curves
        // follow the pointer, while y already runs the other way on the screen. In the plane the
        // new range becomes the wanted one, or the next Square would jump back.
        d->chart->scroll(-delta.x(), delta.y());
        if (!d->LogX()) d->wanted = d->AxisRange();
        d->Relabel();
        d->zoomed = true;
        emit viewChanged();
    });
    connect(d->view, &ChartGestureView::menuRequested, this, &FrequencyChart::contextMenuRequested);
    // A new plot size (the window, the axis labels): ticks again, and the
    // plane's scales kept one. Within 2 % the plane is left: the labels'
    // widths that a new range brings would otherwise move the plot area
    // back and forth.
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        if (!d->LogX()) {
            const QRectF r = d->AxisRange();
            if (area.width() >= 1 && area.height() >= 1 && r.width() > 0 && r.height() > 0) {
                const double aspect = (r.width() / area.width()) / (r.height() / area.height());
                if (std::abs(aspect - 1) > 0.02) d->Square();
            }
        }
        d->Relabel();
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    // After the connections and the axes are in place, so the empty chart starts with a default
    // range and ticks.
    resetZoom();
}

FrequencyChart::~FrequencyChart() {
    // Deleted here, while `d` still exists. As a child widget it would otherwise last until the
    // QWidget base is destroyed, after the data its handlers use.
    delete d->view;  // owns the chart
    d->view = nullptr;
}

const std::vector<FrequencyCurve>& FrequencyChart::curves() const { return d->curves; }

const std::vector<FrequencyMark>& FrequencyChart::marks() const { return d->marks; }

void FrequencyChart::setPlaneRange(const QRectF& range) {
    d->planeRange = range;
    resetZoom();
}

// Only stored: setCurves reads it when it fits the range, so it has to be set before the curves.
// Points below it are still in the series.
void FrequencyChart::setFloor(double floor) { d->floor = floor; }

void FrequencyChart::setLegendShown(bool shown) {
    d->legendShown = shown;
    d->chart->legend()->setVisible(shown && !d->curves.empty());
}

void FrequencyChart::setCurves(std::vector<FrequencyCurve> curves, std::vector<FrequencyMark> marks) {
    QChart* chart = d->chart;
    // Removes the marks too, since each is a scatter series; both are built anew below.
    chart->removeAllSeries();
    d->curves = std::move(curves);
    d->marks = std::move(marks);
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const FrequencyCurve& c : d->curves) {
        auto* s = new QLineSeries;
        s->setName(c.name);
        s->setPen(QPen(c.colour, c.width, c.style, Qt::FlatCap, Qt::BevelJoin));
        QList<QPointF> points;
        points.reserve(qsizetype(c.points.size()));
        for (const QPointF& p : c.points) {
            if (!d->Drawable(p)) continue;
            const QPointF at = d->OnAxes(p);
            points.append(at);
            // Such a curve is drawn but does not stretch the full range.
            if (!c.fitsAxes) continue;
            x0 = std::min(x0, at.x()), x1 = std::max(x1, at.x());
            y0 = std::min(y0, at.y()), y1 = std::max(y1, at.y());
        }
        s->replace(points);
        chart->addSeries(s);
        // A series can be attached to the axes only once the chart has it; its legend markers,
        // too, exist only from then on.
        s->attachAxis(d->x);
        s->attachAxis(d->y);
        if (c.name.isEmpty())
            for (QLegendMarker* m : chart->legend()->markers(s)) m->setVisible(false);
    }
    for (const FrequencyMark& m : d->marks) {
        if (!d->Drawable(m.at)) continue;
        auto* s = new QScatterSeries;
        s->setColor(m.colour);
        s->setBorderColor(Qt::black);
        s->setMarkerSize(m.size);
        s->append(d->OnAxes(m.at));
        chart->addSeries(s);
        s->attachAxis(d->x);
        s->attachAxis(d->y);
        for (QLegendMarker* lm : chart->legend()->markers(s)) lm->setVisible(false);
    }
    // If everything lies below the floor, y0 ends up above y1 and there is no full range, the same
    // as with no points.
    y0 = std::max(y0, d->floor);
    if (x0 < x1 && y0 <= y1) {
        // 5 % free above and below, out to round numbers.
        const double pad = (y1 - y0) * 0.05 + (y1 == y0 ? 1 : 0);
        // For y from 0 to 37 the pad is 1.85 and the step 5, which gives -5 to 40. A flat curve
        // gets a pad of 1, so the step does not become zero.
        const double step = NiceAtMost((y1 - y0 + 2 * pad) / 5);
        d->full = QRectF(QPointF(x0, std::floor((y0 - pad) / step) * step), QPointF(x1, std::ceil((y1 + pad) / step) * step));
    } else {
        d->full = QRectF();
    }
    chart->legend()->setVisible(d->legendShown && std::any_of(d->curves.begin(), d->curves.end(),
                                            [](const FrequencyCurve& c) { return !c.name.isEmpty(); }));
    resetZoom();
}

QRectF FrequencyChart::range() const {
    const QRectF r = d->AxisRange();
    // The log axis holds exponents; callers get ω itself back.
    if (!d->LogX()) return r;
    return QRectF(QPointF(std::pow(10.0, r.left()), r.top()), QPointF(std::pow(10.0, r.right()), r.bottom()));
}

void FrequencyChart::resetZoom() {
    // The plane's given range comes first, then the range of the curves, then a fixed one, so that
    // the axes have a range even without data.
    if (!d->LogX() && !d->planeRange.isEmpty())
        d->SetRange(d->planeRange);
    else if (!d->full.isEmpty())
        d->SetRange(d->full);
    else
        d->SetRange(d->LogX() ? QRectF(QPointF(-4, -1), QPointF(0, 1)) : QRectF(QPointF(-2, -2), QPointF(1, 2)));
    d->zoomed = false;
    emit viewChanged();
}

bool FrequencyChart::isZoomed() const { return d->zoomed; }

void FrequencyChart::setXRange(double from, double to) {
    const double a = d->AxisX(from), b = d->AxisX(to);
    if (!(b > a) || !std::isfinite(a) || !std::isfinite(b)) return;
    const QRectF now = d->AxisRange();
    // An unchanged range returns without a signal, so charts that pass their x range to each other
    // on viewChanged come to rest. The tolerance grows with the value, as a trip through pow and
    // log10 is not exact.
    if (std::abs(now.left() - a) <= 1e-12 * std::max(1.0, std::abs(a)) &&
        std::abs(now.right() - b) <= 1e-12 * std::max(1.0, std::abs(b)))
        return;
    // Sets x directly, without Square, so y stays as it is; in the plane the result is taken over
    // as the wanted range.
    d->x->setRange(a, b);
    if (!d->LogX()) d->wanted = d->AxisRange();
    d->Relabel();
    d->zoomed = d->full.isEmpty() || std::abs(a - d->full.left()) > 1e-12 || std::abs(b - d->full.right()) > 1e-12 ||
                now.top() != d->full.top() || now.bottom() != d->full.bottom();
    emit viewChanged();
}

QStringList FrequencyChart::xTickLabels() const { return d->x->categoriesLabels(); }
QStringList FrequencyChart::yTickLabels() const { return d->y->categoriesLabels(); }

std::vector<FrequencyChart::PlacedLabel> FrequencyChart::markLabels() const {
    std::vector<PlacedLabel> placed;
    for (const Impl::MarkText& t : d->markTexts)
        if (t.ground->isVisible()) placed.push_back({t.text->text(), QRectF(t.ground->pos(), t.text->boundingRect().size())});
    return placed;
}

QImage FrequencyChart::render(qreal scale) const {
    if (!(scale > 0)) scale = 1;
    QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the widget paints at its usual size and the image holds more pixels: 400
    // by 300 at scale 2 gives 800 by 600. It is set back to 1 afterwards, so the caller sees plain
    // pixels. The base class call is named in full because this method hides it.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    const_cast<FrequencyChart*>(this)->QWidget::render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace thermoreg

// The chart: ranges, the reduced curves, mouse zoom and scroll, the curve
// list with its legend, the marker and the enlarged picture. Runs with QT_QPA_PLATFORM=offscreen.
#include "chart/temperature_chart.h"
#include "chart/curve_palette.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <cmath>
#include <memory>
#include <random>

using namespace thermoreg;

namespace {

// A curve's samples as a run's record holds them: two columns.
struct Samples {
    // Parallel columns: y[i] belongs to t[i], so both must be filled together. size() goes by t
    // alone.
    std::vector<double> t, y;
    std::size_t size() const { return t.size(); }
    QPointF operator[](std::size_t i) const { return {t[i], y[i]}; }
};
using SamplesPtr = std::shared_ptr<const Samples>;

// Samples f at dt, 2 dt and so on up to count * dt. The first time is therefore dt and not 0, and
// 50000 samples at the default spacing end at 500.
SamplesPtr Curve(int count, const std::function<double(double)>& f, double dt = 0.01) {
    auto s = std::make_shared<Samples>();
    for (int i = 1; i <= count; ++i) {
        s->t.push_back(i * dt);
        s->y.push_back(f(i * dt));
    }
    return s;
}

// A step response with noise and one sharp spike up and one down, so the
// extremes sit on single samples that a careless reduction drops.
SamplesPtr NoisyRun(int count, double dt, int spikeUp, int spikeDown) {
    // The fixed seed makes two calls with the same arguments give the same run; the scroll test
    // relies on it when it builds its run a second time for the comparison.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    auto s = std::make_shared<Samples>();
    s->t.reserve(count);
    s->y.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const double t = i * dt;
        // The time constant is a quarter of the run, so the curve has reached about 98 per cent of
        // 120 at the end, whatever the count and spacing.
        double y = 120 * (1 - std::exp(-t / (count * dt / 4))) + noise(random);
        // The spike positions count from 1, as i does: spikeUp 333333 lands at index 333332 of the
        // columns.
        if (i == spikeUp)
            y += 500;
        if (i == spikeDown)
            y -= 500;
        s->t.push_back(t);
        s->y.push_back(y);
    }
    return s;
}

void SetSeries(TemperatureChart& c, const SamplesPtr& s) {
    c.setSeries(s->t, s->y, s);
}

// A series knows its chart only while it belongs to one, so this works as long as Series1 stays
// added.
QChart* ChartOf(TemperatureChart& c) {
    return c.series()->chart();
}

QChartView* ViewOf(TemperatureChart& c) {
    return c.findChild<QChartView*>();
}

// Where a (time, temperature) value lies in the view's viewport.
QPoint ViewportPos(TemperatureChart& c, QPointF value) {
    // mapToPosition answers in the chart item's coordinates. The point then goes through the scene
    // to the viewport, whose pixels the mouse events use.
    QChart* chart = ChartOf(c);
    const QPointF inChart = chart->mapToPosition(value, c.series());
    return ViewOf(c)->mapFromScene(chart->mapToScene(inChart));
}

// The move comes in two steps, so the view sees motion with the button held before the pointer
// reaches the end, as it would with a real mouse.
void Drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(w, button, {}, from);
    QTest::mouseMove(w, from + (to - from) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, button, {}, to);
}

QStringList VisibleTexts(TemperatureChart& c) {
    QStringList texts;
    // Looks only at the chart's direct children; a text nested inside another item is not found.
    for (QGraphicsItem* item : ChartOf(c)->childItems())
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible())
            texts << text->text();
    return texts;
}

// The plot area in the pixels of the chart's grab (device pixels, at any
// scale factor).
QRect PlotInWidget(TemperatureChart& c) {
    // The plot area goes from the chart to the scene, the viewport and the widget, all in logical
    // pixels. The factor comes last, because a grabbed image has device pixels: at a ratio of 1.5
    // an edge at 40 lies at 60 in the image.
    QChart* chart = ChartOf(c);
    QChartView* view = ViewOf(c);
    const QRectF scene = chart->mapRectToScene(chart->plotArea());
    const QPoint topLeft = view->viewport()->mapTo(&c, view->mapFromScene(scene.topLeft()));
    const qreal ratio = c.devicePixelRatioF();
    return QRect(QPoint(qRound(topLeft.x() * ratio), qRound(topLeft.y() * ratio)),
                 QSize(qRound(scene.width() * ratio), qRound(scene.height() * ratio)));
}

// A plot 440.3 pixels wide counts as 441 columns, the last one partly covered.
int Columns(TemperatureChart& c) {
    return int(std::ceil(ChartOf(c)->plotArea().width()));
}

// Every pixel column of [x0, x1] must show its data's extremes.
void CheckReducedCurve(TemperatureChart& c, const Samples& samples, double x0, double x1,
                       const QLineSeries* series = nullptr) {
    // Sorts the data and the drawn points into pixel columns by the same formula and compares the
    // extremes; without a `series` it takes Series1. A failed check returns only from this
    // function: the test is marked as failed, but its caller goes on.
    const QList<QPointF> shown = (series ? series : c.series())->points();
    const int columns = Columns(c);
    // Four points for each column and one neighbour beyond each edge are the most a reduced curve
    // may hold.
    QVERIFY(shown.size() <= 4 * columns + 2);
    QVERIFY(std::is_sorted(shown.begin(), shown.end(),
                           [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));

    // With 441 columns over 0 to 500 the scale is 0.882, so a sample at 100 falls into column 88.
    const double scale = columns / (x1 - x0);
    // A column without samples keeps these infinities, and the drawn curve must then have nothing
    // there either, since its own arrays start the same way.
    std::vector<double> lo(columns, INFINITY), hi(columns, -INFINITY);
    double visibleMin = INFINITY, visibleMax = -INFINITY;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const QPointF p = samples[i];
        if (p.x() < x0 || p.x() > x1)
            continue;
        // A sample exactly at x1 would get the index `columns`, one past the end of the vectors,
        // so it goes into the last column.
        const int col = std::min(columns - 1, int((p.x() - x0) * scale));
        lo[col] = std::min(lo[col], p.y());
        hi[col] = std::max(hi[col], p.y());
        visibleMin = std::min(visibleMin, p.y());
        visibleMax = std::max(visibleMax, p.y());
    }
    std::vector<double> shownLo(columns, INFINITY), shownHi(columns, -INFINITY);
    for (const QPointF& p : shown) {
        // The neighbours that carry the line across the edges lie outside the range and belong to
        // no column.
        if (p.x() < x0 || p.x() > x1)
            continue;
        const int col = std::min(columns - 1, int((p.x() - x0) * scale));
        shownLo[col] = std::min(shownLo[col], p.y());
        shownHi[col] = std::max(shownHi[col], p.y());
    }
    for (int col = 0; col < columns; ++col) {
        QCOMPARE(shownLo[col], lo[col]);
        QCOMPARE(shownHi[col], hi[col]);
    }
    // Compares exactly, where QCOMPARE allows doubles a small relative difference, so the overall
    // extremes must be unaltered samples.
    const auto hasY = [&](double y) {
        return std::any_of(shown.begin(), shown.end(), [y](const QPointF& p) { return p.y() == y; });
    };
    QVERIFY(hasY(visibleMin));
    QVERIFY(hasY(visibleMax));
}

// WCAG contrast against white, and CIEDE2000 between two colours (sRGB, D65).
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// White has a relative luminance of 1, which gives 1.05 on top. Black reaches the largest value,
// 1.05 / 0.05 = 21.
double ContrastOnWhite(const QColor& c) {
    const double y = 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
    return 1.05 / (y + 0.05);
}
// X and Z are divided by those of the D65 white point, so white comes out with a lightness of 100
// and with a and b almost 0.
std::array<double, 3> Lab(const QColor& c) {
    const double r = Linear(c.redF()), g = Linear(c.greenF()), b = Linear(c.blueF());
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, y = 0.2126 * r + 0.7152 * g + 0.0722 * b,
                 z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // The cube root gives way to a straight line for small values, where it would be too steep.
    // The two pieces meet at 216 / 24389, where both give 6 / 29.
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double DeltaE2000(const QColor& one, const QColor& two) {
    const double deg = M_PI / 180;
    const auto [l1, a1, b1] = Lab(one);
    const auto [l2, a2, b2] = Lab(two);
    const double cBar = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2;
    // Stretches the a axis for colours near grey: the factor 1 + g is 1.5 at zero chroma and falls
    // to 1 as the chroma grows.
    const double g = 0.5 * (1 - std::sqrt(std::pow(cBar, 7) / (std::pow(cBar, 7) + std::pow(25.0, 7))));
    const double a1p = (1 + g) * a1, a2p = (1 + g) * a2;
    const double c1 = std::hypot(a1p, b1), c2 = std::hypot(a2p, b2);
    const auto hue = [deg](double b, double a) {
        const double h = std::atan2(b, a) / deg;
        // atan2 gives -180 to 180; negative angles move up, so hues lie in 0 to 360, which the
        // wrapping below expects.
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(b1, a1p), h2 = hue(b2, a2p);
    // The hue difference takes the shorter way round the circle: for 350 and 10 it is first -340,
    // then 20. A colour without chroma has no hue, and the difference is then 0.
    double dh = h2 - h1;
    if (c1 * c2 == 0) dh = 0;
    else if (dh > 180) dh -= 360;
    else if (dh < -180) dh += 360;
    const double dL = l2 - l1, dC = c2 - c1, dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * deg);
    const double lBar = (l1 + l2) / 2, cBarP = (c1 + c2) / 2;
    double hBar = h1 + h2;
    // The mean hue must lie on the same short arc. For 350 and 10 the plain mean would be 180, on
    // the far side; the sum of 360 gives (360 - 360) / 2 = 0 instead. Where one colour has no
    // chroma, the sum stays undivided.
    if (c1 * c2 != 0) hBar = std::abs(h1 - h2) <= 180 ? hBar / 2 : (hBar < 360 ? (hBar + 360) / 2 : (hBar - 360) / 2);
    const double t = 1 - 0.17 * std::cos((hBar - 30) * deg) + 0.24 * std::cos(2 * hBar * deg) +
                     0.32 * std::cos((3 * hBar + 6) * deg) - 0.20 * std::cos((4 * hBar - 63) * deg);
    // The angle peaks at 30 for a mean hue of 275 and fades quickly to both sides, so the mixed
    // term with rt below matters only for blues.
    const double theta = 30 * std::exp(-std::pow((hBar - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cBarP, 7) / (std::pow(cBarP, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lBar - 50, 2) / std::sqrt(20 + std::pow(lBar - 50, 2));
    const double sc = 1 + 0.045 * cBarP, sh = 1 + 0.015 * cBarP * t, rt = -std::sin(2 * theta * deg) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

}  // namespace

class TestTemperatureChart : public QObject {
    Q_OBJECT

    std::unique_ptr<TemperatureChart> chart;

    // Makes a chart of a fixed size and waits until it is laid out, since the plot area and the
    // mapping to pixels depend on that. The reference is good until cleanup() or the next call,
    // which replaces the chart.
    TemperatureChart& Shown() {
        chart = std::make_unique<TemperatureChart>();
        chart->setObjectName(QStringLiteral("Chart1"));
        chart->resize(561, 361);
        chart->show();
        // A window that is not exposed gives only a warning, and the test goes on.
        if (!QTest::qWaitForWindowExposed(chart.get()))
            qWarning("chart window not exposed");
        QCoreApplication::processEvents();
        return *chart;
    }

private slots:
    // Curves are lines on white: each colour must stand out from it, and
    // from every other (the regulator's six rules, the first six, most).
    // The metric itself: 34.69 for Okabe & Ito's sky blue and bluish green,
    // as a separate computation of it gives.
    void paletteReadsOnWhiteAndKeepsApart() {
        QCOMPARE(qRound(DeltaE2000(QColor(0, 0, 0), QColor(0, 0, 0)) * 1000), 0);
        QVERIFY(std::abs(DeltaE2000(QColor(0x56, 0xB4, 0xE9), QColor(0x00, 0x9E, 0x73)) - 34.69) < 0.05);
        const std::vector<QColor>& palette = CurvePalette();
        QCOMPARE(palette.size(), std::size_t(8));
        for (std::size_t i = 0; i < palette.size(); ++i) {
            QVERIFY2(ContrastOnWhite(palette[i]) >= 3.0, qPrintable(palette[i].name()));
            for (std::size_t j = i + 1; j < palette.size(); ++j) {
                const double apart = DeltaE2000(palette[i], palette[j]);
                QVERIFY2(apart > (j < 6 ? 25.0 : 20.0),
                         qPrintable(palette[i].name() + " " + palette[j].name() + " " + QString::number(apart)));
            }
        }
        // The first pinned run takes the first colour: it must stand apart
        // from the main chart's dashed model (dark orange) and its current
        // run (navy), not be mistaken for either.
        for (const QColor main : {QColor(255, 140, 0), QColor(0, 0, 121)})
            QVERIFY2(DeltaE2000(palette.front(), main) > 40,
                     qPrintable(palette.front().name() + " " + main.name() + " " +
                                QString::number(DeltaE2000(palette.front(), main))));
    }
    void cleanup() { chart.reset(); }

    void emptyChartHasLogicalZeroRanges() {
        TemperatureChart& c = Shown();
        QCOMPARE(c.series()->objectName(), QStringLiteral("Series1"));
        QCOMPARE(c.series()->count(), 0);
        QCOMPARE(c.timeMin(), 0.0);
        QCOMPARE(c.timeMax(), 0.0);
        QCOMPARE(c.temperatureMin(), 0.0);
        QCOMPARE(c.temperatureMax(), 0.0);
        QVERIFY(!c.isZoomed());
        QCOMPARE(c.curveIds(), std::vector<TemperatureChart::CurveId>{});
        // The drawn axes still have a range to draw.
        auto axes = ChartOf(c)->axes();
        QCOMPARE(axes.size(), 2);
        for (QAbstractAxis* axis : axes) {
            auto* value = qobject_cast<QValueAxis*>(axis);
            QVERIFY(value && value->max() > value->min());
        }
        const QStringList texts = VisibleTexts(c);
        QVERIFY(texts.contains(QStringLiteral("t, cek")));
        QVERIFY(texts.contains(QStringLiteral("T,grad")));
    }

    // At start, after a resize too, the chart looks as it does after a run,
    // only empty: above the framed plot nothing but the title. (CTest runs
    // this at a scale factor of 1.5 as well.)
    void emptyChartKeepsItsTitleClear() {
        TemperatureChart& c = Shown();
        // The size goes away and back, so the layout has to follow two changes while the chart has
        // no data.
        c.resize(400, 250);
        QCoreApplication::processEvents();
        c.resize(561, 361);
        QCoreApplication::processEvents();
        const QImage empty = c.grab().toImage();
        const QRect emptyPlot = PlotInWidget(c);

        SetSeries(c, NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        const QImage full = c.grab().toImage();
        const QRect fullPlot = PlotInWidget(c);
        // Equal tops are needed for the loop below, which compares both images pixel by pixel in
        // the same rows.
        QCOMPARE(emptyPlot.top(), fullPlot.top());

        // Left of the right axis, whose ticks and labels differ; above the
        // plot's frame.
        const int right = std::min(emptyPlot.right(), fullPlot.right()) - 3;
        const int above = fullPlot.top() - qCeil(2 * c.devicePixelRatioF());
        int titlePixels = 0;
        for (int y = 2; y < above; ++y)
            for (int x = 2; x <= right; ++x) {
                QVERIFY2(empty.pixelColor(x, y) == full.pixelColor(x, y),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                titlePixels += full.pixelColor(x, y) != QColor(Qt::white);
            }
        QVERIFY(titlePixels > 200);  // the title is there to compare
        // The plot's frame is where the plot is, to within its pen (Qt's
        // dotted grid lies over it here and there).
        // (At one pixel a logical pixel: scaled, Qt's dotted grid hides the
        // thin frame's colour.)
        if (c.devicePixelRatioF() != 1)
            return;
        // Walks along an edge and accepts a dark pixel on it or one pixel to either side. More
        // than half of the length must be dark, so an edge of 300 pixels needs 151, and dots of
        // the grid over the frame do no harm.
        const auto framed = [](const QImage& image, QPoint from, QPoint along, QPoint across, int length) {
            int dark = 0;
            for (int i = 0; i < length; ++i)
                for (int k = -1; k <= 1; ++k)
                    if (image.pixelColor(from + i * along + k * across).lightness() < 64) {
                        ++dark;
                        break;
                    }
            return dark > length / 2;
        };
        // The left and the top edge are checked, both from the plot's top left corner, in the
        // empty picture and in the full one.
        for (const auto& [image, plot] : {std::pair{&empty, emptyPlot}, std::pair{&full, fullPlot}}) {
            QVERIFY(framed(*image, plot.topLeft(), {0, 1}, {1, 0}, plot.height()));
            QVERIFY(framed(*image, plot.topLeft(), {1, 0}, {0, 1}, plot.width()));
        }
    }

    void setSeriesTakesRangesFromData() {
        TemperatureChart& c = Shown();
        // Min and max inside the run.
        const SamplesPtr pts = Curve(50000, [](double t) { return 100 + 30 * std::sin(t / 40); });
        // The sine's argument runs up to 12.5, almost two full turns, so both extremes lie inside
        // the run and cannot be read off its ends.
        const double lo = *std::min_element(pts->y.begin(), pts->y.end());
        const double hi = *std::max_element(pts->y.begin(), pts->y.end());
        SetSeries(c, pts);
        QCoreApplication::processEvents();
        // The first sample is at 0.01, yet the time axis starts at 0.
        QCOMPARE(c.timeMin(), 0.0);
        QCOMPARE(c.timeMax(), 500.0);
        QCOMPARE(c.temperatureMin(), lo);
        QCOMPARE(c.temperatureMax(), hi);
        QVERIFY(c.series()->count() > 0);
        CheckReducedCurve(c, *pts, 0, 500);
        // The bottom axis is labelled from 0 to the last time.
        const QStringList texts = VisibleTexts(c);
        QVERIFY2(texts.contains(QStringLiteral("0")) && texts.contains(QStringLiteral("500")),
                 qPrintable(texts.join(QLatin1Char('|'))));

        c.clearSeries();
        QCOMPARE(c.series()->count(), 0);
        QCOMPARE(c.timeMax(), 0.0);
        QCOMPARE(c.temperatureMax(), 0.0);
    }

    // The window grabs itself right after the run, before any event runs:
    // the grid must already follow the new range.
    void gridFollowsTheRangeAtOnce() {
        TemperatureChart& c = Shown();
        SetSeries(c, Curve(50000, [](double t) { return 120 * (1 - std::exp(-t / 60)); }));
        // Processing events before this grab would defeat the test: a grid that follows late would
        // have caught up by then.
        const QImage image = c.grab().toImage();
        QChart* chart = ChartOf(c);
        const QRectF plot = chart->plotArea();
        const QPoint origin = ViewOf(c)->viewport()->mapTo(&c, QPoint(0, 0));
        for (double t : {100.0, 200.0, 300.0, 400.0}) {
            // ViewportPos counts from the viewport's corner and the grab from the chart's, so the
            // viewport's offset is added.
            const QPoint at = ViewportPos(c, {t, 0}) + origin;
            int grey = 0;
            for (int x = at.x() - 1; x <= at.x() + 1; ++x)
                for (int y = int(plot.top()) + origin.y() + 2; y < int(plot.bottom()) + origin.y() - 2; ++y)
                    if (image.pixelColor(x, y) == QColor(128, 128, 128))
                        ++grey;
            // The grid is dotted and rounding may put the line one pixel to the side. So grey is
            // counted over three pixel columns, and a quarter of the plot's height is enough.
            QVERIFY2(grey > plot.height() / 4, qPrintable(QStringLiteral("t=%1: %2").arg(t).arg(grey)));
        }
    }

    void flatCurveLiesAcrossTheMiddle_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("value");
        QTest::newRow("many points") << 1000 << 119.5;
        // A single sample is flat too, and its time range is only 0 to 0.01.
        QTest::newRow("one point") << 1 << -7.0;
        QTest::newRow("zeros (far face)") << 5000 << 0.0;
    }
    void flatCurveLiesAcrossTheMiddle() {
        QFETCH(int, count);
        QFETCH(double, value);
        TemperatureChart& c = Shown();
        SetSeries(c, Curve(count, [value](double) { return value; }));
        QCoreApplication::processEvents();
        // The getters give the data's own range, minimum equal to maximum; only the drawn axis is
        // widened.
        QCOMPARE(c.temperatureMin(), value);
        QCOMPARE(c.temperatureMax(), value);
        QCOMPARE(c.timeMax(), count * 0.01);
        QVERIFY(c.series()->count() > 0);
        QChart* chart = ChartOf(c);
        const QPointF at = chart->mapToPosition(c.series()->at(0), c.series());
        QVERIFY(std::isfinite(at.y()));
        // The axis is widened by the same amount above and below the value, so the curve must lie
        // in the middle to within a pixel.
        QVERIFY2(std::abs(at.y() - chart->plotArea().center().y()) < 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(at.y()).arg(chart->plotArea().center().y())));
    }

    void millionPointsAreReducedPerPixelColumn() {
        TemperatureChart& c = Shown();
        const SamplesPtr run = NoisyRun(1000000, 0.01, 333333, 777777);
        SetSeries(c, run);
        QCoreApplication::processEvents();
        QCOMPARE(c.timeMax(), 10000.0);
        // Spikes count from 1, so sample 333333 has index 333332. At 500 above and below the rise
        // they outdo every other sample, noise included.
        QCOMPARE(c.temperatureMax(), run->y[333332]);
        QCOMPARE(c.temperatureMin(), run->y[777776]);
        QVERIFY(c.series()->count() > Columns(c));  // not thinned to one point per column
        CheckReducedCurve(c, *run, 0, 10000);
    }

    void leftDragZoomsAndRecomputes() {
        TemperatureChart& c = Shown();
        const SamplesPtr run = NoisyRun(1000000, 0.01, 333333, 777777);
        SetSeries(c, run);
        QCoreApplication::processEvents();
        QWidget* viewport = ViewOf(c)->viewport();
        // The higher temperature lies further up on the screen, so going from 110 to 20 while the
        // time grows is a drag toward the lower right, the direction that zooms.
        const QPoint from = ViewportPos(c, {2000, 110});
        const QPoint to = ViewportPos(c, {4000, 20});
        Drag(viewport, Qt::LeftButton, from, to);
        QCoreApplication::processEvents();
        QVERIFY(c.isZoomed());
        // To within a pixel of the dragged rectangle.
        const double pixelTime = 10000.0 / ChartOf(c)->plotArea().width();
        QVERIFY2(std::abs(c.timeMin() - 2000) < 2 * pixelTime, qPrintable(QString::number(c.timeMin())));
        QVERIFY2(std::abs(c.timeMax() - 4000) < 2 * pixelTime, qPrintable(QString::number(c.timeMax())));
        // The spikes stretch the full view over some 970 degrees, and the whole chart is 361
        // pixels high, so one pixel is worth more than 2.5 degrees and the bounds have to be
        // loose.
        QVERIFY(c.temperatureMin() > 0 && c.temperatureMin() < 40);
        QVERIFY(c.temperatureMax() > 90 && c.temperatureMax() < 130);
        // Recomputed for the new range: columns of 2000/width seconds, and
        // the spike at 3333.33 s still shows.
        CheckReducedCurve(c, *run, c.timeMin(), c.timeMax());
        const QList<QPointF> shown = c.series()->points();
        // A neighbour lies at most one sample spacing, 0.01, outside the range; the last
        // thousandth allows for rounding.
        QVERIFY(shown.front().x() >= c.timeMin() - 0.011 && shown.back().x() <= c.timeMax() + 0.011);

        // Back toward the upper left: the full view.
        Drag(viewport, Qt::LeftButton, to, from);
        QVERIFY(!c.isZoomed());
        QCOMPARE(c.timeMin(), 0.0);
        QCOMPARE(c.timeMax(), 10000.0);
        CheckReducedCurve(c, *run, 0, 10000);
    }

    // Screen y grows downward, so a positive y in `delta` means down. Only a drag that goes both
    // right and down zooms; the other three must reset.
    void dragDirections_data() {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("zooms");
        QTest::newRow("lower right") << QPoint(120, 80) << true;
        QTest::newRow("upper left") << QPoint(-120, -80) << false;
        QTest::newRow("lower left") << QPoint(-120, 80) << false;
        QTest::newRow("upper right") << QPoint(120, -80) << false;
    }
    void dragDirections() {
        QFETCH(QPoint, delta);
        QFETCH(bool, zooms);
        TemperatureChart& c = Shown();
        SetSeries(c, NoisyRun(20000, 0.01, 5000, 15000));
        QCoreApplication::processEvents();
        c.zoomTo(50, 150, 20, 100);  // start zoomed, so a reset shows
        QVERIFY(c.isZoomed());
        // This is the middle of the zoomed view. Half of the delta goes to each side of it, so all
        // four drags cover the same rectangle and differ only in direction.
        const QPoint centre = ViewportPos(c, {100, 60});
        Drag(ViewOf(c)->viewport(), Qt::LeftButton, centre - delta / 2, centre + delta / 2);
        QCOMPARE(c.isZoomed(), zooms);
        if (zooms) {
            // A zoom inside a zoom narrows the view further, while a reset goes back to the whole
            // run, 20000 samples of 0.01 s.
            QVERIFY(c.timeMin() > 50 && c.timeMax() < 150);
        } else {
            QCOMPARE(c.timeMax(), 200.0);
        }
    }

    void rightClickAsksForMenuRightDragScrolls() {
        TemperatureChart& c = Shown();
        SetSeries(c, NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        QSignalSpy menu(&c, &TemperatureChart::contextMenuRequested);
        QWidget* viewport = ViewOf(c)->viewport();
        const QPoint at = ViewportPos(c, {250, 60});

        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QCOMPARE(menu.count(), 1);
        // The menu's position is in screen coordinates, ready for a popup, not in those of the
        // viewport.
        QCOMPARE(menu.at(0).at(0).toPoint(), viewport->mapToGlobal(at));
        QVERIFY(!c.isZoomed());

        const double width = ChartOf(c)->plotArea().width();
        const double height = ChartOf(c)->plotArea().height();
        // The limits are read before the drag, because the expected shift is worked out from the
        // old range.
        const double lo = c.temperatureMin(), hi = c.temperatureMax();
        Drag(viewport, Qt::RightButton, at, at + QPoint(100, 40));
        QCOMPARE(menu.count(), 1);  // a drag is no click
        QVERIFY(c.isZoomed());
        // The curve follows the mouse: right and down by the dragged pixels.
        const double shiftTime = 100 * 500.0 / width;
        // On a plot 500 pixels wide, dragging right by 100 would move the view by 100 s, to -100
        // to 400: the view may leave the data. Dragging down raises both temperature limits, as
        // the curve moves down with the mouse.
        const double shiftTemperature = 40 * (hi - lo) / height;
        QVERIFY(std::abs(c.timeMin() + shiftTime) < 1e-9);
        QVERIFY(std::abs(c.timeMax() - (500 - shiftTime)) < 1e-9);
        QVERIFY(std::abs(c.temperatureMin() - (lo + shiftTemperature)) < 1e-9);
        QVERIFY(std::abs(c.temperatureMax() - (hi + shiftTemperature)) < 1e-9);
        // A second run from the same arguments stands in for the first, which was not kept; the
        // fixed seed makes them equal.
        CheckReducedCurve(c, *NoisyRun(50000, 0.01, 100, 200), c.timeMin(), c.timeMax());
    }

    // Each curve is reduced on its own; the axes cover every visible one;
    // the legend names them once there are two.
    void curvesAreReducedAlikeAndTheAxesCoverTheVisible() {
        TemperatureChart& c = Shown();
        const SamplesPtr run = NoisyRun(50000, 0.01, 100, 200);
        SetSeries(c, run);
        QVERIFY(!c.isLegendShown());
        const double runMax = c.temperatureMax(), runMin = c.temperatureMin();

        // Longer, hotter and sampled more coarsely, with a spike of its own.
        auto other = std::make_shared<Samples>(*NoisyRun(1000000, 0.001, 600000, 900000));
        // Doubling lifts the spike at 600 s to about 1200, far above the 500 or so of the first
        // run, so the top of the axis can come only from this curve.
        for (double& y : other->y)
            y *= 2;
        const TemperatureChart::CurveId id =
            c.addCurve({"other", QColor(0xE6, 0x9F, 0x00), Qt::DashLine, 2, other->t, other->y, other});
        QVERIFY(id != TemperatureChart::kSeries1);
        QCoreApplication::processEvents();
        QCOMPARE(c.timeMax(), 1000.0);
        QCOMPARE(c.temperatureMax(), *std::max_element(other->y.begin(), other->y.end()));
        // Either curve may hold the lowest value, so the smaller of the two minima is expected.
        QCOMPARE(c.temperatureMin(), std::min(runMin, *std::min_element(other->y.begin(), other->y.end())));
        QVERIFY(c.isLegendShown());
        QVERIFY(VisibleTexts(c).contains("other"));
        // The list of ids has Series1 first, although it is drawn last.
        QCOMPARE(c.curveIds(), (std::vector<TemperatureChart::CurveId>{TemperatureChart::kSeries1, id}));

        // Series1 is drawn last, over the others; the other in its own pen.
        const QList<QAbstractSeries*> all = ChartOf(c)->series();
        // The chart draws its series in this order, so the last one lies on top.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.last(), c.series());
        auto* drawn = qobject_cast<QLineSeries*>(all.first());
        QCOMPARE(drawn->pen().style(), Qt::DashLine);
        QCOMPARE(drawn->pen().color(), QColor(0xE6, 0x9F, 0x00));
        CheckReducedCurve(c, *other, 0, 1000, drawn);
        CheckReducedCurve(c, *run, 0, 1000);

        // Hidden, it no longer counts for the axes; still in the list.
        c.setCurveVisible(id, false);
        // Hiding keeps the series in the chart, so `drawn` stays good here. After removeCurve
        // below the chart no longer holds it.
        QVERIFY(!drawn->isVisible());
        QCOMPARE(c.timeMax(), 500.0);
        QCOMPARE(c.temperatureMax(), runMax);
        // The legend goes by the curves in the list and not by the visible ones; otherwise a
        // hidden curve would leave no entry to bring it back with.
        QVERIFY(c.isLegendShown());
        c.setCurveVisible(id, true);
        QCOMPARE(c.timeMax(), 1000.0);

        QVERIFY(c.removeCurve(id));
        // An id works for one removal only, and Series1 cannot be removed at all.
        QVERIFY(!c.removeCurve(id));
        QVERIFY(!c.removeCurve(TemperatureChart::kSeries1));
        QCOMPARE(ChartOf(c)->series().size(), 1);
        QCOMPARE(c.timeMax(), 500.0);
        QVERIFY(!c.isLegendShown());
        QVERIFY(!VisibleTexts(c).contains("other"));

        // A curve may ask to go over Series1 (a model over its run); later
        // curves still go under.
        ChartCurve model{"model", Qt::red, Qt::DashLine, 2, run->t, run->y, run};
        model.overSeries1 = true;
        const auto over = c.addCurve(model);
        const auto under = c.addCurve({"under", Qt::black, Qt::SolidLine, 2, other->t, other->y, other});
        // `under` was added after `over` and still comes first, so the drawing order is not the
        // order of adding.
        const QList<QAbstractSeries*> order = ChartOf(c)->series();
        QCOMPARE(order.size(), 3);
        QCOMPARE(qobject_cast<QLineSeries*>(order.at(0))->pen().color(), QColor(Qt::black));
        QCOMPARE(order.at(1), c.series());
        QCOMPARE(qobject_cast<QLineSeries*>(order.at(2))->pen().color(), QColor(Qt::red));
        QVERIFY(c.removeCurve(over) && c.removeCurve(under));
    }

    void legendClickHidesAndShowsACurve() {
        TemperatureChart& c = Shown();
        const SamplesPtr run = Curve(50000, [](double t) { return 120 * (1 - std::exp(-t / 60)); });
        c.setSeries(run->t, run->y, run, "current");
        const SamplesPtr hot = Curve(100000, [](double t) { return 400 - t / 10; });
        const auto id = c.addCurve({"pinned", Qt::black, Qt::SolidLine, 2, hot->t, hot->y, hot});
        QCoreApplication::processEvents();
        // The pinned curve falls from its first sample on, so its front is its maximum, just under
        // 400. The other one stays below 120, and the top of the axis tells which curves are
        // visible.
        QCOMPARE(c.temperatureMax(), hot->y.front());
        QSignalSpy toggled(&c, &TemperatureChart::curveVisibilityChanged);

        QGraphicsSimpleTextItem* entry = nullptr;
        for (QGraphicsItem* item : ChartOf(c)->childItems())
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->text() == "pinned")
                entry = text;
        QVERIFY(entry && entry->isVisible());
        // The entry's place is taken once and clicked twice, so it must stay where it is while its
        // curve is hidden.
        const QPoint at = ViewOf(c)->mapFromScene(entry->sceneBoundingRect().center());
        QTest::mouseClick(ViewOf(c)->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(!c.isCurveVisible(id));
        QCOMPARE(toggled.count(), 1);
        // The signal carries the curve's id and its new visibility.
        QCOMPARE(toggled.at(0).at(0).toInt(), id);
        QCOMPARE(toggled.at(0).at(1).toBool(), false);
        QCOMPARE(c.temperatureMax(), *std::max_element(run->y.begin(), run->y.end()));
        QVERIFY(!c.isZoomed());  // a click is no zoom

        QTest::mouseClick(ViewOf(c)->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(c.isCurveVisible(id));
        QCOMPARE(c.temperatureMax(), hot->y.front());
        // A click beside the legend does nothing.
        QTest::mouseClick(ViewOf(c)->viewport(), Qt::LeftButton, {}, ViewportPos(c, {500, 200}));
        // The second click on the entry made the count 2; the click beside it added nothing.
        QCOMPARE(toggled.count(), 2);
    }

    // A run that goes on hands over longer stretches of the same columns;
    // the range takes in each new sample, and new storage starts afresh.
    void growingSeriesTakesInEachNewSample() {
        TemperatureChart& c = Shown();
        auto run = std::make_shared<Samples>();
        for (int i = 1; i <= 3000; ++i) {
            run->t.push_back(i * 0.01);
            // The 900 first comes with the stretch of 2000 samples and the -900 only with the
            // whole, so each longer stretch must have its new part read. All other values stay
            // within -1 to 1.
            run->y.push_back(i == 1500 ? 900 : i == 2500 ? -900 : std::sin(i / 100.0));
        }
        // The spans are taken after the vectors are full: a later push_back could move the storage
        // and leave them dangling.
        const std::span<const double> t = run->t, y = run->y;
        c.setSeries(t.first(1000), y.first(1000), run);
        QCOMPARE(c.timeMax(), 10.0);
        QVERIFY(c.temperatureMax() < 2);
        c.setSeries(t.first(2000), y.first(2000), run);
        QCOMPARE(c.timeMax(), 20.0);
        QCOMPARE(c.temperatureMax(), 900.0);
        QVERIFY(c.temperatureMin() > -2);
        c.setSeries(t, y, run);
        QCOMPARE(c.temperatureMin(), -900.0);
        QCOMPARE(c.series()->points().size() > 0, true);
        CheckReducedCurve(c, *run, 0, 30);

        // Other columns than before, and the 900 and -900 of the old ones must be forgotten.
        const SamplesPtr next = Curve(500, [](double) { return 5.0; });
        SetSeries(c, next);
        QCOMPARE(c.temperatureMax(), 5.0);
        QCOMPARE(c.temperatureMin(), 5.0);
        // Zoomed, the view stays where the user put it while the curve grows.
        c.zoomTo(1, 2, 0, 10);
        // The first 100 samples end at 1 s, where the zoomed view only begins, and the range must
        // hold even then.
        c.setSeries(t.first(100), y.first(100), run);
        c.setSeries(t, y, run);
        QVERIFY(c.isZoomed());
        QCOMPARE(c.timeMax(), 2.0);
    }

    void markerShowsAMoment() {
        TemperatureChart& c = Shown();
        SetSeries(c, NoisyRun(50000, 0.01, 100, 200));
        QVERIFY(!c.marker());
        // Knows the marker by its dashed pen, among the chart's direct line items.
        const auto markerLine = [&]() -> QGraphicsLineItem* {
            for (QGraphicsItem* item : ChartOf(c)->childItems())
                if (auto* line = dynamic_cast<QGraphicsLineItem*>(item); line && line->pen().style() == Qt::DashLine)
                    return line;
            return nullptr;
        };
        c.setMarker(250.0);
        QCOMPARE(c.marker(), std::optional<double>(250.0));
        // Fetched once and used to the end, so the chart has to hide and show the same item and
        // not make a new one.
        QGraphicsLineItem* line = markerLine();
        QVERIFY(line && line->isVisible());
        const QRectF plot = ChartOf(c)->plotArea();
        const double x = ChartOf(c)->mapToPosition({250, 0}, c.series()).x();
        QVERIFY(std::abs(line->line().x1() - x) < 0.5 && line->line().x2() == line->line().x1());
        // The line spans the plot exactly, from its top to its bottom.
        QCOMPARE(line->line().y1(), plot.top());
        QCOMPARE(line->line().y2(), plot.bottom());
        c.zoomTo(300, 400, 0, 100);  // out of view
        QVERIFY(!line->isVisible());
        c.resetZoom();
        // No second setMarker was needed: zooming away hides the line but keeps the moment.
        QVERIFY(line->isVisible());
        c.setMarker(std::nullopt);
        QVERIFY(!line->isVisible());
    }

    // Another window's chart says what it shows; the plot makes room.
    void titlesCanBeSet() {
        TemperatureChart& c = Shown();
        SetSeries(c, NoisyRun(50000, 0.01, 100, 200));
        // The edge is noted before the titles change, as the longer axis title takes its room from
        // the plot's right side.
        const double right = ChartOf(c)->plotArea().right();
        c.setTitles("Регулятор", "t, с", "u, град. на входе");
        const QStringList texts = VisibleTexts(c);
        for (const char* t : {"Регулятор", "t, с", "u, град. на входе"}) QVERIFY2(texts.contains(t), t);
        QVERIFY(!texts.contains("T,grad"));
        QVERIFY(ChartOf(c)->plotArea().right() < right);  // a wider axis title
    }

    void renderIsTwiceTheSizeAndShowsTheCurve() {
        TemperatureChart& c = Shown();
        SetSeries(c, NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        const int before = c.series()->count();
        const QImage image = c.render(2);
        QCOMPARE(image.size(), c.size() * 2);
        // The curve is drawn in its colour, and the white chart covers the
        // panel inside the frame.
        int curve = 0;
        // Only pixels of exactly this colour count, so blended ones at the line's edges are left
        // out.
        const QColor seriesColor(0, 0, 121);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == seriesColor)
                    ++curve;
        QVERIFY2(curve > 2000, qPrintable(QString::number(curve)));
        // A point near the left side at half height, in the margin beside the plot, where neither
        // curve nor grid is drawn.
        QCOMPARE(image.pixelColor(image.width() / 20, image.height() / 2), QColor(Qt::white));
        QCOMPARE(c.series()->count(), before);  // back to the screen's reduction
    }
};

// The widgets need an application object, which this macro creates before it runs the tests.
QTEST_MAIN(TestTemperatureChart)
#include "test_temperature_chart.moc"

// The chart: ranges, the reduced curve, mouse zoom and scroll, the overlay
// and the enlarged picture. Runs with QT_QPA_PLATFORM=offscreen.
#include "temperature_chart.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

// A step response with noise and one sharp spike up and one down, so the
// extremes sit on single samples that a careless reduction drops.
std::vector<QPointF> NoisyRun(int count, double dt, int spikeUp, int spikeDown) {
    // The fixed seed repeats the same noise on each call, so equal arguments give equal curves and
    // a failure can be reproduced.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<QPointF> pts;
    pts.reserve(count);
    // Counting starts at 1, so the first sample lies at dt, not at 0, and sample i is stored at
    // index i - 1.
    for (int i = 1; i <= count; ++i) {
        const double t = i * dt;
        // The time constant is a quarter of the run: 50000 samples of 0.01 s make 500 s with a
        // constant of 125 s, and the curve ends near 117.8.
        double y = 120 * (1 - std::exp(-t / (count * dt / 4))) + noise(random);
        // The step stays within about 120 plus noise, so 500 up or down makes this one sample the
        // highest or lowest of the whole run.
        if (i == spikeUp)
            y += 500;
        if (i == spikeDown)
            y -= 500;
        pts.emplace_back(t, y);
    }
    return pts;
}

// Reaches the chart through its curve, so the series must already have been added to a chart.
QChart* ChartOf(TemperatureChart& c) {
    return c.series()->chart();
}

QChartView* ViewOf(TemperatureChart& c) {
    return c.findChild<QChartView*>();
}

// Where a (time, temperature) value lies in the view's viewport.
QPoint ViewportPos(TemperatureChart& c, QPointF value) {
    // The position passes from chart to scene to viewport coordinates and ends as whole pixels, so
    // a value read back from it can be off by about a pixel.
    QChart* chart = ChartOf(c);
    const QPointF inChart = chart->mapToPosition(value, c.series());
    return ViewOf(c)->mapFromScene(chart->mapToScene(inChart));
}

// The halfway move lets the chart see a drag in progress before it reaches the end. From (100,
// 100) to (220, 180) it passes (160, 140).
void Drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(w, button, {}, from);
    QTest::mouseMove(w, from + (to - from) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, button, {}, to);
}

QStringList VisibleTexts(TemperatureChart& c) {
    QStringList texts;
    // Looks only at the chart's direct children and keeps plain text items. QGraphicsItem is not a
    // QObject, hence dynamic_cast and not qobject_cast.
    for (QGraphicsItem* item : ChartOf(c)->childItems())
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible())
            texts << text->text();
    return texts;
}

// The plot area in the chart widget's pixels.
QRect PlotInWidget(TemperatureChart& c) {
    QChart* chart = ChartOf(c);
    QChartView* view = ViewOf(c);
    // Only the corner is mapped through to the widget, while the size is taken over from the
    // scene. That holds as long as the view draws the scene unscaled.
    const QRectF scene = chart->mapRectToScene(chart->plotArea());
    const QPoint topLeft = view->viewport()->mapTo(&c, view->mapFromScene(scene.topLeft()));
    return QRect(topLeft, scene.size().toSize());
}

// A fraction of a pixel counts as a full column: a width of 480.3 gives 481. The reduction has to
// use the same count, or samples near a column's edge would be compared in different columns.
int Columns(TemperatureChart& c) {
    return int(std::ceil(ChartOf(c)->plotArea().width()));
}

// Every pixel column of [x0, x1] must show its data's extremes.
void CheckReducedCurve(TemperatureChart& c, double x0, double x1) {
    // Sorts the raw samples and the drawn points into pixel columns with one formula, then
    // compares the lowest and highest value of each column. A failed check returns from this
    // helper only: the test is marked as failed, but its caller runs on.
    const std::vector<QPointF>& data = c.points();
    const QList<QPointF> shown = c.series()->points();
    const int columns = Columns(c);
    // Four points per column, with two more for a neighbour on either side of the range. A plot of
    // 480 columns may hold 1922 points.
    QVERIFY(shown.size() <= 4 * columns + 2);
    // A line series joins its points in list order, so a point out of order would make the curve
    // run backwards.
    QVERIFY(std::is_sorted(shown.begin(), shown.end(),
                           [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));

    const double scale = columns / (x1 - x0);
    // A column without samples keeps these infinities. It then matches only if the drawn curve has
    // no point there either.
    std::vector<double> lo(columns, INFINITY), hi(columns, -INFINITY);
    double visibleMin = INFINITY, visibleMax = -INFINITY;
    for (const QPointF& p : data) {
        if (p.x() < x0 || p.x() > x1)
            continue;
        // A sample exactly at x1 would fall one past the end. With 500 columns over 0 to 500, time
        // 500 gives index 500, which is pulled back to 499.
        const int col = std::min(columns - 1, int((p.x() - x0) * scale));
        lo[col] = std::min(lo[col], p.y());
        hi[col] = std::max(hi[col], p.y());
        visibleMin = std::min(visibleMin, p.y());
        visibleMax = std::max(visibleMax, p.y());
    }
    std::vector<double> shownLo(columns, INFINITY), shownHi(columns, -INFINITY);
    for (const QPointF& p : shown) {
        // The curve may carry points just outside the range so that its line reaches the edge.
        // They belong to no column.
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
    // Compares exactly, with no tolerance: the curve must hold the samples themselves, not
    // averages or interpolated values.
    const auto hasY = [&](double y) {
        return std::any_of(shown.begin(), shown.end(), [y](const QPointF& p) { return p.y() == y; });
    };
    // With no sample in the range visibleMin is still infinite and this fails, so callers must
    // pass a range that contains data.
    QVERIFY(hasY(visibleMin));
    QVERIFY(hasY(visibleMax));
}

}  // namespace

// Qt Test runs each private slot as a test, and one with a matching _data slot once per row. Each
// test gets its own chart from Shown(), so none depends on the order in which they run.
class TestTemperatureChart : public QObject {
    Q_OBJECT

    std::unique_ptr<TemperatureChart> chart;

    // Builds a new chart and brings it on screen at a fixed size. The reference is good until
    // cleanup() destroys the chart.
    TemperatureChart& Shown() {
        chart = std::make_unique<TemperatureChart>();
        chart->setObjectName(QStringLiteral("Chart1"));
        chart->resize(561, 361);
        chart->show();
        if (!QTest::qWaitForWindowExposed(chart.get()))
            qWarning("chart window not exposed");
        // Lets pending layout and paint events run, so that plotArea() and the pixel positions
        // taken from it are settled.
        QCoreApplication::processEvents();
        return *chart;
    }

private slots:
    // Runs after every test and every data row, also after a failed one.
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
        QVERIFY(!c.hasOverlay());
        // The drawn axes still have a range to draw.
        auto axes = ChartOf(c)->axes();
        QCOMPARE(axes.size(), 2);
        for (QAbstractAxis* axis : axes) {
            // The cast gives null for any other kind of axis, so the check below tests the pointer
            // before reading the range.
            auto* value = qobject_cast<QValueAxis*>(axis);
            QVERIFY(value && value->max() > value->min());
        }
        const QStringList texts = VisibleTexts(c);
        QVERIFY(texts.contains(QStringLiteral("t, cek")));
        QVERIFY(texts.contains(QStringLiteral("T,grad")));
    }

    // At start, after a resize too, the chart looks as it does after a run,
    // only empty: above the framed plot nothing but the title.
    void emptyChartKeepsItsTitleClear() {
        TemperatureChart& c = Shown();
        c.resize(400, 250);
        // Events run after each resize, so the small layout is really carried out before the size
        // goes back.
        QCoreApplication::processEvents();
        c.resize(561, 361);
        QCoreApplication::processEvents();
        const QImage empty = c.grab().toImage();
        const QRect emptyPlot = PlotInWidget(c);

        c.setSeries(NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        const QImage full = c.grab().toImage();
        const QRect fullPlot = PlotInWidget(c);
        QCOMPARE(emptyPlot.top(), fullPlot.top());

        // The two plots may end at different columns, so the comparison stops 3 pixels past the
        // nearer right edge.
        const int right = std::min(emptyPlot.right(), fullPlot.right()) + 3;
        int titlePixels = 0;
        // Leaves out the widget's outermost 2 pixels and the rows next to the plot, where the
        // frame's pen may reach.
        for (int y = 2; y < fullPlot.top() - 2; ++y)
            for (int x = 2; x <= right; ++x) {
                QVERIFY2(empty.pixelColor(x, y) == full.pixelColor(x, y),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                titlePixels += full.pixelColor(x, y) != QColor(Qt::white);
            }
        QVERIFY(titlePixels > 200);  // the title is there to compare
        // The plot's frame is where the plot is, to within its pen (Qt's
        // dotted grid lies over it here and there).
        const auto framed = [](const QImage& image, QPoint from, QPoint along, QPoint across, int length) {
            // Walks along one edge and looks at three pixels across it at each step. The break
            // counts a step once however thick the pen is, and more than half of the steps must be
            // dark.
            int dark = 0;
            for (int i = 0; i < length; ++i)
                for (int k = -1; k <= 1; ++k)
                    if (image.pixelColor(from + i * along + k * across).lightness() < 64) {
                        ++dark;
                        break;
                    }
            return dark > length / 2;
        };
        for (const auto& [image, plot] : {std::pair{&empty, emptyPlot}, std::pair{&full, fullPlot}}) {
            // The left edge is walked downwards and the top edge, below, to the right. The second
            // vector is the direction across the edge.
            QVERIFY(framed(*image, plot.topLeft(), {0, 1}, {1, 0}, plot.height()));
            QVERIFY(framed(*image, plot.topLeft(), {1, 0}, {0, 1}, plot.width()));
        }
    }

    void setSeriesTakesRangesFromData() {
        TemperatureChart& c = Shown();
        std::vector<QPointF> pts;
        for (int i = 1; i <= 50000; ++i) {
            const double t = i * 0.01;
            // One period is about 251 s, so the 500 s run has its first crest near 63 s and its
            // first trough near 188 s. Ranges taken from the end samples would be wrong.
            pts.emplace_back(t, 100 + 30 * std::sin(t / 40));  // min and max inside the run
        }
        double lo = INFINITY, hi = -INFINITY;
        for (const QPointF& p : pts) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
        c.setSeries(pts);
        QCoreApplication::processEvents();
        // The chart keeps all the samples; only the drawn series is reduced.
        QCOMPARE(c.points().size(), pts.size());
        // The time range starts at 0 although the first sample lies at 0.01.
        QCOMPARE(c.timeMin(), 0.0);
        QCOMPARE(c.timeMax(), 500.0);
        QCOMPARE(c.temperatureMin(), lo);
        QCOMPARE(c.temperatureMax(), hi);
        QVERIFY(c.series()->count() > 0);
        CheckReducedCurve(c, 0, 500);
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
        std::vector<QPointF> pts;
        for (int i = 1; i <= 50000; ++i)
            pts.emplace_back(i * 0.01, 120 * (1 - std::exp(-i * 0.01 / 60)));
        c.setSeries(pts);
        // No events may be processed between setSeries() and this grab, or a grid update left to
        // the event loop would go unnoticed.
        const QImage image = c.grab().toImage();
        QChart* chart = ChartOf(c);
        const QRectF plot = chart->plotArea();
        // The grabbed picture uses the widget's pixels and ViewportPos() the viewport's, so this
        // offset has to be added.
        const QPoint origin = ViewOf(c)->viewport()->mapTo(&c, QPoint(0, 0));
        for (double t : {100.0, 200.0, 300.0, 400.0}) {
            // Only the x of this position is used; temperature 0 is there just to complete the
            // point.
            const QPoint at = ViewportPos(c, {t, 0}) + origin;
            int grey = 0;
            // Three columns allow for rounding of the line's position. A quarter of the height is
            // enough, as the grid is dotted and the curve covers part of it.
            for (int x = at.x() - 1; x <= at.x() + 1; ++x)
                for (int y = int(plot.top()) + origin.y() + 2; y < int(plot.bottom()) + origin.y() - 2; ++y)
                    if (image.pixelColor(x, y) == QColor(128, 128, 128))
                        ++grey;
            QVERIFY2(grey > plot.height() / 4, qPrintable(QStringLiteral("t=%1: %2").arg(t).arg(grey)));
        }
    }

    void flatCurveLiesAcrossTheMiddle_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("value");
        QTest::newRow("many points") << 1000 << 119.5;
        QTest::newRow("one point") << 1 << -7.0;
        QTest::newRow("zeros (far face)") << 5000 << 0.0;
    }
    void flatCurveLiesAcrossTheMiddle() {
        QFETCH(int, count);
        QFETCH(double, value);
        TemperatureChart& c = Shown();
        std::vector<QPointF> pts;
        for (int i = 1; i <= count; ++i)
            pts.emplace_back(i * 0.01, value);
        c.setSeries(pts);
        QCoreApplication::processEvents();
        QCOMPARE(c.temperatureMin(), value);
        QCOMPARE(c.temperatureMax(), value);
        QCOMPARE(c.timeMax(), count * 0.01);
        QVERIFY(c.series()->count() > 0);
        QChart* chart = ChartOf(c);
        // Lowest and highest are equal here, so an axis with exactly that range would have no
        // height to scale by. The position must still be finite and lie within a pixel of the
        // middle.
        const QPointF at = chart->mapToPosition(c.series()->at(0), c.series());
        QVERIFY(std::isfinite(at.y()));
        QVERIFY2(std::abs(at.y() - chart->plotArea().center().y()) < 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(at.y()).arg(chart->plotArea().center().y())));
    }

    void millionPointsAreReducedPerPixelColumn() {
        TemperatureChart& c = Shown();
        // The run lasts 10000 s, with the spikes at 3333.33 s and 7777.77 s.
        c.setSeries(NoisyRun(1000000, 0.01, 333333, 777777));
        QCoreApplication::processEvents();
        QCOMPARE(c.points().size(), size_t(1000000));
        QCOMPARE(c.timeMax(), 10000.0);
        // Sample 333333 is at index 333332, because NoisyRun() counts from 1.
        QCOMPARE(c.temperatureMax(), c.points()[333332].y());
        QCOMPARE(c.temperatureMin(), c.points()[777776].y());
        QVERIFY(c.series()->count() > Columns(c));  // not thinned to one point per column
        CheckReducedCurve(c, 0, 10000);
    }

    void leftDragZoomsAndRecomputes() {
        TemperatureChart& c = Shown();
        c.setSeries(NoisyRun(1000000, 0.01, 333333, 777777));
        QCoreApplication::processEvents();
        QWidget* viewport = ViewOf(c)->viewport();
        // Higher temperatures lie higher on the screen, so going from 110 to 20 while time grows
        // is a drag to the lower right.
        const QPoint from = ViewportPos(c, {2000, 110});
        const QPoint to = ViewportPos(c, {4000, 20});
        Drag(viewport, Qt::LeftButton, from, to);
        QCoreApplication::processEvents();
        QVERIFY(c.isZoomed());
        // To within a pixel of the dragged rectangle.
        const double pixelTime = 10000.0 / ChartOf(c)->plotArea().width();
        QVERIFY2(std::abs(c.timeMin() - 2000) < 2 * pixelTime, qPrintable(QString::number(c.timeMin())));
        QVERIFY2(std::abs(c.timeMax() - 4000) < 2 * pixelTime, qPrintable(QString::number(c.timeMax())));
        // The spikes stretch the full range to nearly 1000 degrees, so one pixel is worth several
        // degrees and the limits around 20 and 110 have to be loose.
        QVERIFY(c.temperatureMin() > 0 && c.temperatureMin() < 40);
        QVERIFY(c.temperatureMax() > 90 && c.temperatureMax() < 130);
        // Recomputed for the new range: columns of 2000/width seconds, and
        // the spike at 3333.33 s still shows.
        CheckReducedCurve(c, c.timeMin(), c.timeMax());
        const QList<QPointF> shown = c.series()->points();
        // Samples are 0.01 s apart, so 0.011 allows one neighbour outside each end and no more.
        QVERIFY(shown.front().x() >= c.timeMin() - 0.011 && shown.back().x() <= c.timeMax() + 0.011);

        // Back toward the upper left: the full view.
        Drag(viewport, Qt::LeftButton, to, from);
        QVERIFY(!c.isZoomed());
        QCOMPARE(c.timeMin(), 0.0);
        QCOMPARE(c.timeMax(), 10000.0);
        CheckReducedCurve(c, 0, 10000);
    }

    void dragDirections_data() {
        // The drag in pixels, with y growing downwards: (120, 80) goes right and down.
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
        c.setSeries(NoisyRun(20000, 0.01, 5000, 15000));
        QCoreApplication::processEvents();
        c.zoomTo(50, 150, 20, 100);  // start zoomed, so a reset shows
        QVERIFY(c.isZoomed());
        // This is the middle of the zoomed range. The drag is laid evenly around it, 60 pixels to
        // each side and 40 up and down.
        const QPoint centre = ViewportPos(c, {100, 60});
        Drag(ViewOf(c)->viewport(), Qt::LeftButton, centre - delta / 2, centre + delta / 2);
        QCOMPARE(c.isZoomed(), zooms);
        if (zooms) {
            // Zooming again inside a zoomed view must narrow the range further, not start over
            // from the full one.
            QVERIFY(c.timeMin() > 50 && c.timeMax() < 150);
        } else {
            // The full run: 20000 samples of 0.01 s.
            QCOMPARE(c.timeMax(), 200.0);
        }
    }

    void rightClickAsksForMenuRightDragScrolls() {
        TemperatureChart& c = Shown();
        c.setSeries(NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        QSignalSpy menu(&c, &TemperatureChart::contextMenuRequested);
        QWidget* viewport = ViewOf(c)->viewport();
        const QPoint at = ViewportPos(c, {250, 60});

        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QCOMPARE(menu.count(), 1);
        // The signal carries a position on the screen, not one in the viewport, so a menu can be
        // opened there directly.
        QCOMPARE(menu.at(0).at(0).toPoint(), viewport->mapToGlobal(at));
        QVERIFY(!c.isZoomed());

        // Size and limits are read before the drag, because the shift is measured on the scale
        // that holds when it starts.
        const double width = ChartOf(c)->plotArea().width();
        const double height = ChartOf(c)->plotArea().height();
        const double lo = c.temperatureMin(), hi = c.temperatureMax();
        Drag(viewport, Qt::RightButton, at, at + QPoint(100, 40));
        QCOMPARE(menu.count(), 1);  // a drag is no click
        // Scrolling counts as zoomed even though the range keeps its width.
        QVERIFY(c.isZoomed());
        // The curve follows the mouse: right and down by the dragged pixels.
        const double shiftTime = 100 * 500.0 / width;
        // Dragging down moves the curve down, which means both temperature limits go up.
        const double shiftTemperature = 40 * (hi - lo) / height;
        QVERIFY(std::abs(c.timeMin() + shiftTime) < 1e-9);
        QVERIFY(std::abs(c.timeMax() - (500 - shiftTime)) < 1e-9);
        QVERIFY(std::abs(c.temperatureMin() - (lo + shiftTemperature)) < 1e-9);
        QVERIFY(std::abs(c.temperatureMax() - (hi + shiftTemperature)) < 1e-9);
        // The columns before time 0 have no samples, and the curve must be empty there too.
        CheckReducedCurve(c, c.timeMin(), c.timeMax());
    }

    void overlayIsApartAndGoesWithTheNextRun() {
        TemperatureChart& c = Shown();
        c.setSeries(NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        const int shown = c.series()->count();
        std::vector<QPointF> model;
        for (int i = 0; i <= 500; ++i)
            model.emplace_back(i, 110 * (1 - std::exp(-i / 125.0)));
        c.setOverlay(model);
        QVERIFY(c.hasOverlay());
        QCOMPARE(c.points().size(), size_t(50000));
        QCOMPARE(c.series()->count(), shown);
        QCOMPARE(c.timeMax(), 500.0);
        const QList<QAbstractSeries*> all = ChartOf(c)->series();
        QCOMPARE(all.size(), 2);
        // Takes whichever of the two series is not the measured curve, so their order in the chart
        // does not matter.
        auto* overlay = qobject_cast<QLineSeries*>(all.at(all.at(0) == c.series() ? 1 : 0));
        QVERIFY(overlay && overlay->isVisible());
        QCOMPARE(overlay->count(), 501);
        QCOMPARE(overlay->pen().style(), Qt::DashLine);
        QVERIFY(overlay->pen().color() != c.series()->pen().color());

        c.clearOverlay();
        QVERIFY(!c.hasOverlay());
        // The pointer is used again after clearOverlay() and setSeries(), so the chart must hide
        // or empty this series and not delete it.
        QVERIFY(!overlay->isVisible() || overlay->count() == 0);

        c.setOverlay(model);
        // A new run drops the overlay, and so does clearSeries() below, as the model belonged to
        // the earlier curve.
        c.setSeries(NoisyRun(1000, 0.01, 10, 20));
        QVERIFY(!c.hasOverlay());
        QCOMPARE(overlay->count(), 0);
        c.setOverlay(model);
        c.clearSeries();
        QVERIFY(!c.hasOverlay());
    }

    void renderIsTwiceTheSizeAndShowsTheCurve() {
        TemperatureChart& c = Shown();
        c.setSeries(NoisyRun(50000, 0.01, 100, 200));
        QCoreApplication::processEvents();
        const int before = c.series()->count();
        const QImage image = c.render(2);
        // The chart is 561 by 361, so the picture is 1122 by 722.
        QCOMPARE(image.size(), c.size() * 2);
        // The curve is drawn in its colour, and the white chart covers the
        // panel inside the frame.
        int curve = 0;
        // Only pixels of exactly this colour are counted; those blended at the edges of the line
        // are not.
        const QColor seriesColor(0, 0, 121);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == seriesColor)
                    ++curve;
        QVERIFY2(curve > 2000, qPrintable(QString::number(curve)));
        // This is pixel (56, 361), near the left side at half height.
        QCOMPARE(image.pixelColor(image.width() / 20, image.height() / 2), QColor(Qt::white));
        QCOMPARE(c.series()->count(), before);  // back to the screen's reduction
    }

    void labelText_data() {
        // The number, the decimal sign, the grouping sign and the expected label. The signs are
        // passed in, so the result does not depend on the machine's locale.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "." << "," << "0";
        QTest::newRow("integer") << 500.0 << "." << "," << "500";
        QTest::newRow("grouped") << 1234567.0 << "." << "," << "1,234,567";
        QTest::newRow("trailing zeros") << 1234.5 << "." << "," << "1,234.5";
        QTest::newRow("three decimals") << 0.125 << "," << " " << "0,125";
        // Three decimals give 119,640, and the trailing zero is then dropped.
        QTest::newRow("rounded") << 119.639900960597 << "," << " " << "119,64";
        // Rounding has to come before grouping: 999.9996 becomes 1000 and only then needs a
        // separator.
        QTest::newRow("rounds up into a group") << 999.9996 << "." << "," << "1,000";
        // The grouping sign is a no-break space, and the minus sign does not count as a digit when
        // groups are formed.
        QTest::newRow("negative") << -1234.25 << "," << QString(QChar(0xA0)) << "-1\u00A0234,25";
        // Rounds to zero at three decimals, and the minus sign must go with it.
        QTest::newRow("tiny negative is zero") << -0.0001 << "." << "," << "0";
        // In binary 0.1 * 3 comes out slightly above 0.3; the rounding hides the difference.
        QTest::newRow("binary noise") << 0.1 * 3 << "." << "," << "0.3";
    }
    void labelText() {
        QFETCH(double, value);
        QFETCH(QString, point);
        QFETCH(QString, group);
        QFETCH(QString, text);
        QCOMPARE(TemperatureChart::LabelText(value, point, group), text);
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestTemperatureChart)
#include "test_temperature_chart.moc"

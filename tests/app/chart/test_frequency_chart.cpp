// The frequency chart on its own: the axes' range from the curves that ask
// for it, the floor, a log axis that drops ω <= 0, the zoom and its reset
// through the chart's gestures, the plane's own range.
#include <QChart>
#include <QTest>
#include <QValueAxis>
#include <cmath>

#include "chart/chart_gesture_view.h"
#include "chart/frequency_chart.h"

using namespace thermoreg;

class TestFrequencyChart : public QObject {
    Q_OBJECT

    static ChartGestureView* View(FrequencyChart& c) { return c.findChild<ChartGestureView*>(); }

private slots:
    void rangeFromTheCurvesThatAsk() {
        FrequencyChart c(FrequencyChart::Axes::LogFrequency, QStringLiteral("ω, рад/с"), QStringLiteral("|L|, дБ"));
        c.resize(600, 400);
        c.show();
        std::vector<FrequencyCurve> curves(3);
        curves[0].points = {{0, 50}, {1e-3, 10}, {1, -30}, {100, -90}};   // ω = 0 has no place on a log axis
        curves[1].points = {{1e-3, 500}, {100, -5000}};                   // far off: cut at the edge
        curves[1].fitsAxes = false;
        curves[2].points = {{1e-2, -400}, {10, -400}};                    // below the floor
        c.setFloor(-120);
        c.setCurves(curves);
        QTest::qWait(10);
        const QRectF r = c.range();
        QCOMPARE(r.left(), 1e-3);
        QCOMPARE(r.right(), 100.0);
        // The floor holds, give or take the axis's round numbers.
        QVERIFY2(r.top() <= -90 && r.top() >= -200, qPrintable(QString::number(r.top())));
        QVERIFY2(r.bottom() >= 10 && r.bottom() < 60, qPrintable(QString::number(r.bottom())));
        QCOMPARE(c.curves().size(), std::size_t(3));

        // A drag toward the lower right zooms in, any other resets.
        ChartGestureView* view = View(c);
        QVERIFY(view);
        QChart* chart = view->chart();
        const QRectF plot = chart->plotArea();
        const QRectF part(plot.center() - QPointF(plot.width() / 8, plot.height() / 8),
                          plot.center() + QPointF(plot.width() / 8, plot.height() / 8));
        emit view->zoomRequested(QRectF(chart->mapToScene(part.topLeft()), chart->mapToScene(part.bottomRight())));
        const QRectF zoomed = c.range();
        QVERIFY(zoomed.left() > r.left() && zoomed.right() < r.right());
        QVERIFY(zoomed.height() < r.height() / 2);
        emit view->resetRequested();
        QCOMPARE(c.range().left(), r.left());
        QCOMPARE(c.range().right(), r.right());

        const QImage image = c.render(2);
        QCOMPARE(image.size(), c.size() * 2);
    }

    // The plane shows its own range, whatever the curves, with one unit as
    // long across as up (a circle is round), on a wide and on a tall chart
    // and after a zoom; the range is only ever widened about its centre.
    void planeKeepsItsRangeAtOneScale() {
        FrequencyChart c(FrequencyChart::Axes::Plane, QStringLiteral("Re L"), QStringLiteral("Im L"));
        c.resize(700, 350);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        const QRectF asked(QPointF(-3, -2.5), QPointF(1, 1.5));
        c.setPlaneRange(asked);
        FrequencyCurve far;
        far.points = {{-1000, -5000}, {0.1, 0.0}};
        c.setCurves({far}, {{Qt::black, QPointF(-1, 0)}});
        QChart* chart = View(c)->chart();
        const auto oneScale = [&](const QRectF& inside) {
            const QRectF r = c.range();
            const QPointF o = chart->mapToPosition(QPointF(0, 0));
            const double across = chart->mapToPosition(QPointF(1, 0)).x() - o.x();
            const double up = o.y() - chart->mapToPosition(QPointF(0, 1)).y();
            QVERIFY2(std::abs(across / up - 1) <= 0.02, qPrintable(QStringLiteral("%1 px across, %2 up").arg(across).arg(up)));
            QVERIFY(r.left() <= inside.left() + 1e-9 && r.right() >= inside.right() - 1e-9);
            QVERIFY(r.top() <= inside.top() + 1e-9 && r.bottom() >= inside.bottom() - 1e-9);
            QVERIFY(std::abs(r.center().x() - inside.center().x()) < 1e-9);
            QVERIFY(std::abs(r.center().y() - inside.center().y()) < 1e-9);
            // Widened along one axis only.
            QVERIFY(std::abs(r.width() - inside.width()) < 1e-9 || std::abs(r.height() - inside.height()) < 1e-9);
        };
        QTest::qWait(20);
        oneScale(asked);
        QVERIFY(c.range().width() > asked.width() + 1);  // a wide chart widens Re
        c.resize(350, 700);
        QTRY_VERIFY(c.range().height() > asked.height() + 1);
        oneScale(asked);
        const QRectF plot = chart->plotArea();
        const QRectF part(plot.center() - QPointF(plot.width() / 6, plot.height() / 10),
                          plot.center() + QPointF(plot.width() / 6, plot.height() / 10));
        const QRectF zoomedAsked(chart->mapToValue(part.bottomLeft()), chart->mapToValue(part.topRight()));
        emit View(c)->zoomRequested(QRectF(chart->mapToScene(part.topLeft()), chart->mapToScene(part.bottomRight())));
        QVERIFY(c.range().width() < asked.width());
        oneScale(zoomedAsked.normalized());
        emit View(c)->resetRequested();
        oneScale(asked);
    }
};

QTEST_MAIN(TestFrequencyChart)
#include "test_frequency_chart.moc"

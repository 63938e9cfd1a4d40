// The frequency chart on its own: the axes' range from the curves that ask
// for it, the floor, a log axis that drops ω <= 0, the zoom and its reset
// through the chart's gestures, the plane's own range.
#include <QChart>
#include <QTest>
#include <QValueAxis>

#include "chart/chart_gesture_view.h"
#include "chart/frequency_chart.h"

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

    void planeKeepsItsRange() {
        FrequencyChart c(FrequencyChart::Axes::Plane, QStringLiteral("Re L"), QStringLiteral("Im L"));
        c.setPlaneRange(QRectF(QPointF(-3, -2.5), QPointF(1, 1.5)));
        FrequencyCurve far;
        far.points = {{-1000, -5000}, {0.1, 0.0}};
        c.setCurves({far}, {{Qt::black, QPointF(-1, 0)}});
        QCOMPARE(c.range(), QRectF(QPointF(-3, -2.5), QPointF(1, 1.5)));
    }
};

QTEST_MAIN(TestFrequencyChart)
#include "test_frequency_chart.moc"

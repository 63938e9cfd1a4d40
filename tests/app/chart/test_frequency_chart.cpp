// The frequency chart on its own: the axes' range from the curves that ask
// for it, the floor, a log axis that drops ω <= 0, the zoom and its reset
// through the chart's gestures, the plane's own range; round ticks in the
// locale's form at every zoom, and mark labels clear of each other. Runs in
// ru_RU.UTF-8 (decimal comma), set before the application starts.
#include <QApplication>
#include <QChart>
#include <QLocale>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <limits>

#include "chart/chart_gesture_view.h"
#include "chart/frequency_chart.h"

using namespace thermoreg;

class TestFrequencyChart : public QObject {
    Q_OBJECT

    static ChartGestureView* View(FrequencyChart& c) { return c.findChild<ChartGestureView*>(); }

    // The number a tick label writes, in the locale's form; NaN if none.
    static double Read(const QString& label) {
        bool ok = false;
        const double v = QLocale::system().toDouble(label, &ok);
        return ok ? v : std::nan("");
    }
    // At most three significant digits: 0,0001, 20, 2,5, 1 000, 10,2.
    static bool Round(double v) {
        if (v == 0) return true;
        const double scaled = std::abs(v) / std::pow(10.0, std::floor(std::log10(std::abs(v))) - 2);
        return std::abs(scaled - std::round(scaled)) < 1e-6;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QLocale::system().decimalPoint() == QStringLiteral(","),
                 "the test locale ru_RU.UTF-8 is missing (LOCPATH)");
    }

    // At every zoom, on the log axis and the linear one: at least five
    // labels, round numbers, with the decimal comma, rising.
    void roundTicksAtEveryZoom_data() {
        QTest::addColumn<double>("w0");
        QTest::addColumn<double>("w1");
        QTest::addColumn<double>("y0");
        QTest::addColumn<double>("y1");
        QTest::newRow("whole band") << 1e-4 << 314.159 << -250.0 << 80.0;
        QTest::newRow("two decades") << 0.05 << 3.0 << -40.0 << 10.0;
        QTest::newRow("within a decade") << 2.0 << 6.14334 << -7.3 << 1.2;
        QTest::newRow("a sliver") << 94.8805 << 96.1 << -0.37 << -0.21;
        QTest::newRow("low") << 1.3e-4 << 4.1e-4 << 12.0 << 13.0;
    }
    void roundTicksAtEveryZoom() {
        QFETCH(double, w0);
        QFETCH(double, w1);
        QFETCH(double, y0);
        QFETCH(double, y1);
        FrequencyChart c(FrequencyChart::Axes::LogFrequency, QStringLiteral("ω, рад/с"), QStringLiteral("|L|, дБ"));
        c.resize(560, 220);  // a Bode chart at 1280x720
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        FrequencyCurve curve;
        curve.points = {{1e-4, 80}, {1, 0}, {314.159, -250}};
        c.setCurves({curve});
        // A zoom to [w0, w1] x [y0, y1], as a drag over it would ask.
        QChart* chart = View(c)->chart();
        const QPointF a = chart->mapToPosition(QPointF(std::log10(w0), y1));
        const QPointF b = chart->mapToPosition(QPointF(std::log10(w1), y0));
        emit View(c)->zoomRequested(QRectF(chart->mapToScene(a), chart->mapToScene(b)));
        QVERIFY(c.isZoomed());
        QVERIFY(std::abs(c.range().left() / w0 - 1) < 1e-6);
        for (const QStringList& labels : {c.xTickLabels(), c.yTickLabels()}) {
            QVERIFY2(labels.size() >= 5, qPrintable(labels.join(" | ")));
            double last = -std::numeric_limits<double>::infinity();
            for (const QString& l : labels) {
                QVERIFY2(!l.contains(u'.'), qPrintable(l));
                const double v = Read(l);
                QVERIFY2(std::isfinite(v) && Round(v) && v > last, qPrintable(labels.join(" | ")));
                last = v;
            }
        }
        for (const QString& l : c.xTickLabels()) {
            const double v = Read(l);
            QVERIFY2(v >= w0 * (1 - 1e-9) && v <= w1 * (1 + 1e-9), qPrintable(l));
        }
        // Panned, still round.
        emit View(c)->panRequested(QPointF(37, 11));
        QVERIFY(c.xTickLabels().size() >= 5);
        for (const QString& l : c.xTickLabels() + c.yTickLabels()) QVERIFY2(Round(Read(l)), qPrintable(l));
    }

    // Labels of marks that crowd one spot (crossovers of several loops)
    // are each written, none over another, inside the plot.
    void markLabelsKeepClear() {
        FrequencyChart c(FrequencyChart::Axes::LogFrequency, QStringLiteral("ω, рад/с"), QStringLiteral("φ, °"));
        c.resize(500, 260);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        FrequencyCurve curve;
        curve.points = {{1e-3, 0}, {1, -180}, {100, -400}};
        std::vector<FrequencyMark> marks;
        for (int i = 0; i < 6; ++i)
            marks.push_back({Qt::red, QPointF(0.2 + 0.01 * i, -120 - i), 8, QStringLiteral("PM %1°").arg(60 - i)});
        marks.push_back({Qt::blue, QPointF(90, -395), 8, QStringLiteral("PM 5°")});  // at the corner
        c.setCurves({curve}, marks);
        QCoreApplication::processEvents();
        const auto labels = c.markLabels();
        QCOMPARE(labels.size(), marks.size());
        QChart* chart = View(c)->chart();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            QVERIFY2(chart->plotArea().adjusted(-60, -1, 1, 1).contains(labels[i].rect), qPrintable(labels[i].text));
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!labels[i].rect.intersects(labels[j].rect), qPrintable(labels[i].text + " / " + labels[j].text));
        }
    }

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

// The locale is the user's from the start, as in the program.
int main(int argc, char** argv) {
    qputenv("LC_ALL", "ru_RU.UTF-8");
    QApplication app(argc, argv);
    TestFrequencyChart test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_frequency_chart.moc"

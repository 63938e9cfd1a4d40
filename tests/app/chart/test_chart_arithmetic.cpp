// The chart's arithmetic by tables, without a widget: the axis labels, the
// tick steps and values, the drawable ranges and the per-column reduction.
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "chart/chart_arithmetic.h"

using namespace thermoreg;

using thermoreg::chart::Range;
namespace chart = thermoreg::chart;

// QTest::addColumn<Range> and QFETCH pass the value through QVariant, which needs Range to be a
// registered metatype. The tests pair up by name: QTest runs foo_data() first to fill a table,
// then calls foo() once for each row, and QFETCH reads that row's cells by column name.
Q_DECLARE_METATYPE(Range)

class TestChartArithmetic : public QObject {
    Q_OBJECT

private slots:
    void labelText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "." << "," << "0";
        QTest::newRow("integer") << 500.0 << "." << "," << "500";
        QTest::newRow("grouped") << 1234567.0 << "." << "," << "1,234,567";
        QTest::newRow("trailing zeros") << 1234.5 << "." << "," << "1,234.5";
        QTest::newRow("three decimals") << 0.125 << "," << " " << "0,125";
        // Three decimals give 119.640, and the trailing zero is then dropped.
        QTest::newRow("rounded") << 119.639900960597 << "," << " " << "119,64";
        // Rounding has to come before grouping: 999.9996 has three integer digits, but its rounded
        // form 1000 has four and needs a separator.
        QTest::newRow("rounds up into a group") << 999.9996 << "." << "," << "1,000";
        QTest::newRow("negative") << -1234.25 << "," << QString(QChar(0xA0)) << "-1\u00A0234,25";
        // The value rounds to zero at three decimals, so the sign must go too, or the axis would
        // read "-0".
        QTest::newRow("tiny negative is zero") << -0.0001 << "." << "," << "0";
        // 0.1 * 3 is 0.30000000000000004 in binary; the label must not show the tail.
        QTest::newRow("binary noise") << 0.1 * 3 << "." << "," << "0.3";
        QTest::newRow("no group below a thousand") << -999.0 << "." << "," << "-999";
    }
    void labelText() {
        QFETCH(double, value);
        QFETCH(QString, point);
        QFETCH(QString, group);
        QFETCH(QString, text);
        QCOMPARE(chart::LabelText(value, point, group), text);
    }

    // Labels of `extent` pixels each into `pixels`, with a tenth between.
    void tickStep_data() {
        // Each label takes 1.1 * extent, and the finest round step whose labels all fit wins. In
        // the first row a label takes 33 px: step 20 has 26 labels and needs 858 px, too many for
        // 441, while step 50 has 11 labels and needs 363.
        QTest::addColumn<Range>("range");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("step");
        QTest::newRow("default run's time") << Range{0, 500} << 441.0 << 30.0 << 50.0;
        QTest::newRow("just room for 20") << Range{0, 500} << 859.0 << 30.0 << 20.0;  // 26 labels of 33 px
        QTest::newRow("just short of it") << Range{0, 500} << 857.0 << 30.0 << 50.0;
        // Step 10 puts 51 labels into 1683 px; step 5 would need 101 labels and 3333 px.
        QTest::newRow("a wide plot") << Range{0, 500} << 2000.0 << 30.0 << 10.0;
        QTest::newRow("temperature") << Range{0, 119.64} << 267.0 << 14.0 << 10.0;
        QTest::newRow("empty chart") << Range{-1, 1} << 267.0 << 14.0 << 0.2;
        QTest::newRow("10000 s") << Range{0, 10000} << 441.0 << 36.0 << 1000.0;
        QTest::newRow("a million") << Range{0, 1e6} << 441.0 << 30.0 << 100000.0;
        // Five labels at 0.0005 would fit into 165 px, but labels carry three decimals, so two
        // neighbouring ticks could read the same. The step therefore stops at 0.001.
        QTest::newRow("finest the labels tell apart") << Range{0, 0.002} << 441.0 << 30.0 << 0.001;
        // The step may exceed the range itself; only the tick at 0 is then left.
        QTest::newRow("below the finest") << Range{0, 0.0001} << 441.0 << 30.0 << 0.001;
        QTest::newRow("negative range") << Range{-250, -50} << 441.0 << 30.0 << 20.0;
        // A step of 0 means no ticks, and TickValues answers it with an empty list.
        QTest::newRow("empty range") << Range{5, 5} << 441.0 << 30.0 << 0.0;
        QTest::newRow("no room") << Range{0, 500} << 0.0 << 30.0 << 0.0;
    }
    void tickStep() {
        QFETCH(Range, range);
        QFETCH(double, pixels);
        QFETCH(double, extent);
        QFETCH(double, step);
        QCOMPARE(chart::TickStep(range, pixels, [extent](double) { return extent; }), step);
    }

    // The label's size may depend on the step (wider numbers for finer ones).
    void tickStepAsksTheLabelsSize() {
        std::vector<double> asked;
        // Step 10 needs 11 * 22 = 242 px of the 300. Step 5 has 21 labels of 44 px, 924 in all,
        // and is turned down.
        const double step = chart::TickStep(Range{0, 100}, 300, [&](double s) {
            asked.push_back(s);
            return s < 10 ? 40.0 : 20.0;
        });
        QCOMPARE(step, 10.0);  // 11 labels of 20 px
        // Candidates are tried from fine to coarse, so the first that fits is the finest one. The
        // next check makes sure that 5 was really asked about before 10 was taken.
        QVERIFY(std::is_sorted(asked.begin(), asked.end()));
        QVERIFY(std::find(asked.begin(), asked.end(), 5.0) != asked.end());
    }

    void tickValues_data() {
        QTest::addColumn<Range>("range");
        QTest::addColumn<double>("step");
        QTest::addColumn<std::vector<double>>("values");
        QTest::newRow("from zero") << Range{0, 500} << 100.0 << std::vector<double>{0, 100, 200, 300, 400, 500};
        // The expected values are written as products because 3 * 0.1 is slightly more than the
        // literal 0.3. That tick lies a rounding error beyond the range's end and must still count
        // as inside.
        QTest::newRow("zero is zero") << Range{-0.3, 0.3} << 0.1
                                      << std::vector<double>{-3 * 0.1, -2 * 0.1, -0.1, 0, 0.1, 2 * 0.1, 3 * 0.1};
        QTest::newRow("inside only") << Range{0.05, 0.35} << 0.1 << std::vector<double>{0.1, 2 * 0.1, 3 * 0.1};
        QTest::newRow("no tick inside") << Range{0.01, 0.09} << 0.1 << std::vector<double>{};
        QTest::newRow("no step") << Range{0, 500} << 0.0 << std::vector<double>{};
    }
    void tickValues() {
        QFETCH(Range, range);
        QFETCH(double, step);
        QFETCH(std::vector<double>, values);
        const std::vector<double> got = chart::TickValues(range, step);
        QCOMPARE(got, values);
        // -0.0 == 0.0, so the comparison above cannot tell them apart; only the sign bit can.
        for (const double v : got) QVERIFY(!std::signbit(v) || v != 0);  // never "-0"
    }

    // The range holds a billion and one multiples of the step; the cap keeps a mismatched step
    // from filling the memory.
    void tickValuesAreBounded() { QCOMPARE(chart::TickValues(Range{0, 1e9}, 1).size(), std::size_t(1000)); }

    void drawableAndExtent_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<Range>("extent");
        QTest::addColumn<Range>("drawable");
        QTest::newRow("none") << std::vector<double>{} << Range{0, 0} << Range{-1, 1};
        // A flat curve gets one percent of its value on either side, here 1.195, so that the axis
        // has a height to draw.
        QTest::newRow("flat") << std::vector<double>{119.5, 119.5} << Range{119.5, 119.5}
                              << Range{119.5 - 1.195, 119.5 + 1.195};
        // One percent of 7 would be only 0.07; the margin does not go below 1.
        QTest::newRow("flat near zero") << std::vector<double>{-7} << Range{-7, -7} << Range{-8, -6};
        QTest::newRow("a rise") << std::vector<double>{0, 3, -2, 119} << Range{-2, 119} << Range{-2, 119};
    }
    void drawableAndExtent() {
        QFETCH(std::vector<double>, values);
        QFETCH(Range, extent);
        QFETCH(Range, drawable);
        QCOMPARE(chart::Extent(values), extent);
        QCOMPARE(chart::Drawable(chart::Extent(values)), drawable);
    }

    // Against a plain per-column scan: every column of [x0, x1] shows its
    // samples' extremes, its first and last, in time order; the nearest
    // sample outside each edge is kept; few samples pass as they are.
    void reduceToColumns_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("expected");  // -1: reduced, checked by the scan
        QTest::newRow("all of a million") << 1000000 << 0.0 << 10000.0 << 441 << -1;
        QTest::newRow("a zoomed stretch") << 1000000 << 2000.5 << 4000.25 << 441 << -1;
        QTest::newRow("one column") << 50000 << 0.0 << 500.0 << 1 << -1;
        // Samples lie 0.01 apart, so [100, 101] holds 101 of them, and one neighbour on each side
        // makes 103.
        QTest::newRow("few: as they are, with both neighbours") << 50000 << 100.0 << 101.0 << 441 << 103;
        // The range falls between the samples at 5.00 and 5.01; both are kept so that the line
        // still crosses the view.
        QTest::newRow("none inside: the neighbours") << 1000 << 5.001 << 5.009 << 441 << 2;
        QTest::newRow("left of every sample") << 1000 << -5.0 << 0.0 << 441 << 1;
        QTest::newRow("right of every sample") << 1000 << 20.0 << 30.0 << 441 << 1;
        // A range of no width yields nothing, not even neighbours.
        QTest::newRow("empty range") << 1000 << 5.0 << 5.0 << 441 << 0;
        QTest::newRow("no samples") << 0 << 0.0 << 10.0 << 441 << 0;
    }
    void reduceToColumns() {
        QFETCH(int, count);
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(int, columns);
        QFETCH(int, expected);
        // The fixed seed gives the same samples on every run, so a failure can be repeated.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-1, 1);
        std::vector<double> t(count), y(count);
        for (int i = 0; i < count; ++i) {
            t[i] = (i + 1) * 0.01;
            // A noisy rise toward 100 with one spike of 500 on a single sample, which thinning by
            // a fixed stride would probably lose.
            y[i] = 100 * (1 - std::exp(-t[i] / 100)) + noise(random) + (i == count / 3 ? 500 : 0);
        }
        QList<QPointF> out;
        out.append(QPointF(-1, -1));  // cleared first
        chart::ReduceToColumns(t, y, x0, x1, columns, out);
        // The block extremes change the speed, never the result, also while
        // they cover only the first part of a growing column.
        chart::BlockExtremes blocks, partial;
        blocks.Extend(y);
        partial.Extend(std::span<const double>(y).first(std::size_t(count) / 3));
        // The partial blocks end just before the spike at index count / 3, so the spike must be
        // found in the samples that no block covers.
        for (const chart::BlockExtremes* b : {&blocks, &partial}) {
            QList<QPointF> fast;
            chart::ReduceToColumns(t, y, x0, x1, columns, fast, b);
            QCOMPARE(fast, out);
        }
        if (expected >= 0) {
            QCOMPARE(int(out.size()), expected);
            for (const QPointF& p : out) {  // real samples, unchanged
                const auto at = std::lower_bound(t.begin(), t.end(), p.x());
                QVERIFY(at != t.end() && *at == p.x() && y[at - t.begin()] == p.y());
            }
            return;
        }
        // A column gives at most four points, its first, lowest, highest and last, and the two
        // neighbours outside the range come on top.
        QVERIFY(out.size() <= 4 * columns + 2);
        QVERIFY(std::is_sorted(out.begin(), out.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
        const double scale = columns / (x1 - x0);
        struct Column {
            // The starting values mark a column without samples: infinities that match on both
            // sides, and NaN, which equals nothing and so needs the isnan checks below.
            double lo = INFINITY, hi = -INFINITY, first = NAN, last = NAN;
        };
        // Takes accessors instead of containers, so that the same scan reads the two source
        // columns and the reduced points.
        const auto scan = [&](const auto& xs, const auto& ys, std::size_t n) {
            std::vector<Column> cols(columns);
            for (std::size_t i = 0; i < n; ++i) {
                if (xs(i) < x0 || xs(i) > x1) continue;
                // A sample exactly at x1 would land in column `columns`, one past the end: t =
                // 10000 in [0, 10000] gives 441. It belongs to the last column, 440.
                Column& c = cols[std::min(columns - 1, int((xs(i) - x0) * scale))];
                c.lo = std::min(c.lo, ys(i));
                c.hi = std::max(c.hi, ys(i));
                if (std::isnan(c.first)) c.first = ys(i);
                c.last = ys(i);
            }
            return cols;
        };
        const auto whole = scan([&](std::size_t i) { return t[i]; }, [&](std::size_t i) { return y[i]; }, t.size());
        const auto shown = scan([&](std::size_t i) { return out[qsizetype(i)].x(); },
                                [&](std::size_t i) { return out[qsizetype(i)].y(); }, std::size_t(out.size()));
        for (int c = 0; c < columns; ++c) {
            QCOMPARE(shown[c].lo, whole[c].lo);
            QCOMPARE(shown[c].hi, whole[c].hi);
            QVERIFY((std::isnan(shown[c].first) && std::isnan(whole[c].first)) || shown[c].first == whole[c].first);
            QVERIFY((std::isnan(shown[c].last) && std::isnan(whole[c].last)) || shown[c].last == whole[c].last);
        }
        // The line runs to the edges.
        const auto inside = std::lower_bound(t.begin(), t.end(), x0) - t.begin();
        // `inside` is the index of the first sample at or after x0, so the one before it is the
        // left neighbour. At 0 there is none.
        if (inside > 0) QCOMPARE(out.front().x(), t[inside - 1]);
        // upper_bound, since a sample exactly at x1 is still inside; the neighbour is the first
        // one strictly later.
        const auto after = std::upper_bound(t.begin(), t.end(), x1) - t.begin();
        if (after < count) QCOMPARE(out.back().x(), t[after]);
    }

    // Equal values: the first of them stands for the column's extremes, with
    // the blocks as without.
    void reduceKeepsTheFirstOfEqualExtremes() {
        std::vector<double> t(100000), y(100000);
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i] = double(i);
            y[i] = double((i / 1000) % 3);  // plateaus of 0, 1, 2
        }
        chart::BlockExtremes blocks;
        blocks.Extend(y);
        // Only full blocks count, hence the integer division; samples left over at the end belong
        // to no block yet.
        QCOMPARE(blocks.Blocks(), t.size() / chart::BlockExtremes::kBlock);
        QList<QPointF> slow, fast;
        chart::ReduceToColumns(t, y, 0, 99999, 50, slow);
        chart::ReduceToColumns(t, y, 0, 99999, 50, fast, &blocks);
        QCOMPARE(fast, slow);
        // Column 0 is [0, 2000): 0 first at 0, 1 first at 1000.
        QCOMPARE(slow.mid(0, 3), (QList<QPointF>{{0, 0}, {1000, 1}, {1999, 1}}));
        blocks.Extend(y);  // nothing new
        // Extend is given the whole column each time, not just the added part, so the same column
        // again must not add blocks.
        QCOMPARE(blocks.Blocks(), t.size() / chart::BlockExtremes::kBlock);
    }

    // Columns of unequal length: the shorter decides.
    void reduceTakesTheShorterColumn() {
        const std::vector<double> t = {1, 2, 3, 4}, y = {10, 20};
        QList<QPointF> out;
        // Reading up to t's length would run past the end of y at the third sample.
        chart::ReduceToColumns(t, y, 0, 5, 100, out);
        QCOMPARE(out, (QList<QPointF>{{1, 10}, {2, 20}}));
    }
};

// No application object is created, as the arithmetic needs neither widgets nor an event loop. The
// .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestChartArithmetic)
#include "test_chart_arithmetic.moc"

// Where a window goes on a screen: kept where it fits, moved the least way
// in, shrunk only where it is larger; beside another window, not over it.
#include <QTest>

#include "common/window_placement.h"

using namespace thermoreg;

using thermoreg::Beside;
using thermoreg::FitInto;

// Checks the two placement functions against tables of rectangles in screen pixels. Qt Test runs
// each check once per row of the slot with the same name plus _data, and QFETCH reads columns by
// name, so column names and types must match on both sides.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void fitInto_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        const QRect form(241, 125, 996, 582);
        QTest::newRow("fits: stays") << form << QRect(0, 0, 1920, 1040) << form;
        QTest::newRow("exactly fits") << form << QRect(241, 125, 996, 582) << form;
        // Only x moves: 1024 - 996 = 28, while the bottom edge at 125 + 582 = 707 already fits in
        // 768.
        QTest::newRow("1024x768: left") << form << QRect(0, 0, 1024, 768) << QRect(28, 125, 996, 582);
        QTest::newRow("panel on top") << QRect(10, 5, 300, 200) << QRect(0, 30, 1024, 738) << QRect(10, 30, 300, 200);
        // Each axis is handled alone: the width is cut to 800, the height stays and y becomes 600
        // - 582 = 18.
        QTest::newRow("800x600: shrunk") << form << QRect(0, 0, 800, 600) << QRect(0, 18, 800, 582);
        QTest::newRow("second screen") << QRect(-100, 50, 400, 300) << QRect(1920, 0, 1280, 1024)
                                       << QRect(1920, 50, 400, 300);
    }
    void fitInto() {
        QFETCH(QRect, wanted);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(FitInto(wanted, available), placed);
        // Also catches a table row whose expected rectangle leaves the screen.
        QVERIFY(available.contains(placed));
    }

    void beside_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        // A window of 720x680, at least 500x400.
        QTest::newRow("room on the right") << QRect(100, 100, 996, 582) << QRect(0, 0, 1920, 1080)
                                           << QRect(1096, 100, 720, 680);
        // The anchor ends at 241 + 996 = 1237, leaving 683 px: under the wanted 720 but above the
        // minimum 500.
        QTest::newRow("right, narrowed") << QRect(241, 125, 996, 582) << QRect(0, 0, 1920, 1080)
                                         << QRect(1237, 125, 683, 680);
        QTest::newRow("room on the left") << QRect(900, 100, 996, 582) << QRect(0, 0, 1920, 1080)
                                          << QRect(180, 100, 720, 680);
        // Left has 28 px free, right 0, so the window takes the minimum width at the left edge; y
        // rises to 768 - 680 = 88.
        QTest::newRow("no room: roomier side, least overlap")
            << QRect(28, 125, 996, 582) << QRect(0, 0, 1024, 768) << QRect(0, 88, 500, 680);
    }
    void beside() {
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        const QRect got = Beside(anchor, QSize(720, 680), QSize(500, 400), available);
        QCOMPARE(got, placed);
        QVERIFY(available.contains(got));
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"

// The window "Поле температуры" on its own: which cell a mouse position
// falls on, the hover text, the colours drawn, following a run, playing,
// the extra sensor's curve and the two saves.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QScopeGuard>
#include <cmath>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "collecting_view.h"
#include "field/field_colour_map.h"
#include "field_window/field_heat_map.h"
#include "field_window/field_sensor_run.h"
#include "field/field_text.h"
#include "main_window/chart_menu.h"
#include "main_window/field_window_link.h"
#include "field_window/field_window.h"
#include "main_window/pinned_curves.h"
#include "record_of_run.h"
#include "chart/temperature_chart.h"
#include "unit1.h"
#include "text/temperature_text.h"

using namespace thermoreg;

namespace {

QPoint CentreOf(const FieldHeatMap* map, SlicePlace place) { return map->mapLayout().CellRect(place).center(); }

QColor Colour(Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

class TestFieldWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("LC_ALL", "ru_RU.UTF-8");  // the hover text's separator
        QVERIFY2(UserDecimalSeparator() == ",", "the test locale ru_RU.UTF-8 is missing (LOCPATH)");
    }

    // Mouse positions to cells, 1-based as the hover text shows them, on
    // each plane; outside the cells nothing is hovered or chosen.
    void mouseMapsToTheCellUnderIt() {
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(200, 10, {3, 7, 4}));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FieldHeatMap* map = window.heatMap();
        QSignalSpy chosen(&window, &FieldWindow::cellChosen);
        const QRect cells = map->mapLayout().MapRect();
        QVERIFY(map->mapLayout().CellSize() >= 8);

        struct Case {
            FieldPlane plane;
            QPoint at;
            const char* hover;  // null: outside, no hover
        };
        const int c = map->mapLayout().CellSize();
        const Case cases[] = {
            // X-R at F = 4: X across from the left, R up from the bottom.
            {FieldPlane::XR, cells.bottomLeft(), "X = 1, R = 1, F = 4"},
            {FieldPlane::XR, cells.topRight(), "X = 11, R = 15, F = 4"},
            {FieldPlane::XR, cells.bottomLeft() + QPoint(c, -c), "X = 2, R = 2, F = 4"},
            {FieldPlane::XR, cells.bottomLeft() + QPoint(c - 1, -(c - 1)), "X = 1, R = 1, F = 4"},
            {FieldPlane::XR, cells.topLeft() + QPoint(0, -1), nullptr},
            {FieldPlane::XR, cells.topRight() + QPoint(1, 0), nullptr},
            {FieldPlane::XR, cells.bottomLeft() + QPoint(-1, 0), nullptr},
            {FieldPlane::XR, cells.bottomLeft() + QPoint(0, 1), nullptr},
            // X-F at R = 7, R-F at X = 3.
            {FieldPlane::XF, cells.bottomLeft(), "X = 1, R = 7, F = 1"},
            {FieldPlane::RF, cells.bottomLeft(), "X = 3, R = 1, F = 1"},
        };
        for (const Case& k : cases) {
            window.setPlane(k.plane);
            const QRect now = map->mapLayout().MapRect();
            QPoint at = k.at;
            // The same corner on this plane's (smaller) map.
            if (k.plane != FieldPlane::XR) at = now.bottomLeft();
            QTest::mouseMove(map, QPoint(0, 0));
            QTest::mouseMove(map, at);
            const QString hover = window.hoverText();
            const int before = chosen.count();
            QTest::mouseClick(map, Qt::LeftButton, {}, at);
            if (k.hover == nullptr) {
                QVERIFY2(hover.isEmpty(), qPrintable(hover));
                QCOMPARE(chosen.count(), before);
                continue;
            }
            QVERIFY2(hover.startsWith(QString::fromLatin1(k.hover) + ":"), qPrintable(hover));
            QCOMPARE(chosen.count(), before + 1);
            window.setPlane(FieldPlane::XR);
            window.chooseCell({2, 6, 3});  // back to the slices the cases name
        }
        // The last click chose the cell on the lists' terms.
        window.chooseCell({2, 6, 3});
        QCOMPARE(chosen.last(), (QList<QVariant>{3, 7, 4}));
    }

    void hoverShowsTheFifteenDigitValueWithTheUsersSeparator() {
        FieldWindow window(nullptr);
        const auto record = RecordOfRun(200, 500);
        const FieldSnapshots* store = &record->Snapshots();
        window.setRun(record);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.currentIndex(), 500);
        QCOMPARE(window.timeText(), QStringLiteral("t = 500 с из 500 с"));
        QTest::mouseMove(window.heatMap(), CentreOf(window.heatMap(), {4, 4}));
        QCOMPARE(window.hoverText(), QStringLiteral("X = 5, R = 5, F = 5: T = 119,639900960597 град."));
        window.showIndex(60);
        QCOMPARE(window.timeText(), QStringLiteral("t = 60 с из 500 с"));
        QCOMPARE(window.currentTime(), 60.0);
        QTest::mouseMove(window.heatMap(), CentreOf(window.heatMap(), {4, 4}) + QPoint(1, 0));
        const double value = store->Grid(60)[GridCell{4, 4, 4}.Index()];
        QCOMPARE(window.hoverText(),
                 QStringLiteral("X = 5, R = 5, F = 5: T = ") + QString::fromStdString(TemperatureText(value, ",")) +
                     QStringLiteral(" град."));
    }

    // The colours on the map are the scale's: 0 to the input by default,
    // the frame's own range on request; the sensor is outlined.
    void cellsAreDrawnInTheScalesColours() {
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(200, 500, {5, 5, 5}));
        window.resize(720, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showIndex(60);
        FieldHeatMap* map = window.heatMap();
        const QImage image = map->renderImage(map->size());
        auto at = [&](SlicePlace p) { return image.pixelColor(CentreOf(map, p) + QPoint(1, 1)); };
        // Each cell in the colour of its own value (rows from the bottom,
        // columns from the heated face), the warmer the lighter.
        const FieldSnapshots* store = &window.record()->Snapshots();
        for (SlicePlace p : {SlicePlace{1, 7}, SlicePlace{9, 7}, SlicePlace{3, 12}, SlicePlace{6, 1}}) {
            const double value = store->Grid(60)[GridCell{p.column, p.row, 4}.Index()];
            QCOMPARE(at(p), Colour(ViridisColour(ScalePosition(value, 0, 200))));
        }
        QVERIFY(at({1, 7}).lightness() > at({9, 7}).lightness());
        // Outline of the sensor: its border is black and white, not a colour of the map.
        const QRect sensor = map->mapLayout().CellRect({4, 4});
        QCOMPARE(image.pixelColor(sensor.left() + 1, sensor.center().y()), QColor(Qt::white));
        QCOMPARE(image.pixelColor(sensor.left() + 2, sensor.center().y()), QColor(Qt::black));

        // After step 1 only the input face is warm: an interior cell is one
        // flat colour, a held cell of the same value is hatched.
        window.showIndex(0);
        const QImage first = map->renderImage(map->size());
        auto colours = [&](SlicePlace p) {
            QSet<QRgb> seen;
            const QRect r = map->mapLayout().CellRect(p);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) seen.insert(first.pixel(x, y));
            return seen;
        };
        QCOMPARE(colours({7, 9}), QSet<QRgb>{Colour(ViridisColour(0)).rgb()});  // interior
        for (SlicePlace held : {SlicePlace{10, 9}, SlicePlace{7, 0}, SlicePlace{0, 9}})
            QVERIFY(colours(held).size() > 1);
        window.showIndex(60);

        QCOMPARE(map->scaleLow(), 0.0);
        QCOMPARE(map->scaleHigh(), 200.0);
        // The frame's own scale is the computed cells' range, on every
        // plane; the held faces (0 and the input) lie outside it and are
        // drawn clipped to its ends.
        window.setOwnRange(true);
        for (const FieldPlane plane : {FieldPlane::XR, FieldPlane::XF, FieldPlane::RF}) {
            window.setPlane(plane);
            const FieldSlice& slice = map->slice();
            const FieldView grid = store->Grid(60);
            double low = 1e300, high = -1e300;
            for (int row = 0; row < slice.Rows(); ++row)
                for (int column = 0; column < slice.Columns(); ++column)
                    if (const GridCell c = slice.CellAt({column, row}); !IsHeldCell(c)) {
                        low = std::min(low, grid[c.Index()]);
                        high = std::max(high, grid[c.Index()]);
                    }
            QCOMPARE(map->scaleLow(), low);
            QCOMPARE(map->scaleHigh(), high);
            QVERIFY(0 < low && low < high && high < 200);
            const QImage own = map->renderImage(map->size());
            bool top = false, bottom = false;
            for (int row = 0; row < slice.Rows(); ++row)
                for (int column = 0; column < slice.Columns(); ++column) {
                    if (IsHeldCell(slice.CellAt({column, row}))) continue;
                    const QColor c = own.pixelColor(CentreOf(map, {column, row}) + QPoint(1, 1));
                    top |= c == Colour(ViridisColour(1));
                    bottom |= c == Colour(ViridisColour(0));
                }
            QVERIFY2(top && bottom, qPrintable(QString::number(int(plane))));  // the whole scale is used
        }
        window.setPlane(FieldPlane::XR);
        // A negative input: the scale runs from the input up to 0.
        window.setOwnRange(false);
        window.setRun(RecordOfRun(-50, 10));
        QCOMPARE(map->scaleLow(), -50.0);
        QCOMPARE(map->scaleHigh(), 0.0);
    }

    // During a run the window follows the newest snapshot, unless the user
    // has gone back in time.
    void followsTheRunUnlessMovedBack() {
        RunInputs in;
        auto record = std::make_shared<RunRecord>(in);
        FieldSnapshots* store = &record->Snapshots();
        auto model = std::make_unique<ThermalModel>();
        FieldWindow window(nullptr);
        QSignalSpy times(&window, &FieldWindow::timeShown);
        window.setRun(record);
        window.show();
        QCOMPARE(window.currentIndex(), -1);
        auto stepTo = [&](int last) {
            for (int n = store->Count() == 0 ? 1 : store->Step(store->Count() - 1) + 1; n <= last; ++n) {
                model->TimeStep(200);
                if (n == store->NextStep()) store->Take(model->Temperatures());
            }
            window.refresh();
        };
        stepTo(1);
        QCOMPARE(window.currentIndex(), 0);
        QCOMPARE(window.currentTime(), 0.01);
        stepTo(1000);
        QCOMPARE(window.currentIndex(), 10);
        QVERIFY(!times.isEmpty());
        QCOMPARE(times.last().at(0).toDouble(), 10.0);
        window.showIndex(3);
        stepTo(2000);
        QCOMPARE(window.currentIndex(), 3);
        window.showIndex(1000);  // past the newest: the newest
        QCOMPARE(window.currentIndex(), 20);
        stepTo(3000);
        QCOMPARE(window.currentIndex(), 30);
    }

    void playGoesForwardAndPauses() {
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(200, 1000));
        window.showIndex(1000);
        window.setPlaying(true);  // at the end: starts over
        QVERIFY(window.isPlaying());
        QCOMPARE(window.currentIndex(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window.currentIndex() >= 5, 2000);
        window.setPlaying(false);
        const int paused = window.currentIndex();
        QTest::qWait(60);
        QCOMPARE(window.currentIndex(), paused);
    }

    // The extra sensor's curve is the run's with that sensor, bit for bit.
    void addedCurveIsTheRunOfThatSensor() {
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(150, 20));
        window.chooseCell({1, 3, 6});
        QSignalSpy ready(&window, &FieldWindow::curveReady);
        QVERIFY(window.addCurve());
        QVERIFY(!window.addCurve());  // one at a time
        QVERIFY(ready.wait(10000));
        const auto record = ready.at(0).at(0).value<std::shared_ptr<const RunRecord>>();
        QVERIFY(record && record->Completed());
        QCOMPARE(record->Snapshots().Capacity(), 0);  // the shown run has the field
        QCOMPARE(RunCurveName(record->Inputs()), QStringLiteral("150 град., X=2 R=4 F=7, 20 с"));
        CollectingView view;
        view.temperature = "150", view.x = "2", view.r = "4", view.f = "7", view.time = "20";
        SimulationRun run(view, ".");
        QVERIFY(run.Run());
        const auto values = record->Values();
        QCOMPARE(values.size(), view.values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            QCOMPARE(record->Times()[i], view.times[i]);
            QVERIFY(values[i] == view.values[i]);
        }
    }

    // The button rests once its cell's curve is asked for, while it is
    // computed and after: a second click would pin the same curve again.
    // Another cell, or another run, frees it.
    void addCurveRestsOnceUsed() {
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(150, 20));
        QPushButton* button = nullptr;
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Добавить кривую этой точки")) button = b;
        QVERIFY(button);
        QVERIFY(!button->isEnabled());
        window.chooseCell({1, 3, 6});
        QVERIFY(button->isEnabled());
        QSignalSpy ready(&window, &FieldWindow::curveReady);
        button->click();
        QVERIFY(!button->isEnabled());
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.count(), 1);
        QVERIFY2(!button->isEnabled(), qPrintable(button->toolTip()));
        QVERIFY(button->toolTip().contains(QStringLiteral("уже добавлена")));
        button->click();  // nothing: not a second pin of the same cell
        window.chooseCell({1, 3, 6});
        QVERIFY(!button->isEnabled());
        QVERIFY(!window.addCurve());
        QTest::qWait(50);
        QCOMPARE(ready.count(), 1);
        // Another cell: free again; chosen while that one computes, the
        // button waits and comes back for the first cell only if it is chosen anew.
        window.chooseCell({2, 3, 6});
        QVERIFY(button->isEnabled());
        button->click();
        window.chooseCell({3, 3, 6});
        QVERIFY(!button->isEnabled());
        QVERIFY(ready.wait(10000));
        QVERIFY2(button->isEnabled(), qPrintable(button->toolTip()));
        // Another run: the same cell may be added for it.
        window.setRun(RecordOfRun(150, 20));
        QVERIFY(!button->isEnabled());
        window.chooseCell({3, 3, 6});
        QVERIFY(button->isEnabled());
        window.chooseCell({2, 3, 6});
        QVERIFY(button->isEnabled());
    }

    void savesTheFrameAsCsvAndPng() {
        QTemporaryDir dir;
        FieldWindow window(nullptr);
        const auto record = RecordOfRun(200, 100);
        const FieldSnapshots* store = &record->Snapshots();
        window.setRun(record);
        window.resize(720, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showIndex(60);
        QString asked;
        FieldWindow::setSaveFileDialog([&](QWidget*, const QString&, const QString& name, const QString&) {
            asked = QFileInfo(name).fileName();
            return dir.filePath(asked);
        });
        auto restore = qScopeGuard([] { FieldWindow::setSaveFileDialog({}); });
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Сохранить CSV…")) b->click();
        QCOMPARE(asked, QStringLiteral("field_t60.csv"));
        QFile csv(dir.filePath(asked));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().toStdString(), FieldCsvText(store->Grid(60)));

        // The map at twice its size under lines that name its run, time and slice.
        window.setPlane(FieldPlane::RF);
        QCOMPARE(window.pngCaption(), QStringLiteral("Входное воздействие 200 град., датчик X=5 R=5 F=5, время 100 с\n"
                                                     "t = 60 с из 100 с, срез R–F при X = 5"));
        QVERIFY(window.savePngTo(dir.filePath("f.png")));
        const QImage png = QImage(dir.filePath("f.png")).convertToFormat(QImage::Format_RGB32);
        QImage map = window.heatMap()->renderImage(window.heatMap()->size(), 2).convertToFormat(QImage::Format_RGB32);
        map.setDevicePixelRatio(1);
        QCOMPARE(png.width(), map.width());
        const int band = png.height() - map.height();
        QVERIFY(band > 0);
        QCOMPARE(png.copy(0, band, png.width(), map.height()), map.copy());
        QSet<QRgb> caption;
        for (int y = 0; y < band; ++y)
            for (int x = 0; x < png.width(); ++x) caption.insert(png.pixel(x, y));
        QVERIFY(caption.size() > 2);  // text on its background

        QString error;
        FieldWindow failing([&](const QString& text) { error = text; });
        failing.setRun(record);
        QVERIFY(!failing.saveCsvTo(dir.filePath("no/such/dir/f.csv")));
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось сохранить файл")), qPrintable(error));
    }

    // From the main chart's menu, live during the run, titled by the run;
    // the chart's marker follows the time shown, the added curve is pinned
    // on the chart, and the main window's lists keep the inputs of the run
    // its list and result show.
    void openedFromTheChartMenuAndWiredToTheMainWindow() {
        TForm1::setErrorBoxHandler([](const QString&, const QString& text) { QFAIL(qPrintable(text)); });
        auto restore = qScopeGuard([] { TForm1::setErrorBoxHandler({}); });
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        {
            const auto none = form.chartMenu()->buildMenu(&form);
            // No run, no field: only a measured record can be opened.
            for (const QAction* a : none->actions())
                QVERIFY(!a->isEnabled() || a->isSeparator() || a->text() == QString::fromUtf16(kOpenMeasurementsEntry));
        }

        form.Edit2->setText("100");
        QSignalSpy finished(&form, &TForm1::runFinished);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(form.isRunning());
        auto menu = form.chartMenu()->buildMenu(&form);
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf16(kFieldEntry)) entry = a;
        QVERIFY(entry);
        entry->trigger();
        FieldWindow* window = form.fieldWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QString::fromUtf16(kFieldWindowTitle) + " — 200 град., X=5 R=5 F=5, 100 с");
        QCOMPARE(window->record(), form.record());
        // Clear of what the user works with, on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (const KeepClear& k : FormWorkArea(form)) QVERIFY(!window->frameGeometry().intersects(k.rect));
        QVERIFY(form.screen()->availableGeometry().contains(window->frameGeometry()));
        QVERIFY(finished.wait(60000));
        // Followed the run to its last snapshot; the marker is at its time.
        QCOMPARE(window->currentIndex(), 100);
        QCOMPARE(form.Chart1->marker(), std::optional<double>(100.0));
        window->showIndex(60);
        QCOMPARE(form.Chart1->marker(), std::optional<double>(60.0));

        // The cell chosen there is the field window's; the lists, the list
        // and the result field still agree on the run they show.
        window->chooseCell({1, 8, 2});
        QCOMPARE(window->sensor(), (GridCell{1, 8, 2}));
        const auto lists = [&form] {
            return QStringList{form.ComboBox1->currentText(), form.ComboBox2->currentText(),
                               form.ComboBox3->currentText()};
        };
        QCOMPARE(lists(), (QStringList{"5", "5", "5"}));
        QCOMPARE(form.chartMenu()->pins().count(), 0);
        QSignalSpy ready(window, &FieldWindow::curveReady);
        QVERIFY(window->addCurve());
        QVERIFY(ready.wait(10000));
        QCOMPARE(form.chartMenu()->pins().count(), 1);
        QCOMPARE(form.chartMenu()->pins().entries().at(0).name, QStringLiteral("200 град., X=2 R=9 F=3, 100 с"));
        QCOMPARE(lists(), (QStringList{"5", "5", "5"}));
        QCOMPARE(form.Edit3->text().toStdString(), TemperatureText(form.record()->Values().back(), ","));

        // A new run takes the open window with it; closed, the marker goes.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(window->record(), form.record());
        QVERIFY(finished.wait(60000));
        QCOMPARE(form.record()->Inputs().sensor, (SensorPosition{5, 5, 5}));
        window->close();
        QCOMPARE(form.Chart1->marker(), std::nullopt);
        QCOMPARE(form.showFieldWindow(), window);  // the same window again
    }

    // A pinned run keeps no field; its field, asked for from the chart's
    // menu, is computed again on a worker, snapshot for snapshot the field
    // the run had.
    void pinnedRunsFieldIsComputedAgain() {
        TForm1::setErrorBoxHandler([](const QString&, const QString& text) { QFAIL(qPrintable(text)); });
        auto restore = qScopeGuard([] { TForm1::setErrorBoxHandler({}); });
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Edit2->setText("30");
        form.ComboBox1->setEditText("3");
        QSignalSpy finished(&form, &TForm1::runFinished);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        const std::shared_ptr<const RunRecord> original = form.record();
        QCOMPARE(original->Snapshots().Count(), 31);
        form.chartMenu()->pinCurrentRun();
        const std::shared_ptr<const RunRecord> pinned = form.chartMenu()->pins().entries().at(0).record;
        QVERIFY(pinned != original);
        QCOMPARE(pinned->Snapshots().Bytes(), std::size_t(0));
        QCOMPARE(pinned->Steps(), 3000);
        QVERIFY(!form.chartMenu()->canPin());  // pinned already, though kept as a copy

        form.ComboBox1->setEditText("5");
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        QVERIFY(form.chartMenu()->canPin());
        auto menu = form.chartMenu()->buildMenu(&form);
        QMenu* fields = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf16(kPinnedFieldEntry)) fields = a->menu();
        QVERIFY(fields);
        QCOMPARE(fields->actions().size(), 1);
        QCOMPARE(fields->actions().at(0)->text(), QStringLiteral("200 град., X=3 R=5 F=5, 30 с"));
        fields->actions().at(0)->trigger();
        FieldWindow* window = form.fieldWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->record(), pinned);
        QVERIFY(window->isRecomputing());
        // Closed mid-way, the work ends at once; opened again, it starts anew.
        window->close();
        QVERIFY(!window->isRecomputing());
        QVERIFY(!window->record());
        fields->actions().at(0)->trigger();
        QCOMPARE(form.fieldWindow(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->record(), pinned);
        QVERIFY(window->isRecomputing());
        const QString title = QString::fromUtf16(kFieldWindowTitle) + " — 200 град., X=3 R=5 F=5, 30 с";
        QCOMPARE(window->windowTitle(), title + " — расчёт поля…");
        QTRY_VERIFY_WITH_TIMEOUT(!window->isRecomputing(), 60000);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->currentIndex(), 30);  // followed to the last snapshot
        for (int i = 0; i <= 30; i += 10) {
            window->showIndex(i);
            const QByteArray want = QByteArray::fromStdString(thermoreg::FieldCsvText(original->Snapshots().Grid(i)));
            QTemporaryDir dir;
            const QString path = dir.filePath("f.csv");
            QVERIFY(window->saveCsvTo(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), want);
        }
        // The next run takes the window back from the computed field.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(!window->isRecomputing());
        QCOMPARE(window->record(), form.record());
        QVERIFY(finished.wait(60000));
    }

    // Opened from the main window, where it covers the least of what the
    // user works with: the inputs, the list, the result with "Вычислить"
    // and the chart's first third. Run at 1366x768, 1280x720 and 1024x768
    // too; on each of them there is such a place of a usable size.
    void placedWhereItCoversLeast() {
        TForm1::setErrorBoxHandler([](const QString&, const QString& text) { QFAIL(qPrintable(text)); });
        auto restore = qScopeGuard([] { TForm1::setErrorBoxHandler({}); });
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Edit2->setText("10");
        QSignalSpy finished(&form, &TForm1::runFinished);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        FieldWindow* window = form.showFieldWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect frame = window->frameGeometry();
        const QRect screen = form.screen()->availableGeometry();
        qInfo("screen %dx%d: field window %dx%d at (%d, %d)", screen.width(), screen.height(), frame.width(),
              frame.height(), frame.x(), frame.y());
        QVERIFY(screen.contains(frame));
        // The inputs, the list and "Вычислить" never; the chart's start
        // where the screen has room (at 1024x768 at most the right sixth of
        // that third: the curve's first 140 s stay in view).
        for (const KeepClear& k : FormWorkArea(form)) {
            const QRect covered = frame.intersected(k.rect);
            const QString what = QStringLiteral("covers %1x%2 of (%3, %4) %5x%6")
                                     .arg(covered.width()).arg(covered.height())
                                     .arg(k.rect.x()).arg(k.rect.y()).arg(k.rect.width()).arg(k.rect.height());
            if (k.heavy || screen.width() > 1024) QVERIFY2(covered.isEmpty(), qPrintable(what));
            else QVERIFY2(covered.width() * 6 <= k.rect.width() && covered.right() == k.rect.right(), qPrintable(what));
        }
        // Usable: its controls at their size, the map's cells at least 16 px.
        QVERIFY(window->width() >= window->minimumSizeHint().width());
        QVERIFY(window->height() >= window->minimumSizeHint().height());
        QVERIFY2(window->heatMap()->mapLayout().CellSize() >= 16,
                 qPrintable(QString::number(window->heatMap()->mapLayout().CellSize())));
    }

    // The placement on its own: a case that fits, one that must shrink, one
    // where nothing fits and the least is covered.
    void leastCoveringPlace() {
        const QRect screen(0, 0, 1000, 800);
        // Room on the right: at full size, nearest the anchor.
        QCOMPARE(LeastCoveringPlace({400, 300}, {200, 200}, screen, {{QRect(0, 0, 500, 800)}}, {500, 0}),
                 QRect(500, 0, 400, 300));
        // 300 px free beside a wide obstacle: shrunk to fit, not over it,
        // as tall as the screen.
        const QRect placed = LeastCoveringPlace({600, 900}, {200, 200}, screen, {{QRect(0, 0, 700, 800)}}, {700, 0});
        QCOMPARE(placed, QRect(700, 0, 300, 800));
        // A strip of 200 px free of heavy parts, narrower than the smallest
        // window (300): it goes over the light part, as little as it can,
        // below the heavy one (at its smallest: a taller one would cover
        // more of the light part than its size is worth).
        const QRect least = LeastCoveringPlace({600, 600}, {300, 300}, screen,
                                               {{QRect(0, 0, 1000, 400)}, {QRect(0, 400, 400, 400)},
                                                {QRect(400, 400, 400, 400), false}},
                                               {0, 0});
        QCOMPARE(least, QRect(700, 400, 300, 300));
    }

    // The keyboard: the arrows move the map's cell (its value shown as the
    // mouse shows it), Enter makes it the sensor.
    void keyboardMovesTheCellAndEnterChoosesIt() {
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(200, 20));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FieldHeatMap* map = window.heatMap();
        QCOMPARE(map->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        map->setFocus();
        QSignalSpy chosen(&window, &FieldWindow::cellChosen);
        QCOMPARE(map->keyboardPlace(), (SlicePlace{4, 4}));  // at the sensor (X-R through F = 5)
        struct Step {
            Qt::Key key;
            int times;
            SlicePlace place;
        };
        const Step steps[] = {{Qt::Key_Right, 2, {6, 4}}, {Qt::Key_Up, 3, {6, 7}},      {Qt::Key_Left, 20, {0, 7}},
                              {Qt::Key_Down, 20, {0, 0}},  {Qt::Key_End, 1, {10, 0}}, {Qt::Key_Up, 20, {10, 14}}};
        for (const Step& step : steps) {
            for (int i = 0; i < step.times; ++i) QTest::keyClick(map, step.key);
            QCOMPARE(map->keyboardPlace(), step.place);
        }
        QVERIFY2(window.hoverText().startsWith(QStringLiteral("X = 11, R = 15, F = 5: T = ")), qPrintable(window.hoverText()));
        QCOMPARE(chosen.count(), 0);
        QTest::keyClick(map, Qt::Key_Left);
        QTest::keyClick(map, Qt::Key_Return);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.last(), (QList<QVariant>{10, 15, 5}));
        QCOMPARE(window.sensor(), (GridCell{9, 14, 4}));
        // The cell is drawn while the keys go to the map, not in the PNG.
        const QImage png = map->renderImage(map->size());
        QImage shown(map->size(), QImage::Format_RGB32);
        map->render(&shown);
        QVERIFY(png != shown);
        map->clearFocus();
        QImage unfocused(map->size(), QImage::Format_RGB32);
        map->render(&unfocused);
        QCOMPARE(unfocused, png);
    }

    // The colour bar's labels are round numbers: a step of 1, 2 or 5 times a
    // power of ten, every multiple of it inside the scale.
    void colourBarTicksAreRound_data() {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("0 … 200") << 0.0 << 200.0;
        QTest::newRow("own range of a frame") << 0.3717 << 119.6399;
        QTest::newRow("negative input") << -50.0 << 0.0;
        QTest::newRow("narrow") << 98.76 << 98.81;
        QTest::newRow("thousands") << 0.0 << 12345.0;
    }
    void colourBarTicksAreRound() {
        QFETCH(double, low);
        QFETCH(double, high);
        FieldHeatMap map;
        map.resize(640, 520);
        map.setScale(low, high);
        const std::vector<double> ticks = map.colourBarTicks();
        QVERIFY2(ticks.size() >= 3 && ticks.size() <= 11, qPrintable(QString::number(ticks.size())));
        const double step = ticks[1] - ticks[0];
        const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / decade;
        QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9,
                 qPrintable(QString::number(step)));
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            QVERIFY(ticks[i] >= low - 1e-9 && ticks[i] <= high + 1e-9);
            QVERIFY2(std::abs(ticks[i] / step - std::round(ticks[i] / step)) < 1e-6, qPrintable(QString::number(ticks[i])));
            if (i > 0) QVERIFY(std::abs(ticks[i] - ticks[i - 1] - step) < 1e-9 * std::max(1.0, step));
        }
        // Every multiple inside: none left out at either end.
        QVERIFY(ticks.front() - step < low - 1e-9);
        QVERIFY(ticks.back() + step > high + 1e-9);
    }

    // Esc closes the window; its boxes carry its name, the main window's
    // the application's title.
    void escClosesAndItsBoxesBearItsName() {
        QList<QPair<QString, QString>> boxes;
        TForm1::setErrorBoxHandler([&](const QString& caption, const QString& text) { boxes.append({caption, text}); });
        auto restore = qScopeGuard([] { TForm1::setErrorBoxHandler({}); });
        TForm1 form;
        form.show();
        form.Edit2->setText("5");
        QSignalSpy finished(&form, &TForm1::runFinished);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        FieldWindow* window = form.showFieldWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!window->saveCsvTo("/proc/no-such-dir/f.csv"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].first, QString::fromUtf16(kFieldWindowTitle));
        QVERIFY2(boxes[0].second.startsWith(QStringLiteral("Не удалось сохранить файл")), qPrintable(boxes[0].second));
        QVERIFY(!form.chartMenu()->saveCsvTo("/proc/no-such-dir/f.csv"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].first, QStringLiteral("thermoreg_field_window_tests"));

        window->heatMap()->setFocus();
        QTest::keyClick(window->heatMap(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QCOMPARE(form.Chart1->marker(), std::nullopt);
    }

    // Thousands are grouped as on the charts' axes: the time shown, the
    // run's name in the title and the legend.
    void thousandsGroupedAsOnTheAxes() {
        // The axes' separator (the system locale's as the program started).
        const QString group = QLocale::system().groupSeparator();
        QVERIFY(!group.isEmpty());
        RunInputs in;
        in.seconds = 10000;
        in.inputTemperature = -1500;
        QCOMPARE(RunCurveName(in), QStringLiteral("-1") + group + "500 град., X=5 R=5 F=5, 10" + group + "000 с");
        FieldWindow window(nullptr);
        window.setRun(RecordOfRun(200, 1200));
        window.showIndex(1000);
        QCOMPARE(window.timeText(), "t = 1" + group + "200 с из 1" + group + "200 с");
    }
};

QTEST_MAIN(TestFieldWindow)
#include "test_field_window.moc"

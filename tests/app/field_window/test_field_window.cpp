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

        // The map at twice its size under a line that names its time and slice.
        window.setPlane(FieldPlane::RF);
        QCOMPARE(window.pngCaption(), QStringLiteral("t = 60 с из 100 с, срез R–F при X = 5"));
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

    // From the main chart's menu, live during the run; the chart's marker
    // follows the time shown, a click fills the coordinate lists and the
    // added curve is pinned on the chart.
    void openedFromTheChartMenuAndWiredToTheMainWindow() {
        TForm1::setErrorBoxHandler([](const QString&, const QString& text) { QFAIL(qPrintable(text)); });
        auto restore = qScopeGuard([] { TForm1::setErrorBoxHandler({}); });
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        {
            const auto none = form.chartMenu()->buildMenu(&form);
            for (const QAction* a : none->actions()) QVERIFY(!a->isEnabled() || a->isSeparator());  // no run, no field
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
        QCOMPARE(window->windowTitle(), QString::fromUtf16(kFieldWindowTitle));
        QCOMPARE(window->record(), form.record());
        // Beside the main window, clear of its chart, on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect chart(form.Chart1->mapToGlobal(QPoint(0, 0)), form.Chart1->size());
        QVERIFY(!window->frameGeometry().intersects(chart));
        QVERIFY(form.screen()->availableGeometry().contains(window->frameGeometry()));
        QVERIFY(finished.wait(60000));
        // Followed the run to its last snapshot; the marker is at its time.
        QCOMPARE(window->currentIndex(), 100);
        QCOMPARE(form.Chart1->marker(), std::optional<double>(100.0));
        window->showIndex(60);
        QCOMPARE(form.Chart1->marker(), std::optional<double>(60.0));

        window->chooseCell({1, 8, 2});
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("2"));
        QCOMPARE(form.ComboBox2->currentText(), QStringLiteral("9"));
        QCOMPARE(form.ComboBox3->currentText(), QStringLiteral("3"));
        QCOMPARE(form.chartMenu()->pins().count(), 0);
        QSignalSpy ready(window, &FieldWindow::curveReady);
        QVERIFY(window->addCurve());
        QVERIFY(ready.wait(10000));
        QCOMPARE(form.chartMenu()->pins().count(), 1);

        // A new run takes the open window with it; closed, the marker goes.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(window->record(), form.record());
        QVERIFY(finished.wait(60000));
        QCOMPARE(form.record()->Inputs().sensor, (SensorPosition{2, 9, 3}));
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
        QTRY_VERIFY_WITH_TIMEOUT(!window->isRecomputing(), 60000);
        QCOMPARE(window->windowTitle(), QString::fromUtf16(kFieldWindowTitle));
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
};

QTEST_MAIN(TestFieldWindow)
#include "test_field_window.moc"

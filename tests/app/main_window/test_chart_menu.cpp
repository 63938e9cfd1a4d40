// The chart's context menu in the window: which entries a state offers, the
// characteristics dialog, the model curve and the two saves.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QChart>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <bit>
#include <csignal>
#include <sys/resource.h>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>

#include "main_window/chart_menu.h"
#include "main_window/pinned_curves.h"
#include "run/run_record.h"
#include "run_binary.h"
#include "common/save_error.h"
#include "common/save_path_dialog.h"
#include "field_window/field_window.h"
#include "regulator_window/regulator_window.h"
#include "chart/temperature_chart.h"
#include "text/temperature_text.h"
#include "unit1.h"
#include "common/window_fonts.h"

using namespace thermoreg;

namespace {

// The entries that apply: the enabled ones.
QStringList EntryTexts(const QMenu* menu) {
    QStringList texts;
    if (!menu) return texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) texts << a->text();
    return texts;
}

// The menu's shape: every entry and separator, enabled or not.
QStringList Shape(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return texts;
}

QAction* Entry(const QMenu* menu, const char16_t* text) {
    for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf16(text)) return a;
    return nullptr;
}

// "name: value" lines of the dialog, by name.
std::map<QString, QString> DialogValues(const QString& text) {
    std::map<QString, QString> values;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
        if (colon > 0) values[line.left(colon)] = line.mid(colon + 2);
    }
    return values;
}

// The runner's --analyze output, by name.
std::map<std::string, std::string> RunnerValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        values[line.substr(0, space)] = line.substr(space + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return values;
}

const QStringList kRunEntries = {QString::fromUtf16(kCharacteristicsEntry), QString::fromUtf16(kModelEntry),
                                 QString::fromUtf16(kRegulatorEntry), QString::fromUtf16(kFieldEntry),
                                 QString::fromUtf16(kPinEntry), QString::fromUtf16(kSaveCsvEntry),
                                 QString::fromUtf16(kSavePngEntry)};
// Last: a measured record to open (always), the completed run to save as one.
const QStringList kMeasurementEntries = {QString::fromUtf16(kOpenMeasurementsEntry),
                                         QString::fromUtf16(kSaveMeasurementsEntry)};
const QStringList kDataEntries = kRunEntries + kMeasurementEntries;
const QStringList kFieldOnly = {QString::fromUtf16(kFieldEntry), QString::fromUtf16(kOpenMeasurementsEntry)};

}  // namespace

class TestChartMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    QStringList boxes;
    QStringList dialogPaths;  // what the save dialog offered
    QString chosenPath;       // what the save dialog answers

    ChartMenu& Menu() { return *form->chartMenu(); }

    void Run(const QString& seconds = "500", const QString& x = "5", const QString& temperature = "200") {
        form->Edit1->setText(temperature);
        form->Edit2->setText(seconds);
        form->ComboBox1->setEditText(x);
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        if (finished.count() == 0) QVERIFY(finished.wait(60000));
    }

    std::string CurrentSeparator() { return thermoreg::UserDecimalSeparator(); }

private slots:
    void initTestCase() {
        thermoreg::InstallFontSubstitutions();
        QCOMPARE(SavePathDialog::folder(), QDir::homePath());  // before any save
        TForm1::setErrorBoxHandler([this](const QString&, const QString& text) { boxes << text; });
        ChartMenu::setSaveFileDialog([this](QWidget*, const QString&, const QString& name, const QString&) {
            dialogPaths << name;
            return chosenPath;
        });
    }

    void cleanupTestCase() {
        TForm1::setErrorBoxHandler({});
        ChartMenu::setSaveFileDialog({});
    }

    void init() {
        boxes.clear();
        dialogPaths.clear();
        chosenPath.clear();
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void entriesFollowTheData() {
        QVERIFY(!Menu().hasRunData());
        // Nothing applies but opening a measured record.
        QCOMPARE(EntryTexts(Menu().buildMenu(form.get()).get()), QStringList{QString::fromUtf16(kOpenMeasurementsEntry)});

        Run();
        QVERIFY(Menu().hasRunData());
        QCOMPARE(EntryTexts(Menu().buildMenu(form.get()).get()), kDataEntries);

        // Zoomed, the way back is offered; taking it ends the zoom.
        form->Chart1->zoomTo(100, 200, 50, 100);
        auto menu = Menu().buildMenu(form.get());
        QCOMPARE(EntryTexts(menu.get()), kRunEntries + QStringList{QString::fromUtf16(kResetZoomEntry)} + kMeasurementEntries);
        Entry(menu.get(), kResetZoomEntry)->trigger();
        QVERIFY(!form->Chart1->isZoomed());

        // A refused input leaves the last run on the chart, and with it the data.
        Run("500", "5", "abc");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(EntryTexts(Menu().buildMenu(form.get()).get()), kDataEntries);

        // During a run the chart is empty: no data, only the field as it grows.
        form->Edit1->setText("200");
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->isRunning());
        QVERIFY(!Menu().hasRunData());
        QCOMPARE(EntryTexts(Menu().buildMenu(form.get()).get()), kFieldOnly);
        QVERIFY(finished.wait(60000));
        QVERIFY(Menu().hasRunData());
    }

    void stoppedRunIsNoData() {
        Run();
        form->Edit2->setText("10000");
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->isRunning());
        form->close();  // stops the run
        QVERIFY(!form->isRunning());
        QVERIFY(!Menu().hasRunData());
        QCOMPARE(EntryTexts(Menu().buildMenu(form.get()).get()), kFieldOnly);  // its field so far
    }

    // The menu keeps its shape in every state: an entry that does not apply
    // is disabled, not left out, so each stays where the hand expects it.
    void menuKeepsItsShape() {
        const QStringList shape = {QString::fromUtf16(kCharacteristicsEntry),
                                   QString::fromUtf16(kModelEntry),
                                   QString::fromUtf16(kRegulatorEntry),
                                   QStringLiteral("—"),
                                   QString::fromUtf16(kFieldEntry),
                                   QString::fromUtf16(kPinnedFieldEntry),
                                   QStringLiteral("—"),
                                   QString::fromUtf16(kPinEntry),
                                   QString::fromUtf16(kUnpinAllEntry),
                                   QStringLiteral("—"),
                                   QString::fromUtf16(kSaveCsvEntry),
                                   QString::fromUtf16(kSavePngEntry),
                                   QStringLiteral("—"),
                                   QString::fromUtf16(kResetZoomEntry),
                                   QStringLiteral("—"),
                                   QString::fromUtf16(kOpenMeasurementsEntry),
                                   QString::fromUtf16(kSaveMeasurementsEntry)};
        const auto check = [&](const char* state, const QStringList& enabled) {
            const auto menu = Menu().buildMenu(form.get());
            QVERIFY2(menu, state);
            QCOMPARE(Shape(menu.get()), shape);
            QCOMPARE(EntryTexts(menu.get()), enabled);
        };
        check("before any run", {QString::fromUtf16(kOpenMeasurementsEntry)});
        Run("500", "11");  // the far face: a curve that never moves has no model
        check("flat curve", QStringList{QString::fromUtf16(kCharacteristicsEntry), QString::fromUtf16(kRegulatorEntry),
                             QString::fromUtf16(kFieldEntry), QString::fromUtf16(kPinEntry),
                             QString::fromUtf16(kSaveCsvEntry), QString::fromUtf16(kSavePngEntry)} +
                                kMeasurementEntries);
        Run();
        Menu().pinCurrentRun();
        form->Chart1->zoomTo(100, 200, 50, 100);
        check("pinned and zoomed", QStringList{QString::fromUtf16(kCharacteristicsEntry), QString::fromUtf16(kModelEntry),
                                    QString::fromUtf16(kRegulatorEntry), QString::fromUtf16(kFieldEntry),
                                    QString::fromUtf16(kPinnedFieldEntry), QString::fromUtf16(kUnpinAllEntry),
                                    QString::fromUtf16(kSaveCsvEntry), QString::fromUtf16(kSavePngEntry),
                                    QString::fromUtf16(kResetZoomEntry)} +
                                   kMeasurementEntries);
        // A disabled entry does nothing, even if triggered.
        form->Chart1->resetZoom();
        const auto menu = Menu().buildMenu(form.get());
        QAction* pin = Entry(menu.get(), kPinEntry);
        QVERIFY(!pin->isEnabled());
        pin->trigger();
        QCOMPARE(Menu().pins().count(), 1);
    }

    // The real path: a right click on the plot pops the menu up at the mouse.
    void rightClickOpensTheMenu() {
        Run();
        auto* view = form->Chart1->findChild<QGraphicsView*>();
        QVERIFY(view);
        QStringList seen;
        QTimer::singleShot(0, this, [&seen] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                seen = EntryTexts(menu);
                menu->close();
            }
        });
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->viewport()->rect().center());
        QCOMPARE(seen, kDataEntries);
    }

    // The dialog agrees with the headless runner's --analyze for the same run.
    void characteristics_data() {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("x");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("defined");
        QTest::newRow("default run, settled") << "500" << "5" << true << true;
        QTest::newRow("20 s, not settled") << "20" << "5" << false << true;
        QTest::newRow("far face, never moves") << "500" << "11" << false << false;
    }
    void characteristics() {
        QFETCH(QString, seconds);
        QFETCH(QString, x);
        QFETCH(bool, settled);
        QFETCH(bool, defined);
        Run(seconds, x);
        QVERIFY(Menu().hasRunData());
        auto menu = Menu().buildMenu(form.get());
        QCOMPARE(Entry(menu.get(), kModelEntry)->isEnabled(), defined);
        Entry(menu.get(), kCharacteristicsEntry)->trigger();

        QDialog* dialog = Menu().characteristicsDialog();
        QVERIFY(dialog && dialog->isVisible());
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        QVERIFY(edit && edit->isReadOnly());
        // It names its run as the legend does, and its title has room.
        const QString name = "200 град., X=" + x + " R=5 F=5, " + seconds + " с";
        QCOMPARE(dialog->windowTitle(), "Характеристики переходного процесса — " + name);
        QCOMPARE(dialog->findChild<QLabel*>("CharacteristicsRun")->text(), "Кривая " + name);
        QVERIFY(dialog->width() > QFontMetrics(QApplication::font()).horizontalAdvance(dialog->windowTitle()) + 100);
        const QString text = edit->toPlainText();
        const QString advice = "Процесс не установился: увеличьте время расчета";
        QCOMPARE(text.contains(advice), defined && !settled);

        const ProcessResult analyze = RunBinary({"--analyze", "--time", seconds.toStdString(), "--sensor",
                                                 x.toStdString(), "5", "5", "--decimal-separator",
                                                 CurrentSeparator()});
        QCOMPARE(analyze.exitCode, 0);
        auto runner = RunnerValues(analyze.out);
        const auto shown = DialogValues(text);
        const auto expect = [&](const char* key, const QString& unit) {
            const std::string& v = runner[key];
            return v == "n/a" ? QString("—") : QString::fromStdString(v) + unit;
        };
        const struct {
            const char* dialog;
            const char* runner;
            const char* unit;
        } rows[] = {
            {"Конечное значение", "final", " град."},
            {"Коэффициент передачи", "gain", ""},
            {"Запаздывание", "delay", " с"},
            {"Постоянная времени", "time_constant", " с"},
            {"Время нарастания (10–90 %)", "rise_time", " с"},
            {"Время регулирования (±2 %)", "settling_time", " с"},
            {"Перерегулирование", "overshoot", " %"},
        };
        for (const auto& row : rows) {
            QVERIFY2(shown.count(row.dialog), row.dialog);
            QCOMPARE(shown.at(row.dialog), expect(row.runner, row.unit));
        }
        QCOMPARE(shown.at("Процесс установился"), QString(defined ? (settled ? "да" : "нет") : "—"));
        // The final value is the result field's text.
        QCOMPARE(shown.at("Конечное значение"), form->Edit3->text() + " град.");

        // The text can be copied out.
        edit->selectAll();
        edit->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        // Its numbers belong to this curve: the next run closes it.
        const QPointer<QDialog> old(dialog);
        Run(seconds, x);
        QVERIFY(!Menu().characteristicsDialog());
        QTRY_VERIFY(!old);
    }

    void textUsesSeparatorAndUnits() {
        thermoreg::StepCharacteristics c;
        c.finalValue = 119.5;
        c.gain = 0.5975;
        c.shape = thermoreg::StepShape{{119.5, 2.25, 80.5}, 170.25, 300.5, 1.5, false};
        const QString unsettled = CharacteristicsDialogText(c, ",");
        QCOMPARE(unsettled, QString("Процесс не установился: увеличьте время расчета\n\n"
                                    "Конечное значение: 119,5 град.\n"
                                    "Коэффициент передачи: 0,5975\n"
                                    "Запаздывание: 2,25 с\n"
                                    "Постоянная времени: 80,5 с\n"
                                    "Время нарастания (10–90 %): 170,25 с\n"
                                    "Время регулирования (±2 %): 300,5 с\n"
                                    "Перерегулирование: 1,5 %\n"
                                    "Процесс установился: нет"));
        c.shape->settled = true;
        QVERIFY(CharacteristicsDialogText(c, ",").startsWith("Конечное значение: 119,5 град.\n"));
        QVERIFY(CharacteristicsDialogText(c, ",").endsWith("Процесс установился: да"));

        // A negative input with no response: only the final value is known.
        const QString undefined = CharacteristicsDialogText(thermoreg::StepCharacteristics{-0.0, {}, {}}, ",");
        QCOMPARE(undefined.count("—"), 7);
        QVERIFY(undefined.startsWith("Конечное значение: 0 град.\n"));
    }

    // The model's line series: the one drawn dashed.
    const QLineSeries* ModelSeries() {
        for (QAbstractSeries* s : form->Series1->chart()->series())
            if (auto* line = qobject_cast<QLineSeries*>(s); line && line->pen().style() == Qt::DashLine) return line;
        return nullptr;
    }

    void modelGoesWithTheNextRun() {
        Run();
        const int seriesPoints = form->Series1->count();
        QVERIFY(!Menu().isModelShown());
        QVERIFY(!ModelSeries());
        Entry(Menu().buildMenu(form.get()).get(), kModelEntry)->trigger();
        QVERIFY(Menu().isModelShown());
        QCOMPARE(form->Series1->count(), seriesPoints);  // not a point of Series1
        QVERIFY(Entry(Menu().buildMenu(form.get()).get(), kModelEntry)->isChecked());

        // What is drawn is the fitted model at the run's times.
        const QLineSeries* overlay = ModelSeries();
        QVERIFY(overlay && overlay->isVisible() && overlay->count() > 100);
        const thermoreg::FirstOrderModel model = Menu().characteristics()->shape->model;
        QVERIFY(model.delay > 1 && model.timeConstant > 10);
        const std::span<const double> times = form->record()->Times();
        for (const QPointF& p : overlay->points()) {
            QVERIFY(std::binary_search(times.begin(), times.end(), p.x()));
            QCOMPARE(p.y(), model.At(p.x()));
        }
        Entry(Menu().buildMenu(form.get()).get(), kModelEntry)->trigger();
        QVERIFY(!Menu().isModelShown());
        QVERIFY(!ModelSeries());
        QVERIFY(!Entry(Menu().buildMenu(form.get()).get(), kModelEntry)->isChecked());

        Menu().setModelShown(true);
        QVERIFY(ModelSeries());
        Run();
        QVERIFY(!Menu().isModelShown());
        QVERIFY(!ModelSeries());
        QVERIFY(!Entry(Menu().buildMenu(form.get()).get(), kModelEntry)->isChecked());
    }

    // With the current run alone the file is the runner's, byte for byte.
    void csvIsTheRunners() {
        Run("20");
        QTemporaryDir dir;
        chosenPath = dir.filePath("run.csv");
        QVERIFY(Entry(Menu().buildMenu(form.get()).get(), kSaveCsvEntry)->isEnabled());
        Entry(Menu().buildMenu(form.get()).get(), kSaveCsvEntry)->trigger();
        QCOMPARE(boxes, QStringList());
        QCOMPARE(dialogPaths.size(), 1);
        QVERIFY(dialogPaths[0].endsWith(".csv"));

        const std::string csv = ReadFile(chosenPath.toStdString());
        const ProcessResult runner = RunBinary({"--csv", "--time", "20"});
        QCOMPARE(runner.exitCode, 0);
        QVERIFY(csv.starts_with("t,T\n"));
        QVERIFY(csv == runner.out);

        // Cancelling the dialog writes nothing and says nothing.
        chosenPath.clear();
        QVERIFY(!Menu().saveCsv());
        QCOMPARE(boxes, QStringList());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.csv"});
    }

    // Runs with the same inputs are the same curve: each keeps a name of its
    // own, in the legend, the CSV, the menu of pinned fields and the
    // dialog, from the moment it starts to after it is pinned.
    void sameInputsGetDistinctNames() {
        const QString base = QStringLiteral("200 град., X=5 R=5 F=5, 10 с");
        Run("10");
        QCOMPARE(Menu().runName(), base);
        Menu().pinCurrentRun();
        Run("10");
        QCOMPARE(Menu().runName(), base + " (2)");
        QCOMPARE(form->Chart1->curve(TemperatureChart::kSeries1)->name, base + " (2)");
        Menu().showCharacteristics();
        QVERIFY(Menu().characteristicsDialog()->windowTitle().endsWith(base + " (2)"));
        Menu().characteristicsDialog()->close();
        QStringList csv;
        for (const auto& c : Menu().csvColumns()) csv << c.name;
        QCOMPARE(csv, (QStringList{base + " (2)", base}));
        // Pinned, it keeps the name the legend has shown; a third is (3).
        Menu().pinCurrentRun();
        Run("10");
        QCOMPARE(Menu().runName(), base + " (3)");
        QStringList names;
        for (const TemperatureChart::CurveId id : form->Chart1->curveIds()) names << form->Chart1->curve(id)->name;
        QCOMPARE(names, (QStringList{base + " (3)", base, base + " (2)"}));
        const auto menu = Menu().buildMenu(form.get());
        QStringList fields;
        for (const QAction* a : Entry(menu.get(), kPinnedFieldEntry)->menu()->actions()) fields << a->text();
        QCOMPARE(fields, (QStringList{base, base + " (2)"}));
        // Other inputs, no suffix; with the pins gone, the plain name again.
        Run("11");
        QCOMPARE(Menu().runName(), QStringLiteral("200 град., X=5 R=5 F=5, 11 с"));
        Menu().pins().clear();
        Run("10");
        QCOMPARE(Menu().runName(), base);
    }

    // "Закрепить кривую" after a completed run keeps it when the next run
    // clears Series1; each pinned run in its own colour, named by its inputs.
    void pinnedRunsStayBesideTheNext() {
        QVERIFY(!EntryTexts(Menu().buildMenu(form.get()).get()).contains(QString::fromUtf16(kPinEntry)));
        Run("20", "2");
        QVERIFY(Menu().canPin());
        auto menu = Menu().buildMenu(form.get());
        QVERIFY(!EntryTexts(menu.get()).contains(QString::fromUtf16(kUnpinAllEntry)));
        Entry(menu.get(), kPinEntry)->trigger();
        QCOMPARE(Menu().pins().count(), 1);
        QVERIFY(!Menu().canPin());  // once
        QVERIFY(!EntryTexts(Menu().buildMenu(form.get()).get()).contains(QString::fromUtf16(kPinEntry)));
        // Characteristics still of the current run.
        QVERIFY(Menu().hasRunData());

        Run("30", "5");
        QVERIFY(form->Chart1->isLegendShown());
        const std::vector<TemperatureChart::CurveId> ids = form->Chart1->curveIds();
        QCOMPARE(ids.size(), std::size_t(2));
        QCOMPARE(ids[0], TemperatureChart::kSeries1);
        QCOMPARE(form->Chart1->curve(ids[0])->name, QString("200 град., X=5 R=5 F=5, 30 с"));
        const ChartCurve* pinned = form->Chart1->curve(ids[1]);
        QCOMPARE(pinned->name, QString("200 град., X=2 R=5 F=5, 20 с"));
        QCOMPARE(pinned->times.size(), std::size_t(2000));
        QCOMPARE(pinned->colour, PinnedCurves::Palette().front());
        QCOMPARE(form->Chart1->timeMax(), 30.0);
        // The pinned run's samples are its own, not the new run's.
        QVERIFY(pinned->values.back() > form->record()->Values().back());

        // The CSV: one t column, a column per curve as named in the legend,
        // empty where the shorter run has no sample.
        QTemporaryDir dir;
        QVERIFY(Menu().saveCsvTo(dir.filePath("both.csv")));
        const std::string csv = ReadFile(dir.filePath("both.csv").toStdString());
        QVERIFY2(csv.starts_with("t,\"200 град., X=5 R=5 F=5, 30 с\",\"200 град., X=2 R=5 F=5, 20 с\"\n"),
                 csv.substr(0, 80).c_str());
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), 3001);
        const std::string at2001 = "\n20.01,";
        QVERIFY(csv.find(at2001) != std::string::npos);
        const std::size_t row = csv.find(at2001) + 1;
        const std::string line = csv.substr(row, csv.find('\n', row) - row);
        QVERIFY2(line.ends_with(","), line.c_str());  // no sample of the 20 s run
        QCOMPARE(std::count(line.begin(), line.end(), ','), 2);

        Entry(Menu().buildMenu(form.get()).get(), kUnpinAllEntry)->trigger();
        QCOMPARE(Menu().pins().count(), 0);
        QVERIFY(!form->Chart1->isLegendShown());
        QCOMPARE(form->Chart1->curveIds().size(), std::size_t(1));
    }

    // Nothing to pin during a run, after a refused one, or after a stop.
    void onlyACompletedRunCanBePinned() {
        form->Edit2->setText("10000");
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(!Menu().canPin());
        form->close();
        QVERIFY(!Menu().canPin());
        QCOMPARE(EntryTexts(Menu().buildMenu(form.get()).get()), kFieldOnly);
        form->show();
        Run("1");
        QVERIFY(Menu().canPin());
        Run("1", "5", "abc");
        QVERIFY(Menu().canPin());  // the refused run left the last one
        Menu().pinCurrentRun();
        QVERIFY(!Menu().canPin());
    }

    // At most eight pinned curves: the ninth drops the oldest and takes its
    // colour; each colour once.
    void ninthPinDropsTheOldest() {
        PinnedCurves& pins = Menu().pins();
        std::vector<PinnedCurves::CurveId> ids;
        for (int i = 1; i <= 9; ++i)
            ids.push_back(pins.pin(QString("curve %1").arg(i), std::vector<QPointF>{{0, double(i)}, {10, double(i)}}));
        QCOMPARE(pins.count(), PinnedCurves::kMaxPinned);
        QVERIFY(!form->Chart1->hasCurve(ids[0]));
        const std::vector<PinnedCurves::Entry> entries = pins.entries();
        QCOMPARE(entries.front().name, QString("curve 2"));
        QCOMPARE(entries.back().name, QString("curve 9"));
        std::vector<QColor> colours;
        for (const auto& e : entries) colours.push_back(form->Chart1->curve(e.id)->colour);
        QCOMPARE(colours.back(), PinnedCurves::Palette().front());  // the one curve 1 gave back
        for (const QColor& c : PinnedCurves::Palette()) QCOMPARE(std::count(colours.begin(), colours.end(), c), 1);
        QCOMPARE(form->Chart1->temperatureMax(), 9.0);
        QCOMPARE(form->Chart1->temperatureMin(), 2.0);
        // Other windows' curves save like runs.
        QVERIFY(Menu().hasCurves());
        QCOMPARE(Menu().csvColumns().size(), std::size_t(8));
        QVERIFY(pins.unpin(ids[4]));
        QVERIFY(!pins.unpin(ids[4]));
        QCOMPARE(pins.count(), 7);
    }

    void runCurveNames() {
        thermoreg::RunInputs in;
        QCOMPARE(RunCurveName(in), QString("200 град., X=5 R=5 F=5, 500 с"));
        in.inputTemperature = -50;
        in.sensor = {11, 2, 10};
        in.seconds = 1;
        QCOMPARE(RunCurveName(in), QString("-50 град., X=11 R=2 F=10, 1 с"));
    }

    // Every window's dialog starts in the folder of the last save that
    // succeeded: not where a cancelled dialog or a failed save pointed.
    void saveDialogsShareTheLastGoodFolder() {
        QTemporaryDir good;
        const QString before = SavePathDialog::folder();
        Run();
        chosenPath = good.filePath("chart.png");
        QVERIFY(Menu().savePng());
        chosenPath = "/proc/test.png";  // a folder that takes no new file
        QVERIFY(!Menu().savePng());
        QCOMPARE(boxes, QStringList{"Не удалось сохранить файл /proc/test.png: в этой папке нельзя создать файл."});
        chosenPath.clear();
        QVERIFY(!Menu().saveCsv());
        QVERIFY(!Menu().saveCsv());
        QCOMPARE(dialogPaths, QStringList({QDir(before).filePath("thermoreg.png"),
                                           good.filePath("thermoreg.png"), good.filePath("thermoreg.csv"),
                                           good.filePath("thermoreg.csv")}));

        // The other windows' dialogs start there too.
        QStringList asked;
        const auto ask = [&](QWidget*, const QString&, const QString& name, const QString&) {
            asked << name;
            return QString();
        };
        RegulatorWindow::setSaveFileDialog(ask);
        FieldWindow::setSaveFileDialog(ask);
        const auto restore = qScopeGuard([] {
            RegulatorWindow::setSaveFileDialog({});
            FieldWindow::setSaveFileDialog({});
        });
        RegulatorWindow* regulator = form->showRegulatorWindow();
        QVERIFY(regulator);
        QSignalSpy simulated(regulator, &RegulatorWindow::runsFinished);
        regulator->simulate();
        if (simulated.count() == 0) QVERIFY(simulated.wait(60000));
        QVERIFY(!regulator->savePng());
        FieldWindow* field = form->showFieldWindow();
        for (QPushButton* b : field->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Сохранить PNG…")) b->click();
        QCOMPARE(asked.size(), 2);
        for (const QString& path : asked) QCOMPARE(QFileInfo(path).absolutePath(), good.path());
        // That folder removed, they start at home again.
        QVERIFY(good.remove());
        QCOMPARE(SavePathDialog::folder(), QDir::homePath());
    }

    // A window's style sheet (the regulator's fields in Comic Sans) does not
    // reach into its save dialog: the dialog's texts are in the normal font.
    void saveDialogKeepsTheNormalFont() {
        QWidget styled;
        styled.setStyleSheet("QLineEdit, QComboBox { font: bold 14px \"Comic Sans MS\"; } QPushButton { font: bold 16px \"Arial\"; }");
        const std::unique_ptr<QFileDialog> dialog = SavePathDialog::makeDialog(&styled, "c", "/tmp/x.png", "PNG (*.png)");
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QFont normal = QApplication::font();
        int checked = 0;
        for (const QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w) && !qobject_cast<const QPushButton*>(w))
                continue;
            QCOMPARE(w->font().family(), normal.family());
            QVERIFY2(!w->font().bold(), qPrintable(w->objectName()));
            QCOMPARE(w->font().pointSizeF(), normal.pointSizeF());
            ++checked;
        }
        QVERIFY(checked >= 3);  // the name field, the type box, the buttons
        dialog->reject();
    }

    // The platform's dialog must not open a file to show its icon or type:
    // a read in /proc can block for ever. A file whose name says nothing
    // and whose bytes say PNG is only a file to it.
    void saveDialogNeverReadsFiles() {
        QTemporaryDir dir;
        const QString path = dir.filePath("noname");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QImage(4, 4, QImage::Format_RGB32).save(&file, "PNG");
        }
        QCOMPARE(QMimeDatabase().mimeTypeForFile(path).name(), QString("image/png"));  // what a read finds
        const std::unique_ptr<QFileDialog> dialog =
            SavePathDialog::makeDialog(form.get(), "c", dir.filePath("x.png"), "PNG (*.png)");
        // In /proc, with the type column, it lists and paints; reading
        // /proc/kmsg (root may) would block it for ever.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory("/proc");
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::qWait(200);
        QVERIFY(!dialog->grab().isNull());
        dialog->reject();
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(dialog->testOption(QFileDialog::DontUseCustomDirectoryIcons));
        QAbstractFileIconProvider* icons = dialog->iconProvider();
        QVERIFY(dynamic_cast<thermoreg::NameOnlyIconProvider*>(icons));
        QCOMPARE(icons->type(QFileInfo(path)), QString("Файл"));
        QCOMPARE(icons->type(QFileInfo(dir.path())), QString("Папка"));
        QVERIFY(!icons->icon(QFileInfo(path)).isNull());
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    }

    void pngIsTwiceTheChart() {
        Run();
        QTemporaryDir dir;
        chosenPath = dir.filePath("chart.png");
        Entry(Menu().buildMenu(form.get()).get(), kSavePngEntry)->trigger();
        QCOMPARE(boxes, QStringList());
        QImage image;
        QVERIFY(image.load(chosenPath, "PNG"));
        QCOMPARE(image.size(), form->Chart1->size() * 2);
    }

    void failedSaveLeavesNothing_data() {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("target");  // in a fresh folder
        QTest::addColumn<QString>("reason");
        const QString missing = "нет такой папки", folder = "на месте файла находится папка с тем же именем",
                      file = "в пути к файлу вместо папки находится файл";
        QTest::newRow("csv, folder missing") << true << "missing/run.csv" << missing;
        QTest::newRow("csv, target is a folder") << true << "taken" << folder;
        QTest::newRow("csv, a file for a folder") << true << "plain/run.csv" << file;
        QTest::newRow("png, folder missing") << false << "missing/chart.png" << missing;
        QTest::newRow("png, target is a folder") << false << "taken" << folder;
    }
    void failedSaveLeavesNothing() {
        QFETCH(bool, csv);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        Run("20");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        {
            QFile plain(dir.filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        const QString path = dir.filePath(target);
        QVERIFY(csv ? !Menu().saveCsvTo(path) : !Menu().savePngTo(path));

        QCOMPARE(boxes, QStringList{"Не удалось сохранить файл " + QDir::toNativeSeparators(path) + ": " + reason + "."});
        // No half file, no temporary one left beside it, the folder untouched.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"plain", "taken"}));
        QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
        QCOMPARE(QDir(dir.filePath("taken")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // The reason from errno where Qt gives none, Qt's own text for the rest.
    void saveFailureReasons_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no space") << ENOSPC << "на диске нет места";
        QTest::newRow("quota") << EDQUOT << "на диске нет места";
        QTest::newRow("no permission") << EACCES << "нет прав на запись";
        QTest::newRow("not permitted") << EPERM << "нет прав на запись";
        QTest::newRow("read-only") << EROFS << "файловая система доступна только для чтения";
        QTest::newRow("folder takes no new file") << ENOENT << "в этой папке нельзя создать файл";
        QTest::newRow("too large") << EFBIG << "файл больше, чем разрешено";
        QTest::newRow("other") << EIO << "Qt's text";
        QTest::newRow("none") << 0 << "Qt's text";
    }
    void saveFailureReasons() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QCOMPARE(thermoreg::SaveFailureReason(dir.filePath("run.csv"), error, "Qt's text"), reason);
    }

    // No room halfway through: the file that was there stays as it was. A
    // file size limit makes the write fail even for root.
    void noRoomKeepsTheOldFile_data() {
        QTest::addColumn<bool>("csv");
        QTest::newRow("csv") << true;
        QTest::newRow("png") << false;
    }
    void noRoomKeepsTheOldFile() {
        QFETCH(bool, csv);
        Run();
        QTemporaryDir dir;
        const QString path = dir.filePath(csv ? "run.csv" : "chart.png");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;  // well below either file
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = csv ? Menu().saveCsvTo(path) : Menu().savePngTo(path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!written);
        // Qt sees a short write and says "Unknown error"; errno knows.
        QCOMPARE(boxes, QStringList{"Не удалось сохранить файл " + QDir::toNativeSeparators(path) +
                                    ": файл больше, чем разрешено."});
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
        QCOMPARE(ReadFile(path.toStdString()), std::string("old"));
    }
};

QTEST_MAIN(TestChartMenu)
#include "test_chart_menu.moc"

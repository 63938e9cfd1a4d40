// The window "Синтез регулятора": rules and fields, refusals, the loop on
// worker threads against the core run the same way, comparing the rules,
// stopping, and the saves.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QHeaderView>
#include <QGraphicsView>
#include <QGraphicsSimpleTextItem>
#include <QChart>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <map>
#include <set>

#include "control/closed_loop.h"
#include "control/loop_figures.h"
#include "control/loop_margins.h"
#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "record_of_run.h"
#include "chart/curve_palette.h"
#include "chart/chart_gesture_view.h"
#include "chart/frequency_chart.h"
#include "regulator_window/regulator_chart_menu.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "regulator_window/regulator_charts.h"
#include "regulator_window/regulator_frequency.h"
#include "regulator_window/regulator_results.h"
#include "run/headless_run.h"
#include "regulator_window/regulator_field_value.h"
#include "regulator_window/regulator_fields.h"
#include "regulator_window/regulator_window.h"
#include "chart/temperature_chart.h"
#include "text/temperature_text.h"
#include "control/tuning_rules.h"
#include "unit1.h"
#include "plant/step_response_plant.h"
#include "main_window/chart_menu.h"

using namespace thermoreg;

namespace {

QStringList& Messages() {
    static QStringList messages;
    return messages;
}

template <typename W>
W* Child(const RegulatorWindow& w, const char* name) {
    W* child = w.findChild<W*>(QString::fromLatin1(name));
    if (!child) qFatal("no child %s", name);
    return child;
}

QLineEdit* Edit(const RegulatorWindow& w, const char* name) { return Child<QLineEdit>(w, name); }

// A click on the button, then the event loop until the runs have ended.
bool ClickAndWait(RegulatorWindow& w, const char* button) {
    QSignalSpy finished(&w, &RegulatorWindow::runsFinished);
    Child<QPushButton>(w, button)->click();
    return finished.count() == 1 || finished.wait(60000);
}

// Types the text into the field as a user does (textEdited follows).
void TypeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A computed value as a field shows it: about 6 significant digits.
QString Shown(double v) { return ShownDecimal(v, ","); }
// A table cell's text: thousands apart with a no-break space.
QString Cell(const std::optional<double>& v) { return QString::fromStdString(GroupThousands(ResultText(v, ","), "\u00A0")); }

// The shortest round-trip field of a CSV row as a double.
double Field(const QByteArray& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) qFatal("not a number: %s", text.constData());
    return v;
}

QStringList CurveNames(const TemperatureChart* chart) {
    QStringList names;
    for (const TemperatureChart::CurveId id : chart->curveIds()) names << chart->curve(id)->name;
    return names;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The texts the chart draws (titles, tick labels, legend).
QStringList SceneTexts(const TemperatureChart* chart) {
    QStringList texts;
    for (const QGraphicsItem* item : chart->findChild<QGraphicsView*>()->scene()->items())
        if (const auto* text = dynamic_cast<const QGraphicsSimpleTextItem*>(item); text && text->isVisible())
            texts << text->text();
    return texts;
}

// The plot area's left and right edge in the window's coordinates.
std::pair<double, double> PlotEdges(const TemperatureChart* chart, const QWidget* window) {
    const QGraphicsView* view = chart->findChild<QGraphicsView*>();
    for (QGraphicsItem* item : view->scene()->items())
        if (const QGraphicsObject* object = item->toGraphicsObject())
            if (const auto* qchart = qobject_cast<const QChart*>(object)) {
                const QRectF plot = qchart->mapRectToScene(qchart->plotArea());
                const QPoint left = view->mapTo(window, view->mapFromScene(plot.topLeft()));
                const QPoint right = view->mapTo(window, view->mapFromScene(plot.topRight()));
                return {left.x(), right.x()};
            }
    return {-1, -1};
}

// The plant's response the window's worker made (the core's own, which its
// tests hold against a run from zero), once it has one.
std::shared_ptr<const thermoreg::PlantResponse> WindowPlant(const RegulatorWindow& w) {
    return w.plantJob().response();
}

}  // namespace

class TestRegulatorWindow : public QObject {
    Q_OBJECT

    std::shared_ptr<const RunRecord> plant_;  // the default run: 200, X = R = F = 5, 500 s
    FopdtModel model_;

    // A window on the default plant with a short loop.
    std::unique_ptr<RegulatorWindow> Window(int seconds = 20) {
        auto w = std::make_unique<RegulatorWindow>(plant_);
        Edit(*w, "TimeEdit")->setText(QString::number(seconds));
        return w;
    }

    void SetType(RegulatorWindow& w, ControllerType t) { Child<QComboBox>(w, "TypeBox")->setCurrentIndex(int(t)); }
    void SetRule(RegulatorWindow& w, int index) { Child<QComboBox>(w, "RuleBox")->setCurrentIndex(index); }

private slots:
    void initTestCase() {
        qputenv("LC_ALL", "ru_RU.UTF-8");  // fields with ","
        QVERIFY2(UserDecimalSeparator() == ",", "the test locale ru_RU.UTF-8 is missing (LOCPATH)");
        RegulatorWindow::setMessageBoxHandler([](const QString&, const QString& text) { Messages() << text; });
        plant_ = RecordOfRun(200, 500);
        QVERIFY(plant_);
        const int n = plant_->Steps();
        const auto m = FitFopdt(plant_->Times(n), plant_->Values(0, n), 200);
        QVERIFY(m);
        model_ = *m;
    }

    void init() { Messages().clear(); }

    void cleanupTestCase() {
        RegulatorWindow::setMessageBoxHandler({});
        RegulatorWindow::setSaveFileDialog({});
    }

    // The main chart's menu opens the window for its completed run.
    // A column's caption says where its figure comes from, as its source in
    // the column table does: "(объект)" for the plant's, "(модель)" (or the
    // model's error) for the fitted model's and its prediction's, neither
    // for the grid's loop.
    void resultColumnsSayWhereTheirFigureComesFrom() {
        for (std::size_t i = 0; i < kResultColumns; ++i) {
            const ResultColumnEntry& c = kResultColumnTable[i];
            const QString caption = QString::fromUtf8(c.caption.data(), qsizetype(c.caption.size()));
            QCOMPARE(std::size_t(c.column), i);
            QCOMPARE(caption.contains(QStringLiteral("(объект)")), c.source == ResultSource::Plant);
            const bool model = c.source == ResultSource::Model || c.source == ResultSource::Prediction;
            const bool saysModel =
                caption.contains(QStringLiteral("(модель)")) || caption.startsWith(QStringLiteral("Ошибка модели"));
            QVERIFY2(saysModel == model, qPrintable(caption));
        }
    }

    void openedFromTheMainChartsMenu() {
        TForm1 form;
        form.Edit2->setText("20");
        const auto entries = [&] {
            QStringList texts;
            if (const auto menu = form.chartMenu()->buildMenu(&form))
                for (const QAction* a : menu->actions())
                    if (a->isEnabled()) texts << a->text();
            return texts;
        };
        const QString entry = QString::fromUtf16(kRegulatorEntry);
        QVERIFY(!entries().contains(entry));
        QSignalSpy finished(&form, &TForm1::runFinished);
        form.Button3->click();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QVERIFY(entries().contains(entry));
        const auto menu = form.chartMenu()->buildMenu(&form);
        for (QAction* a : menu->actions())
            if (a->text() == entry) a->trigger();
        QPointer<RegulatorWindow> w = form.regulatorWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowTitle(), QStringLiteral("Синтез регулятора — 200 град., X=5 R=5 F=5, 20 с"));
        const QSize screen = form.screen()->availableGeometry().size();
        // Fits the screen, as far as its laid-out minimum allows (the offscreen screen is small).
        QVERIFY2(w->width() <= screen.width() && w->height() <= std::max(screen.height(), w->minimumHeight()),
                 qPrintable(QStringLiteral("%1x%2 on a %3x%4 screen")
                                .arg(w->width()).arg(w->height()).arg(screen.width()).arg(screen.height())));
        QCOMPARE(w->plantRun(), form.record());
        QCOMPARE(Edit(*w, "TimeEdit")->text(), QStringLiteral("20"));
        const int n = form.record()->Steps();
        const auto fit = FitFopdt(form.record()->Times(n), form.record()->Values(0, n), 200);
        QVERIFY(fit && w->model());
        QCOMPARE(w->model()->timeConstant, fit->timeConstant);
        w->close();  // deletes itself
        QTRY_VERIFY(w.isNull());
    }

    // Opened from the main window on this test's screen (also 1280x720 and
    // 1366x768): within the screen, titled with its run, a second one
    // cascaded; every field reachable through the column's scroll bar, the
    // buttons, the progress bar and the table's scroll bar in sight.
    void fitsTheScreenAndCascades() {
        TForm1 form;
        form.Edit2->setText("20");
        form.show();
        QSignalSpy finished(&form, &TForm1::runFinished);
        form.Button3->click();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        const QPointer<RegulatorWindow> first = form.showRegulatorWindow();
        const QPointer<RegulatorWindow> second = form.showRegulatorWindow();
        QVERIFY(first && second && first != second);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        const QRect available = form.screen()->availableGeometry();
        for (RegulatorWindow* w : {first.data(), second.data()}) {
            QCOMPARE(w->windowTitle(), QStringLiteral("Синтез регулятора — 200 град., X=5 R=5 F=5, 20 с"));
            QVERIFY2(available.contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                    .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                                    .arg(available.width()).arg(available.height())));
            const auto inSight = [w](const QWidget* c) {
                return c->isVisible() && w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size()));
            };
            for (const char* name : {"SimulateButton", "CompareButton", "SaveCsvButton", "SavePngButton",
                                     "StopButton", "ProgressBar"})
                QVERIFY2(inSight(Child<QWidget>(*w, name)), name);
            auto* scroll = Child<QScrollArea>(*w, "InputsScroll");
            for (QLineEdit* e : scroll->widget()->findChildren<QLineEdit*>()) {
                // The whole field, not only its cursor (which is all that
                // ensureWidgetVisible() asks for).
                const QPoint centre = e->mapTo(scroll->widget(), e->rect().center());
                scroll->ensureVisible(centre.x(), centre.y(), e->width() / 2 + 1, e->height() / 2 + 1);
                const QRect shown(e->mapTo(scroll->viewport(), QPoint(0, 0)), e->size());
                QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(e->objectName()));
            }
            auto* table = Child<QTableWidget>(*w, "ResultsTable");
            QVERIFY(inSight(table));
            QVERIFY(table->height() >= 3 * table->verticalHeader()->defaultSectionSize());
        }
        QCOMPARE(second->frameGeometry().topLeft(), first->frameGeometry().topLeft() + QPoint(32, 32));
        // The table's right columns: its scroll bar shows and reaches them.
        QVERIFY(ClickAndWait(*second, "CompareButton"));
        auto* table = Child<QTableWidget>(*second, "ResultsTable");
        const int last = table->columnCount() - 1;
        table->scrollTo(table->model()->index(0, last));
        QVERIFY(table->columnViewportPosition(last) + table->columnWidth(last) <= table->viewport()->width() + 1);
        if (table->horizontalScrollBar()->maximum() > 0) {
            const QScrollBar* bar = table->horizontalScrollBar();
            QVERIFY(bar->isVisible());
            QVERIFY(second->rect().contains(QRect(bar->mapTo(second, QPoint(0, 0)), bar->size())));
        }
        first->close();
        second->close();
    }

    // The plant's model is the run's fit; the rules that apply to each type
    // are the table's; choosing one fills Kc, Ti, Td and N with its gains.
    void ruleChoiceFillsTheGains() {
        auto w = Window();
        QCOMPARE(w->model().has_value(), true);
        QCOMPARE(w->model()->gain, model_.gain);
        QCOMPARE(w->model()->delay, model_.delay);
        QCOMPARE(w->model()->timeConstant, model_.timeConstant);
        QCOMPARE(w->controllerType(), ControllerType::PI);
        QCOMPARE(w->rule(), std::optional(TuningRule::Simc));
        QCOMPARE(Edit(*w, "TcEdit")->text(), Shown(model_.delay));
        QCOMPARE(Edit(*w, "LambdaEdit")->text(), Shown(model_.timeConstant));

        const std::map<ControllerType, std::set<int>> applies = {
            {ControllerType::P, {1, 2}}, {ControllerType::PI, {0, 1, 2, 3, 4}}, {ControllerType::PID, {1, 2, 3}}};
        auto* items = qobject_cast<QStandardItemModel*>(Child<QComboBox>(*w, "RuleBox")->model());
        for (const auto& [type, rules] : applies) {
            SetType(*w, type);
            for (int i = 0; i < kMsRuleIndex; ++i) {
                QCOMPARE(items->item(i)->isEnabled(), rules.count(i) == 1);
                if (!rules.count(i)) continue;
                SetRule(*w, i);
                const auto g = Tune(kTuningRules[std::size_t(i)], type, model_);
                QVERIFY(g);
                QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(g->kc));
                QCOMPARE(Edit(*w, "TiEdit")->text(), type == ControllerType::P ? QStringLiteral("∞") : Shown(g->ti));
                QCOMPARE(Edit(*w, "TdEdit")->text(), Shown(g->td));
                QCOMPARE(Edit(*w, "FilterEdit")->text(), QStringLiteral("10"));
                QCOMPARE(Edit(*w, "TiEdit")->isEnabled(), type != ControllerType::P);
                QCOMPARE(Edit(*w, "TdEdit")->isEnabled(), type == ControllerType::PID);
                QCOMPARE(Edit(*w, "TcEdit")->isEnabled(), i == 0);
                QCOMPARE(Edit(*w, "LambdaEdit")->isEnabled(), i == 4);
            }
            QCOMPARE(items->item(kMsRuleIndex)->isEnabled(), true);
            QCOMPARE(items->item(kManualRuleIndex)->isEnabled(), true);
        }
        // A type the rule has not: the first rule that has it.
        SetType(*w, ControllerType::PI);
        SetRule(*w, 0);
        SetType(*w, ControllerType::PID);
        QCOMPARE(w->rule(), std::optional(TuningRule::ZieglerNichols));
    }

    // Editing a gain or N is tuning by hand; editing the rule's own
    // parameter keeps the rule and tunes again with it.
    void editingSwitchesToManual_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("Kc") << "KcEdit";
        QTest::newRow("Ti") << "TiEdit";
        QTest::newRow("Td") << "TdEdit";
        QTest::newRow("N") << "FilterEdit";
    }
    void editingSwitchesToManual() {
        QFETCH(QString, field);
        auto w = Window();
        SetType(*w, ControllerType::PID);
        SetRule(*w, 3);  // AMIGO
        const QString kc = Edit(*w, "KcEdit")->text(), ti = Edit(*w, "TiEdit")->text(),
                      td = Edit(*w, "TdEdit")->text();
        QLineEdit* edit = Edit(*w, field.toLatin1().constData());
        TypeInto(edit, QStringLiteral("2,5"));
        QCOMPARE(w->rule(), std::nullopt);
        QCOMPARE(Child<QComboBox>(*w, "RuleBox")->currentText(), QStringLiteral("Вручную"));
        QCOMPARE(edit->text(), QStringLiteral("2,5"));
        // The other fields keep the rule's values.
        if (field != "KcEdit") QCOMPARE(Edit(*w, "KcEdit")->text(), kc);
        if (field != "TiEdit") QCOMPARE(Edit(*w, "TiEdit")->text(), ti);
        if (field != "TdEdit") QCOMPARE(Edit(*w, "TdEdit")->text(), td);
    }

    // By hand, a type without Ti or Td shows them as "∞" and 0 and runs
    // without them; going back brings the typed values back.
    void manualTypeChange() {
        auto w = Window(2);
        SetType(*w, ControllerType::PID);
        SetRule(*w, kManualRuleIndex);
        Edit(*w, "KcEdit")->setText("3");
        Edit(*w, "TiEdit")->setText("30");
        Edit(*w, "TdEdit")->setText("2");
        SetType(*w, ControllerType::P);
        QCOMPARE(w->rule(), std::nullopt);
        QCOMPARE(Edit(*w, "TiEdit")->text(), QStringLiteral("∞"));
        QCOMPARE(Edit(*w, "TdEdit")->text(), QStringLiteral("0"));
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(Messages(), QStringList());
        const PidGains g = w->runs()[0].record.Settings().gains;
        QCOMPARE(g.kc, 3.0);
        QCOMPARE(g.ti, kNoIntegral);
        QCOMPARE(g.td, 0.0);
        QCOMPARE(QString::fromStdString(w->runs()[0].name), QStringLiteral("Вручную, П"));
        SetType(*w, ControllerType::PID);
        QCOMPARE(Edit(*w, "TiEdit")->text(), QStringLiteral("30"));
        QCOMPARE(Edit(*w, "TdEdit")->text(), QStringLiteral("2"));
    }

    void ruleParameterTunesAgain() {
        auto w = Window();
        SetRule(*w, 0);  // SIMC, τc
        TypeInto(Edit(*w, "TcEdit"), QStringLiteral("3.5"));
        QCOMPARE(w->rule(), std::optional(TuningRule::Simc));
        auto g = Tune(TuningRule::Simc, ControllerType::PI, model_, TuningParameters{3.5, std::nullopt});
        QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(g->kc));
        QCOMPARE(Edit(*w, "TiEdit")->text(), Shown(g->ti));
        SetRule(*w, 4);  // λ
        TypeInto(Edit(*w, "LambdaEdit"), QStringLiteral("20"));
        g = Tune(TuningRule::Lambda, ControllerType::PI, model_, TuningParameters{std::nullopt, 20});
        QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(g->kc));
        QCOMPARE(w->rule(), std::optional(TuningRule::Lambda));
        // An empty field is the default, λ = τ; halfway through typing a
        // number the gains wait.
        TypeInto(Edit(*w, "LambdaEdit"), QStringLiteral("-"));
        g = Tune(TuningRule::Lambda, ControllerType::PI, model_);
        QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(g->kc));
        TypeInto(Edit(*w, "LambdaEdit"), QStringLiteral("5,"));
        QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(Tune(TuningRule::Lambda, ControllerType::PI, model_,
                                                         TuningParameters{std::nullopt, 5})->kc));
    }

    // A bad field is refused with a message naming it, and the results of
    // the last run stay as they were.
    void badFieldIsRefusedAndNothingCleared_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("named");
        const int p = int(ControllerType::P), pi = int(ControllerType::PI), pid = int(ControllerType::PID);
        const QString sim = "SimulateButton", cmp = "CompareButton";
        QTest::newRow("Kc text") << "KcEdit" << "abc" << pi << sim << "«Kc»";
        QTest::newRow("Kc zero") << "KcEdit" << "0" << pi << sim << "«Kc»";
        QTest::newRow("Kc empty") << "KcEdit" << " " << p << sim << "«Kc»";
        QTest::newRow("Kc inf") << "KcEdit" << "inf" << pi << sim << "«Kc»";
        QTest::newRow("Kc two points") << "KcEdit" << "1,2,3" << pi << sim << "«Kc»";
        QTest::newRow("Ti negative") << "TiEdit" << "-1" << pi << sim << "«Ti, с»";
        QTest::newRow("Td negative") << "TdEdit" << "-0,5" << pid << sim << "«Td, с»";
        QTest::newRow("N zero") << "FilterEdit" << "0" << pi << sim << "«N»";
        QTest::newRow("N compare") << "FilterEdit" << "x" << pi << cmp << "«N»";
        QTest::newRow("setpoint") << "SetpointEdit" << "1e999" << pi << sim << "«Уставка, град.»";
        QTest::newRow("weight above one") << "SetpointWeightEdit" << "1,01" << pi << sim << "«Вес уставки b»";
        QTest::newRow("weight negative") << "SetpointWeightEdit" << "-0,1" << pid << cmp << "«Вес уставки b»";
        QTest::newRow("weight text") << "SetpointWeightEdit" << "b" << pi << sim << "«Вес уставки b»";
        QTest::newRow("limits") << "UminEdit" << "1001" << pi << cmp << "«Нижний предел u, град.»";
        QTest::newRow("period off the grid") << "SampleEdit" << "0,015" << pi << sim << "«Период дискретизации, с»";
        QTest::newRow("period too long") << "SampleEdit" << "10.01" << pi << sim << "«Период дискретизации, с»";
        QTest::newRow("load") << "LoadEdit" << "--1" << pi << sim << "«Возмущение, град.»";
        QTest::newRow("load time") << "LoadTimeEdit" << "пять" << pi << cmp << "«Время возмущения, с»";
        QTest::newRow("time zero") << "TimeEdit" << "0" << pi << sim << "«Время моделирования, с»";
        QTest::newRow("time fraction") << "TimeEdit" << "1,5" << pi << cmp << "«Время моделирования, с»";
        QTest::newRow("tc") << "TcEdit" << "0" << pi << sim << "«τc, с»";
        QTest::newRow("tc compare") << "TcEdit" << "?" << pi << cmp << "«τc, с»";
        QTest::newRow("lambda compare") << "LambdaEdit" << "-3" << pi << cmp << "«λ, с»";
        // The loop's own bounds, told by the settings' check.
        QTest::newRow("Kc past the bound") << "KcEdit" << "1e13" << pi << sim << "Kc";
        QTest::newRow("Ti below half the period") << "TiEdit" << "0,004" << pi << sim << "Ti (0.004 с)";
        QTest::newRow("Tt below half the period") << "TdEdit" << "1e-9" << pid << sim << "Tt = √(Ti·Td)";
        QTest::newRow("N past the bound") << "FilterEdit" << "1e7" << pid << sim << "N";
        QTest::newRow("setpoint past the bound") << "SetpointEdit" << "-1e13" << pi << cmp << "Уставка";
    }
    void badFieldIsRefusedAndNothingCleared() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, button);
        QFETCH(QString, named);
        auto w = Window(5);
        SetType(*w, ControllerType(type));
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w->runs().size(), std::size_t(1));
        const RunRecord* before = w->runs()[0].record.Record().get();
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        const QString kcCell = table->item(0, 1)->text();

        Edit(*w, field.toLatin1().constData())->setText(text);
        QVERIFY(ClickAndWait(*w, button.toLatin1().constData()));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].contains(named), qPrintable(Messages()[0]));
        QVERIFY(!w->isRunning());
        QCOMPARE(w->runs().size(), std::size_t(1));
        QCOMPARE(w->runs()[0].record.Record().get(), before);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), kcCell);
        QVERIFY(Child<QPushButton>(*w, "SimulateButton")->isEnabled());
    }

    // A bound the loop's own check refuses is named by the field's label
    // first, as the runner names its option; the window has no bound of its
    // own beside the core's.
    void loopRefusalNamesItsField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("start");
        const int pi = int(ControllerType::PI), pid = int(ControllerType::PID);
        QTest::newRow("Kc") << "KcEdit" << "1e13" << pi << "Поле «Kc»: Коэффициент усиления Kc";
        QTest::newRow("Ti") << "TiEdit" << "0,004" << pi << "Поле «Ti, с»: Постоянная интегрирования Ti";
        QTest::newRow("Td") << "TdEdit" << "-1" << pid << "Поле «Td, с»: Постоянная дифференцирования Td";
        QTest::newRow("N") << "FilterEdit" << "0" << pi << "Поле «N»: Фильтр производной N";
        QTest::newRow("setpoint") << "SetpointEdit" << "-1e13" << pi << "Поле «Уставка, град.»: Уставка";
        QTest::newRow("b") << "SetpointWeightEdit" << "1,5" << pi << "Поле «Вес уставки b»: Вес уставки b";
        QTest::newRow("limits") << "UminEdit" << "1001" << pi << "Поле «Нижний предел u, град.»: Нижний предел";
        QTest::newRow("load") << "LoadEdit" << "2e12" << pi << "Поле «Возмущение, град.»: Возмущение";
    }
    void loopRefusalNamesItsField() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, start);
        auto w = Window(5);
        SetType(*w, ControllerType(type));
        Edit(*w, field.toLatin1().constData())->setText(text);
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].startsWith(start), qPrintable(Messages()[0]));
        QVERIFY(w->runs().empty());
    }

    // Why a field is refused: a number beyond a double's range is said to be
    // out of range, on either side of it; anything else is not a number.
    void fieldReasons_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");  // empty: accepted
        const QString kc = "Значение «%1» в поле «Kc» ";
        const QString large = "вне допустимого диапазона: по модулю больше 1,7976931348623157e+308";
        const QString small = "вне допустимого диапазона: по модулю меньше 5e-324, но не ноль";
        QTest::newRow("overflow") << "1e309" << kc.arg("1e309") + large;
        QTest::newRow("negative overflow") << "-2e308" << kc.arg("-2e308") + large;
        QTest::newRow("past long double") << "1e99999" << kc.arg("1e99999") + large;
        QTest::newRow("underflow") << "1e-400" << kc.arg("1e-400") + small;
        QTest::newRow("far underflow") << "-1e-99999" << kc.arg("-1e-99999") + small;
        QTest::newRow("subnormal") << "1e-310" << QString();
        QTest::newRow("largest") << "1,7976931348623157e308" << QString();
        QTest::newRow("word") << "abc" << kc.arg("abc") + "не является числом";
        QTest::newRow("inf") << "inf" << kc.arg("inf") + "не является числом";
        QTest::newRow("exponent only") << "1e" << kc.arg("1e") + "не является числом";
    }
    void fieldReasons() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            ReadDecimal("Kc", text.toStdString(), ",");
            QVERIFY2(message.isEmpty(), "accepted");
        } catch (const FieldError& e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    // Table cells: five significant digits with the user's separator.
    void cellTexts() {
        const std::pair<std::optional<double>, const char*> cases[] = {
            {6.824814973481866, "6,8248"}, {47.96957408787722, "47,97"},   {0.0337029, "0,033703"},
            {99505.4, "99505"},            {118334.6, "118335"},            {-264870.2, "-264870"},
            {2.5e-7, "2,5e-07"},           {0.0, "0"},                      {1e300, "1e+300"},
            {kNoIntegral, "∞"},            {std::nullopt, "—"}};
        for (const auto& [value, text] : cases) QCOMPARE(QString::fromStdString(ResultText(value, ",")), QString::fromUtf8(text));
    }

    // The window's loop is the core's for the same settings, read from the
    // fields with either separator; its table row holds the core's margins
    // and figures.
    void simulatedRowIsTheCoresLoop() {
        auto w = Window(30);
        SetRule(*w, kManualRuleIndex);
        Edit(*w, "KcEdit")->setText("6.5");
        Edit(*w, "TiEdit")->setText("47,25");
        SetType(*w, ControllerType::PID);
        Edit(*w, "TdEdit")->setText("1,5");
        Edit(*w, "FilterEdit")->setText("8");
        Edit(*w, "SetpointEdit")->setText("80,5");
        Edit(*w, "SetpointWeightEdit")->setText("0,6");
        Edit(*w, "UmaxEdit")->setText("400");
        Edit(*w, "SampleEdit")->setText("0,05");
        Edit(*w, "LoadEdit")->setText("-20");
        Edit(*w, "LoadTimeEdit")->setText("12.5");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w->runs().size(), std::size_t(1));

        LoopSettings s;
        s.gains = {6.5, 47.25, 1.5};
        s.filter = 8;
        s.setpoint = 80.5;
        s.setpointWeight = 0.6;
        s.umax = 400;
        s.sampleSteps = 5;
        s.disturbance = -20;
        s.disturbanceTime = 12.5;
        s.seconds = 30;
        ClosedLoopRun core;
        const LoopRecord expected = core.Run(s, model_);
        const LoopRecord& got = w->runs()[0].record;
        const int n = expected.Steps();
        QCOMPARE(got.Steps(), n);
        QVERIFY(got.Completed());
        for (int i = 0; i < n; ++i) {
            QVERIFY(SameBits(got.Y(n)[i], expected.Y(n)[i]));
            QVERIFY(SameBits(got.U(n)[i], expected.U(n)[i]));
            QVERIFY(SameBits(got.YModel(n)[i], expected.YModel(n)[i]));
        }

        const auto margins = ComputeMargins(s.gains, model_, s.filter);
        QVERIFY(margins);
        // The plant's margins come from the worker after the run.
        QTRY_VERIFY_WITH_TIMEOUT(w->runs()[0].plantMargins.has_value(), 60000);
        const auto plant = ComputePlantMargins(SampledPlant(*WindowPlant(*w), 5), s.gains, s.filter);
        QVERIFY(plant);
        const LoopFigures f = ComputeLoopFigures(expected);
        const PredictionFigures predicted = ComputePredictionFigures(expected);
        const std::optional<double> want[] = {f.overshootPercent,
                                              f.settlingTime,
                                              f.iae,
                                              6.5,
                                              47.25,
                                              1.5,
                                              0.6,
                                              f.riseTime,
                                              f.ise,
                                              f.itae,
                                              f.peakU,
                                              f.timeAtLimit,
                                              f.steadyError,
                                              margins->gainMargin,
                                              margins->phaseMarginDegrees,
                                              margins->delayMargin,
                                              margins->ms,
                                              plant->gainMargin,
                                              plant->phaseMarginDegrees,
                                              plant->delayMargin,
                                              plant->ms,
                                              predicted.overshootPercent,
                                              predicted.settlingTime,
                                              predicted.iae,
                                              predicted.error};
        QCOMPARE(std::size(want), kResultColumns);
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Вручную, ПИД"));
        for (int c = 0; c < int(std::size(want)); ++c) {
            const QVariant v = table->item(0, c + 1)->data(Qt::UserRole);
            QCOMPARE(v.isValid(), want[c].has_value());
            if (want[c]) QCOMPARE(v.toDouble(), *want[c]);
            QCOMPARE(table->item(0, c + 1)->text(), Cell(want[c]));
        }
    }

    // Every rule that has the type runs, each its own loop, in the table's
    // order; the settings besides the gains are the form's.
    // A fast sensor at a long sample period: the formula rules' PID gains
    // would make the sampled integral diverge; they are left out and named,
    // the optimum (which keeps to what the loop accepts) still runs.
    void compareLeavesOutRulesTheLoopRefuses() {
        const auto fast = RecordOfRun(200, 100, SensorPosition{3, 2, 5});
        QVERIFY(fast);
        RegulatorWindow w(fast);
        Edit(w, "TimeEdit")->setText("20");
        Edit(w, "SampleEdit")->setText("10");
        SetType(w, ControllerType::PID);
        QVERIFY(ClickAndWait(w, "CompareButton"));
        QCOMPARE(Messages().size(), 1);
        for (const char* name : {"Зиглер–Никольс, ПИД: ", "Коэн–Кун, ПИД: ", "AMIGO, ПИД: "})
            QVERIFY2(Messages().front().contains(QString::fromUtf8(name)), qPrintable(Messages().front()));
        QCOMPARE(int(w.runs().size()), 1);
        QCOMPARE(QString::fromStdString(w.runs().front().name), QStringLiteral("Оптимум по Ms, ПИД"));
        QVERIFY(w.runs().front().record.Completed());
    }

    void compareRunsEveryApplicableRule_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("P") << int(ControllerType::P)
                           << QStringList{"Зиглер–Никольс, П", "Коэн–Кун, П", "Оптимум по Ms, П"};
        QTest::newRow("PI") << int(ControllerType::PI)
                            << QStringList{"SIMC, ПИ", "Зиглер–Никольс, ПИ", "Коэн–Кун, ПИ", "AMIGO, ПИ",
                                           "λ-настройка, ПИ", "Оптимум по Ms, ПИ"};
        QTest::newRow("PID") << int(ControllerType::PID)
                             << QStringList{"Зиглер–Никольс, ПИД", "Коэн–Кун, ПИД", "AMIGO, ПИД", "Оптимум по Ms, ПИД"};
    }
    void compareRunsEveryApplicableRule() {
        QFETCH(int, type);
        QFETCH(QStringList, names);
        auto w = Window(10);
        SetType(*w, ControllerType(type));
        Edit(*w, "TcEdit")->setText("4");
        Edit(*w, "SetpointEdit")->setText("50");
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(int(w->runs().size()), names.size());
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        QCOMPARE(table->rowCount(), names.size());
        std::set<const RunRecord*> records;
        for (int i = 0; i < names.size(); ++i) {
            const RegulatorRun& run = w->runs()[std::size_t(i)];
            QCOMPARE(table->item(i, 0)->text(), names[i]);
            QCOMPARE(QString::fromStdString(run.name), names[i]);
            QVERIFY(run.record.Completed());
            QCOMPARE(run.record.Settings().setpoint, 50.0);
            QCOMPARE(run.record.Settings().seconds, 10);
            records.insert(run.record.Record().get());
        }
        QCOMPARE(int(records.size()), names.size());
        // The gains are each rule's, SIMC's with the form's τc.
        std::vector<PidGains> want;
        for (const TuningRule r : kTuningRules)
            if (auto g = Tune(r, ControllerType(type), model_, TuningParameters{4, std::nullopt}); g && RuleHasType(r, ControllerType(type)))
                want.push_back(*g);
        // Last the optimum under Ms <= 1.4 on the plant itself (PID with
        // AMIGO's Td), with its weight b, and M beside its Ms in the table.
        const auto plant = ComputePlantResponse(200, SensorPosition{}).response;
        QVERIFY(plant);
        const SampledPlant sampled(*plant, 1);
        const auto optimum = TuneUnderMs(&sampled, "", model_, ControllerType(type), std::nullopt, 10, 1.4);
        QVERIFY(optimum.gains);
        want.push_back(*optimum.gains);
        QCOMPARE(int(want.size()), names.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const PidGains& got = w->runs()[i].record.Settings().gains;
            QCOMPARE(got.kc, want[i].kc);
            QCOMPARE(got.ti, want[i].ti);
            QCOMPARE(got.td, want[i].td);
        }
        LoopSettings weighed = w->runs().back().record.Settings();
        const double b = weighed.setpointWeight;
        ClosedLoopRun weightRun;
        QCOMPARE(b, LoopSetpointWeight(weighed, weightRun)->weight);
        // The plant's margins, the frequency tab unseen: from the response
        // the optimum's worker made, the same as the core's.
        QTRY_VERIFY_WITH_TIMEOUT(w->runs().back().plantMargins.has_value(), 60000);
        const auto plantMargins = ComputePlantMargins(sampled, weighed.gains, weighed.filter);
        QVERIFY(plantMargins);
        QCOMPARE(w->runs().back().plantMargins->ms, plantMargins->ms);
        QCOMPARE(w->runs().back().plantMargins->gainMargin, plantMargins->gainMargin);
        QCOMPARE(WindowPlant(*w)->FixedPointStep(), plant->FixedPointStep());
        for (int i = 0; i < table->rowCount(); ++i) {
            bool withLimit = false;
            for (int c = 1; c < table->columnCount(); ++c)
                withLimit = withLimit || table->item(i, c)->text().endsWith(QStringLiteral("(M = 1,4)"));
            QCOMPARE(withLimit, i == table->rowCount() - 1);
        }
        auto* bar = Child<QProgressBar>(*w, "ProgressBar");
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(bar->maximum(), names.size() * 1000);

        // One colour a rule: the setpoint once, each rule's sensor and
        // predicted loop above, its u below, drawn from its record.
        QStringList above{"Уставка"}, below;
        for (const QString& name : names) {
            above << name + ": датчик" << name + ": модель";
            below << name + ": u = грань";
        }
        below << "umax" << "umin";
        const TemperatureChart* top = w->charts().outputChart();
        const TemperatureChart* bottom = w->charts().controlChart();
        QCOMPARE(CurveNames(top), above);
        QCOMPARE(CurveNames(bottom), below);
        std::set<QRgb> colours;
        for (int i = 0; i < names.size(); ++i) {
            const LoopRecord& rec = w->runs()[std::size_t(i)].record;
            const int n = rec.Steps();
            const ChartCurve* y = top->curve(top->curveIds()[std::size_t(1 + 2 * i)]);
            const ChartCurve* model = top->curve(top->curveIds()[std::size_t(2 + 2 * i)]);
            const ChartCurve* u = bottom->curve(bottom->curveIds()[std::size_t(i)]);
            QCOMPARE(y->values.data(), rec.Y(n).data());
            QCOMPARE(y->values.size(), std::size_t(n));
            QCOMPARE(model->values.data(), rec.YModel(n).data());
            QCOMPARE(u->values.data(), rec.U(n).data());
            QCOMPARE(y->style, Qt::SolidLine);
            QCOMPARE(model->style, Qt::DashLine);
            QCOMPARE(u->style, Qt::SolidLine);
            QCOMPARE(model->colour, y->colour);
            QCOMPARE(u->colour, y->colour);
            colours.insert(y->colour.rgb());
        }
        QCOMPARE(int(colours.size()), names.size());
        const ChartCurve* r = top->curve(top->curveIds()[0]);
        QCOMPARE(r->style, Qt::DotLine);
        QVERIFY(std::all_of(r->values.begin(), r->values.end(), [](double v) { return v == 50; }));
        // The same time axis, also zoomed or scrolled in either chart.
        QCOMPARE(top->timeMin(), bottom->timeMin());
        QCOMPARE(top->timeMax(), bottom->timeMax());
        QCOMPARE(top->timeMax(), 10.0);
        const double uMin = bottom->temperatureMin(), uMax = bottom->temperatureMax();
        w->charts().outputChart()->zoomTo(2, 6, 20, 60);
        QVERIFY(bottom->isZoomed());
        QCOMPARE(bottom->timeMin(), 2.0);
        QCOMPARE(bottom->timeMax(), 6.0);
        QCOMPARE(bottom->temperatureMin(), uMin);  // its own values stay
        QCOMPARE(bottom->temperatureMax(), uMax);
        w->charts().controlChart()->zoomTo(3, 4, 0, 10);
        QCOMPARE(top->timeMin(), 3.0);
        QCOMPARE(top->timeMax(), 4.0);
        QCOMPARE(top->temperatureMin(), 20.0);
        w->charts().controlChart()->resetZoom();
        QVERIFY(!top->isZoomed());
        QCOMPARE(top->timeMax(), 10.0);
    }

    // The two charts in the window's words, with room above and below the
    // curves, one plot width for both (ticks line up, zoomed too), and a
    // legend below for a single run.
    void chartsShareTheirEdgesAndSpeakRussian() {
        auto w = Window(20);
        w->resize(1200, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        const TemperatureChart* top = w->charts().outputChart();
        TemperatureChart* bottom = w->charts().controlChart();
        QVERIFY(bottom->isLegendShown());
        const QStringList above = SceneTexts(top), below = SceneTexts(bottom);
        for (const char* title : {"t, с", "T, град."}) QVERIFY2(above.contains(QString::fromUtf8(title)), qPrintable(above.join('|')));
        for (const char* title : {"t, с", "u, град."}) QVERIFY2(below.contains(QString::fromUtf8(title)), qPrintable(below.join('|')));
        for (const QStringList& texts : {above, below})
            for (const QString& t : texts) {
                QVERIFY2(!t.contains("cek") && !t.contains("grad"), qPrintable(t));
                // A tick in the main chart's form: the locale's, thousands grouped.
                if (!t.isEmpty() && (t[0].isDigit() || t[0] == u'-')) {
                    bool number = false;
                    QLocale::system().toDouble(t, &number);
                    QVERIFY2(number, qPrintable(t));
                }
            }

        // 5 % of the range free on either side.
        const LoopRecord& rec = w->runs()[0].record;
        double low = rec.Setpoint(), high = rec.Setpoint();
        for (const std::span<const double> curve : {rec.Y(rec.Steps()), rec.YModel(rec.Steps())})
            for (const double v : curve) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        QCOMPARE(top->temperatureMin(), low - (high - low) * 0.05);
        QCOMPARE(top->temperatureMax(), high + (high - low) * 0.05);

        const auto sameEdges = [&] {
            const auto a = PlotEdges(top, w.get()), b = PlotEdges(bottom, w.get());
            QVERIFY(a.first > 0);
            QCOMPARE(a, b);
        };
        sameEdges();
        // Zoomed into values whose labels are of another width below.
        bottom->zoomTo(2, 8, 0.001, 0.002);
        QVERIFY(top->isZoomed());
        sameEdges();
        bottom->zoomTo(2, 8, -123456, 654321);
        sameEdges();
        // Thousands grouped as on the main chart, with the locale's separator.
        const QString grouped = QStringLiteral("100") + QLocale::system().groupSeparator() + QStringLiteral("000");
        QVERIFY2(SceneTexts(bottom).contains(grouped), qPrintable(SceneTexts(bottom).join('|')));
        bottom->resetZoom();
        sameEdges();
    }

    // With a load the face leaves u: its own curve, dash-dot.
    void loadGetsItsFaceCurve() {
        auto w = Window(4);
        Edit(*w, "LoadEdit")->setText("-30");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        const TemperatureChart* bottom = w->charts().controlChart();
        QCOMPARE(CurveNames(bottom), (QStringList{"SIMC, ПИ: u", "SIMC, ПИ: грань", "umax", "umin"}));
        const ChartCurve* face = bottom->curve(bottom->curveIds()[1]);
        const LoopRecord& rec = w->runs()[0].record;
        QCOMPARE(face->values.data(), rec.Face(rec.Steps()).data());
        QCOMPARE(face->style, Qt::DashDotLine);
        QCOMPARE(rec.Face(rec.Steps())[300], rec.U(rec.Steps())[300] - 30);  // t = 3.01 s, after half the run
        // The next run's curves replace these.
        Edit(*w, "LoadEdit")->setText("0");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(CurveNames(bottom), (QStringList{"SIMC, ПИ: u = грань", "umax", "umin"}));
        QCOMPARE(CurveNames(w->charts().outputChart()), (QStringList{"Уставка", "SIMC, ПИ: датчик", "SIMC, ПИ: модель"}));
    }

    // The plant of a sensor the heat never reaches has no model: the rules
    // are out of reach, by hand the loop runs without a predicted loop.
    void plantWithoutModel() {
        RegulatorWindow w(RecordOfRun(200, 5, {11, 5, 5}));
        QVERIFY(!w.model());
        QVERIFY(Child<QLabel>(w, "ModelLabel")->text().contains(QStringLiteral("тепло не дошло до датчика")));
        QCOMPARE(w.rule(), std::nullopt);
        auto* items = qobject_cast<QStandardItemModel*>(Child<QComboBox>(w, "RuleBox")->model());
        for (int i = 0; i < kMsRuleIndex; ++i) QVERIFY(!items->item(i)->isEnabled());
        Edit(w, "TimeEdit")->setText("3");
        QVERIFY(ClickAndWait(w, "CompareButton"));
        QCOMPARE(Messages().size(), 1);
        QVERIFY(w.runs().empty());
        QVERIFY(ClickAndWait(w, "SimulateButton"));
        QCOMPARE(Messages().size(), 1);
        QCOMPARE(w.runs().size(), std::size_t(1));
        QVERIFY(w.runs()[0].record.YModel(w.runs()[0].record.Steps()).empty());
        QVERIFY(!w.runs()[0].margins);
        auto* table = Child<QTableWidget>(w, "ResultsTable");
        QCOMPARE(table->item(0, 14)->text(), QStringLiteral("—"));  // the model's gain margin
        QCOMPARE(table->item(0, 14)->toolTip(), QStringLiteral("модель объекта не определена"));
    }

    // A sensor next to the face: no delay, so SIMC (τc = θ = 0), ZN, CC
    // and AMIGO have no gains; λ-tuning is the one rule left.
    void plantWithoutDelay() {
        RegulatorWindow w(RecordOfRun(200, 100, {2, 5, 5}));
        QVERIFY(w.model());
        QCOMPARE(w.model()->delay, 0.0);
        QCOMPARE(Edit(w, "TcEdit")->text(), QString());
        QCOMPARE(w.rule(), std::optional(TuningRule::Lambda));
        auto* items = qobject_cast<QStandardItemModel*>(Child<QComboBox>(w, "RuleBox")->model());
        for (int i = 0; i < kMsRuleIndex; ++i) QCOMPARE(items->item(i)->isEnabled(), i == 4);
        QCOMPARE(items->item(1)->toolTip(), QStringLiteral("Правило не определено для этой модели: запаздывание равно 0"));
        Edit(w, "TimeEdit")->setText("5");
        QVERIFY(ClickAndWait(w, "CompareButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w.runs().size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(w.runs()[0].name), QStringLiteral("λ-настройка, ПИ"));
        // The optimum needs the plant, not the model's delay.
        QCOMPARE(QString::fromStdString(w.runs()[1].name), QStringLiteral("Оптимум по Ms, ПИ"));
        // P has no formula rule: by hand, and the optimum.
        SetType(w, ControllerType::P);
        QCOMPARE(w.rule(), std::nullopt);
        QVERIFY(ClickAndWait(w, "CompareButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w.runs().size(), std::size_t(1));
    }

    // "Оптимум по Ms": chosen, it fills the gains from the plant on its
    // worker; PID's Td typed keeps the rule and tunes with it; a bad limit
    // is refused by name with nothing cleared; without a plant response the
    // rule says why.
    void msOptimumRule() {
        auto w = Window(10);
        const auto plant = ComputePlantResponse(200, SensorPosition{}).response;
        QVERIFY(plant);
        const SampledPlant sampled(*plant, 1);
        SetType(*w, ControllerType::PID);
        SetRule(*w, kMsRuleIndex);
        QVERIFY(w->msRuleChosen());
        QVERIFY(w->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        const auto amigo = TuneUnderMs(&sampled, "", model_, ControllerType::PID, std::nullopt, 10, 1.4);
        QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(amigo.gains->kc));
        QCOMPARE(Edit(*w, "TdEdit")->text(), Shown(Tune(TuningRule::Amigo, ControllerType::PID, model_)->td));
        QVERIFY(Edit(*w, "MsLimitEdit")->isEnabled());
        Edit(*w, "MsLimitEdit")->setText("1,8");
        Edit(*w, "TdEdit")->setText("2");
        emit Edit(*w, "TdEdit")->textEdited("2");
        QVERIFY(w->msRuleChosen());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        const auto typed = TuneUnderMs(&sampled, "", model_, ControllerType::PID, 2.0, 10, 1.8);
        QCOMPARE(Edit(*w, "KcEdit")->text(), Shown(typed.gains->kc));
        QCOMPARE(Edit(*w, "TiEdit")->text(), Shown(typed.gains->ti));
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w->runs().size(), std::size_t(1));
        QCOMPARE(w->runs()[0].record.Settings().gains.kc, typed.gains->kc);
        QCOMPARE(w->runs()[0].record.Settings().gains.td, 2.0);
        // Its weight b, from the loop's own runs, in the field and in the run.
        LoopSettings weighed = w->runs()[0].record.Settings();
        ClosedLoopRun weightRun;
        QCOMPARE(weighed.setpointWeight, LoopSetpointWeight(weighed, weightRun)->weight);
        QCOMPARE(Edit(*w, "SetpointWeightEdit")->text(), Shown(weighed.setpointWeight));
        for (const char* bad : {"1,09", "2,6", "x", ""}) {
            Edit(*w, "MsLimitEdit")->setText(bad);
            QVERIFY(ClickAndWait(*w, "SimulateButton"));
            QCOMPARE(Messages().size(), 1);
            QVERIFY2(Messages()[0].contains(QStringLiteral("«Ms не более»")), qPrintable(Messages()[0]));
            Messages().clear();
            QCOMPARE(w->runs().size(), std::size_t(1));
        }

        RegulatorWindow none(RecordOfRun(200, 5, {11, 5, 5}));
        SetRule(none, kMsRuleIndex);
        QTRY_VERIFY_WITH_TIMEOUT(!none.isRunning(), 30000);
        QVERIFY(none.msRuleReason().contains(QStringLiteral("тепло не доходит до датчика")));
        QVERIFY(Child<QLabel>(none, "MsReasonLabel")->isVisibleTo(&none));
        QVERIFY(ClickAndWait(none, "SimulateButton"));
        QCOMPARE(Messages().size(), 1);
        QVERIFY(Messages()[0].contains(QStringLiteral("тепло не доходит до датчика")));
        Messages().clear();
        QVERIFY(none.runs().empty());
    }

    // On the heated face the fit gives a delay and a time constant below one
    // step: the rules that need them are greyed out and say why.
    void plantFasterThanOneStep() {
        RegulatorWindow w(RecordOfRun(200, 20, {1, 5, 5}));
        QVERIFY(w.model());
        QVERIFY(w.model()->delay > 0 && w.model()->delay < 0.01);
        auto* items = qobject_cast<QStandardItemModel*>(Child<QComboBox>(w, "RuleBox")->model());
        for (int i = 0; i < kMsRuleIndex; ++i) {
            QVERIFY(!items->item(i)->isEnabled());
            QVERIFY2(items->item(i)->toolTip().contains(QStringLiteral("меньше шага модели")),
                     qPrintable(items->item(i)->toolTip()));
        }
        QVERIFY(items->item(0)->toolTip().endsWith(QStringLiteral("запаздывание меньше шага модели")));
        QVERIFY(items->item(4)->toolTip().endsWith(QStringLiteral("постоянная времени меньше шага модели")));
    }

    // "Остановить" ends a long run early, the window answering meanwhile:
    // the progress bar moves, and the run shows what it took.
    void stopEndsTheRun() {
        auto w = Window(10000);
        // A loop that swings between the limits for ever: the grid never
        // settles, so every one of the million steps costs its full time.
        SetRule(*w, kManualRuleIndex);
        Edit(*w, "KcEdit")->setText("100");
        Edit(*w, "TiEdit")->setText("1");
        QSignalSpy finished(w.get(), &RegulatorWindow::runsFinished);
        Child<QPushButton>(*w, "SimulateButton")->click();
        QVERIFY(w->isRunning());
        QVERIFY(!Child<QPushButton>(*w, "SimulateButton")->isEnabled());
        auto* bar = Child<QProgressBar>(*w, "ProgressBar");
        QCOMPARE(bar->maximum(), 1000000);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 20000);
        QCOMPARE(finished.count(), 0);
        Child<QPushButton>(*w, "StopButton")->click();
        QVERIFY(finished.count() == 1 || finished.wait(20000));
        QVERIFY(!w->isRunning());
        QCOMPARE(w->runs().size(), std::size_t(1));
        const LoopRecord& rec = w->runs()[0].record;
        QVERIFY(!rec.Completed());
        QVERIFY(rec.Steps() > 0 && rec.Steps() < 1000000);
        QVERIFY(Child<QTableWidget>(*w, "ResultsTable")->item(0, 0)->text().endsWith("(остановлен)"));
    }

    // Closing or destroying the window in the middle of a compare stops
    // every worker.
    // The frequency view: the plant's run starts when the tab is first
    // looked at; before any loop the plant and the model; after
    // "Сравнить правила" each run's L on Bode and Nyquist with its crossover,
    // its margins and its 1/Ms circle, as the core has them.
    void frequencyViewShowsThePlantAndEachLoop() {
        auto w = Window(5);
        const RegulatorFrequencyView& view = w->frequencyView();
        QVERIFY(view.note().contains(QStringLiteral("вычисляется")));
        QVERIFY(!w->plantJob().responseKnown());
        w->chartTabs()->setCurrentIndex(1);  // starts the plant's run
        QTRY_VERIFY_WITH_TIMEOUT(view.magnitudeChart()->curves().size() >= 2, 60000);
        QStringList names;
        for (const FrequencyCurve& c : view.magnitudeChart()->curves()) names << c.name;
        QCOMPARE(names.mid(0, 2), (QStringList{"объект", "модель"}));
        QCOMPARE(view.magnitudeChart()->curves()[1].style, Qt::DashLine);
        // The plant's phase starts at 0 and its |P| at the plant's gain.
        const auto& plantCurve = view.phaseChart()->curves()[0].points;
        QVERIFY(std::abs(plantCurve.front().y()) < 1);
        QVERIFY(std::abs(view.magnitudeChart()->curves()[0].points.front().y() -
                         20 * std::log10(WindowPlant(*w)->FinalGain())) < 0.01);
        QCOMPARE(WindowPlant(*w)->FixedPointStep(), 155928);

        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QCOMPARE(w->runs().size(), std::size_t(6));  // the five rules and the optimum under Ms
        QTRY_VERIFY_WITH_TIMEOUT(w->runs().back().plantMargins.has_value(), 60000);
        const SampledPlant sampled(*WindowPlant(*w), 1);
        int loops = 0, circles = 0;
        for (const FrequencyCurve& c : view.nyquistChart()->curves()) {
            loops += c.name.endsWith(QStringLiteral(": L"));
            circles += c.name.endsWith(QStringLiteral(": 1/Ms"));
        }
        QCOMPARE(loops, 6);
        QCOMPARE(circles, 6);
        // SIMC's L crosses 0 dB where the core says, and its 1/Ms circle
        // touches its Nyquist curve.
        const auto simc = ComputePlantMargins(sampled, w->runs()[0].record.Settings().gains);
        QCOMPARE(w->runs()[0].plantMargins->ms, simc->ms);
        const auto& curves = view.nyquistChart()->curves();
        const auto l = std::find_if(curves.begin(), curves.end(), [&](const FrequencyCurve& c) {
            return c.name == QString::fromStdString(w->runs()[0].name) + QStringLiteral(": L");
        });
        QVERIFY(l != curves.end());
        double nearest = 1e9;
        for (const QPointF& p : l->points) nearest = std::min(nearest, std::hypot(p.x() + 1, p.y()));
        QVERIFY2(std::abs(nearest - 1 / simc->ms) < 1e-3, qPrintable(QString::number(nearest)));
        // "Сохранить PNG…" saves the tab in view.
        w->show();
        w->chartTabs()->setCurrentIndex(1);
        QCoreApplication::processEvents();
        const QString png = QDir::temp().filePath(QStringLiteral("thermoreg-frequency-test.png"));
        QVERIFY(w->savePngTo(png));
        const QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), view.size() * 2);
        QFile::remove(png);
    }

    // A plant without a response says why, and the table's plant columns
    // stay empty.
    void plantWithoutResponse() {
        auto w = std::make_unique<RegulatorWindow>(RecordOfRun(0, 5));
        w->chartTabs()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(w->plantJob().responseKnown(), 60000);
        QVERIFY(!w->plantJob().hasResponse());
        QCOMPARE(w->frequencyView().note(),
                 QStringLiteral("Нет частотной характеристики объекта: входная температура 0."));
        Edit(*w, "KcEdit")->setText("2");
        Edit(*w, "TimeEdit")->setText("2");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        QTRY_COMPARE(table->item(0, int(kPlantMarginColumn) + 1)->text(), QStringLiteral("—"));
        QCOMPARE(table->item(0, int(kPlantMarginColumn) + 1)->toolTip(),
                 QStringLiteral("входная температура 0"));
    }

    // On a plant other than the body (here a first-order model as a plant,
    // K = 0.6, θ = 10 s, τ = 50 s): titled with its description, the loop
    // run on that plant, not on the grid (with θ a whole number of steps
    // the plant's loop is the loop the model predicts, to rounding), and
    // the plant's own margins "(объект)" from its response.
    void opensOnAnyPlant() {
        const FopdtModel model{0.6, 10, 50};
        const StepResponsePlant fopdt = FopdtPlant(model);
        auto plant = std::make_shared<const StepResponsePlant>(fopdt.Response(), "oven.csv, модель первого порядка",
                                                               model);
        RegulatorWindow w(plant);
        QCOMPARE(w.windowTitle(), QStringLiteral("Синтез регулятора — oven.csv, модель первого порядка"));
        QVERIFY(!w.plantRun());
        QVERIFY(w.model());
        QCOMPARE(w.model()->delay, 10.0);
        QVERIFY(Child<QLabel>(w, "ModelLabel")->text().contains(QStringLiteral("oven.csv")));
        QVERIFY(ClickAndWait(w, "SimulateButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w.runs().size(), std::size_t(1));
        const LoopRecord& loop = w.runs()[0].record;
        QVERIFY(loop.Completed());
        const int n = loop.Steps();
        QCOMPARE(n, loop.Settings().Steps());
        double worst = 0;
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(loop.Y(n)[i] - loop.YModel(n)[i]));
        QVERIFY2(worst < 1e-9 * std::abs(loop.Setpoint()), qPrintable(QString::number(worst)));
        // The plant's margins come from its own response.
        QTRY_VERIFY_WITH_TIMEOUT(w.runs()[0].plantMargins.has_value(), 60000);
        QVERIFY(std::abs(w.runs()[0].plantMargins->ms - w.runs()[0].margins->ms) < 1e-3);
    }

    // A response (or why there is none) handed to the plant's worker before
    // it starts is the one it gives: the grid is not run again for it.
    void plantJobTakesAKnownResponse() {
        const auto given = ComputePlantResponse(200, SensorPosition{}, plant_.get()).response;
        QVERIFY(given);
        const QString none = QStringLiteral("тепло не доходит до датчика");
        for (const bool withResponse : {true, false}) {
            PlantJob job(plant_);
            job.takeResponse(withResponse ? given : nullptr, withResponse ? QString() : none);
            job.start();
            QTRY_VERIFY_WITH_TIMEOUT(job.responseKnown(), 60000);
            QCOMPARE(job.response().get(), withResponse ? given.get() : nullptr);
            QCOMPARE(job.reason(), withResponse ? QString() : none);
        }
    }

    // Closing the window mid-way through the plant's run ends it at once.
    void closingEndsThePlantsWork() {
        auto w = Window(5);
        w->show();
        w->chartTabs()->setCurrentIndex(1);
        QVERIFY(!w->plantJob().responseKnown());
        QElapsedTimer timer;
        timer.start();
        w->close();
        w.reset();  // joins
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void closingStopsTheWorkers() {
        auto w = Window(10000);
        w->show();
        Child<QPushButton>(*w, "CompareButton")->click();
        QVERIFY(w->isRunning());
        w->close();
        QSignalSpy finished(w.get(), &RegulatorWindow::runsFinished);
        QVERIFY(finished.wait(20000));
        QVERIFY(!w->isRunning());
        Child<QPushButton>(*w, "CompareButton")->click();
        w.reset();  // joins
    }

    // "Остановить" that lands once the work has ended (the optimum's worker
    // idle) is for nothing: the next compare runs the optimum and every rule.
    void stopWhileIdleLeavesTheNextCompare() {
        auto w = Window(5);
        w->stop();
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w->runs().size(), std::size_t(6));
        QCOMPARE(QString::fromStdString(w->runs().back().name), QStringLiteral("Оптимум по Ms, ПИ"));
    }

    // "Ms не более" typed while the optimum fills the fields stops that fill
    // to start anew; closed meanwhile, the window starts nothing again.
    void closingDropsAPendingRefill() {
        auto w = Window(5);
        w->show();
        const QString kc = Edit(*w, "KcEdit")->text();
        SetRule(*w, kMsRuleIndex);  // its plant's run first: seconds
        QVERIFY(w->isRunning());
        TypeInto(Edit(*w, "MsLimitEdit"), "1,6");
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 60000);
        QCOMPARE(Edit(*w, "KcEdit")->text(), kc);
    }

    // The curves grow at each tick from the records while the loops go on,
    // the same curves from the first tick on to the end; the table is
    // filled once, at the end.
    void chartsGrowWhileTheLoopsGoOn_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("runs");
        QTest::newRow("Моделировать") << "SimulateButton" << 1;
        QTest::newRow("Сравнить правила") << "CompareButton" << 6;
    }

    void chartsGrowWhileTheLoopsGoOn() {
        QFETCH(QString, button);
        QFETCH(int, runs);
        auto w = Window(500);
        w->show();
        const TemperatureChart* top = w->charts().outputChart();
        const TemperatureChart* bottom = w->charts().controlChart();
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        struct Seen {
            std::vector<TemperatureChart::CurveId> top, bottom;
            std::size_t samples;  // of the first run's sensor
            int rows;
        };
        std::vector<Seen> seen;
        // The lower chart grows after the upper one.
        connect(bottom, &TemperatureChart::viewChanged, this, [&] {
            if (!w->isRunning()) return;
            const std::vector<TemperatureChart::CurveId> ids = top->curveIds();
            seen.push_back({ids, bottom->curveIds(), ids.size() > 1 ? top->curve(ids[1])->values.size() : 0,
                            table->rowCount()});
        });
        QVERIFY(ClickAndWait(*w, button.toLatin1().constData()));
        QCOMPARE(int(w->runs().size()), runs);
        QCOMPARE(table->rowCount(), runs);
        const std::vector<TemperatureChart::CurveId> ids = top->curveIds(), below = bottom->curveIds();
        QCOMPARE(int(ids.size()), 1 + 2 * runs);
        QCOMPARE(top->curve(ids[1])->values.size(), std::size_t(50000));
        QCOMPARE(top->curve(ids[1])->values.data(), w->runs()[0].record.Y(50000).data());

        bool between = false, sameCurves = false;
        for (const Seen& s : seen) {
            QCOMPARE(s.rows, 0);
            between |= s.samples > 0 && s.samples < 50000;
            sameCurves |= s.samples < 50000 && s.top == ids && s.bottom == below;
        }
        QVERIFY2(between, qPrintable(QString("%1 ticks").arg(seen.size())));
        QVERIFY(sameCurves);
    }

    // The CSV of the chosen run: t,r,y,u,face,y_model, one row a step, each
    // number the record's exactly.
    void csvHoldsTheChosenRun() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto w = Window(5);
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QCOMPARE(w->runs().size(), std::size_t(6));
        Child<QTableWidget>(*w, "ResultsTable")->selectRow(3);
        const QString path = dir.filePath("loop.csv");
        QString caption;
        RegulatorWindow::setSaveFileDialog([&](QWidget*, const QString& c, const QString&, const QString&) {
            caption = c;
            return path;
        });
        QVERIFY(w->saveCsv());
        RegulatorWindow::setSaveFileDialog({});
        QCOMPARE(caption, QStringLiteral("Сохранить данные в CSV"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        const LoopRecord& rec = w->runs()[3].record;  // AMIGO
        const int n = rec.Steps();
        QCOMPARE(n, 500);
        QCOMPARE(lines.size(), n + 2);  // header, rows, the empty piece after the last newline
        QCOMPARE(lines[0], QByteArray("t,r,y,u,face,y_model"));
        QCOMPARE(lines[n + 1], QByteArray());
        for (int i = 0; i < n; ++i) {
            const QList<QByteArray> f = lines[i + 1].split(',');
            QCOMPARE(f.size(), 6);
            const double want[] = {rec.Times(n)[i], rec.Setpoint(), rec.Y(n)[i], rec.U(n)[i], rec.Face(n)[i],
                                   rec.YModel(n)[i]};
            for (int c = 0; c < 6; ++c) QVERIFY2(SameBits(Field(f[c]), want[c]), lines[i + 1].constData());
        }
        QVERIFY(!SameBits(rec.U(n)[0], w->runs()[0].record.U(n)[0]));  // another rule, another run
    }

    void csvWithoutModelLeavesYModelEmpty() {
        QTemporaryDir dir;
        RegulatorWindow w(RecordOfRun(0, 5));
        QVERIFY(!w.model());
        QVERIFY(Child<QLabel>(w, "ModelLabel")->text().contains(QStringLiteral("входная температура 0.")));
        Edit(w, "TimeEdit")->setText("1");
        QVERIFY(ClickAndWait(w, "SimulateButton"));
        QVERIFY(w.saveCsvTo(dir.filePath("a.csv")));
        QFile file(dir.filePath("a.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 102);
        for (int i = 1; i <= 100; ++i) QVERIFY(lines[i].endsWith(',') && lines[i].count(',') == 5);
    }

    // A save that cannot be made says where and why, and leaves no file.
    void failedSaveIsReported() {
        QTemporaryDir dir;
        auto w = Window(2);
        QVERIFY(!w->saveCsvTo(dir.filePath("before.csv")));  // nothing run yet
        QCOMPARE(Messages(), QStringList());
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        const QString path = dir.filePath("missing/loop.csv");
        QVERIFY(!w->saveCsvTo(path));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].startsWith(QStringLiteral("Не удалось сохранить файл ")), qPrintable(Messages()[0]));
        QVERIFY(Messages()[0].contains(QStringLiteral("loop.csv")));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!w->savePngTo(dir.filePath("missing/loop.png")));
        QCOMPARE(Messages().size(), 2);
    }

    void pngHoldsBothCharts() {
        QTemporaryDir dir;
        auto w = Window(5);
        w->resize(1300, 850);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        const QString path = dir.filePath("charts.png");
        QVERIFY(w->savePngTo(path));
        QImage png(path);
        QVERIFY(!png.isNull());
        const QWidget* top = Child<QWidget>(*w, "OutputChartArea");
        const QWidget* bottom = Child<QWidget>(*w, "ControlChartArea");
        QCOMPARE(png.width(), 2 * std::max(top->width(), bottom->width()));
        QCOMPARE(png.height(), 2 * (top->height() + bottom->height()));
        // Both charts are in it: the first rule's colour above and below.
        const QColor colour = w->charts().outputChart()->curve(w->charts().outputChart()->curveIds()[1])->colour;
        const auto drawn = [&](int fromY, int toY) {
            for (int y = fromY; y < toY; ++y)
                for (int x = 0; x < png.width(); ++x)
                    if (png.pixelColor(x, y) == colour) return true;
            return false;
        };
        QVERIFY(drawn(0, 2 * top->height()));
        QVERIFY(drawn(2 * top->height(), png.height()));
    }

    // The optimum's b is the optimum's: the field shows it while the rule
    // is chosen, the user's b comes back with any other rule, and
    // "Сравнить правила" runs each rule with its own b, the table showing it.
    void optimumsWeightStaysWithTheOptimum() {
        auto w = Window(60);
        TypeInto(Edit(*w, "SetpointWeightEdit"), "0,7");
        SetRule(*w, kMsRuleIndex);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        const QString optimumsB = Edit(*w, "SetpointWeightEdit")->text();
        QVERIFY2(optimumsB != QStringLiteral("0,7") && optimumsB != QStringLiteral("1"), qPrintable(optimumsB));
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QCOMPARE(Messages(), QStringList());
        QCOMPARE(w->runs().size(), std::size_t(6));
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        QCOMPARE(table->horizontalHeaderItem(int(kWeightColumn) + 1)->text(), QStringLiteral("b"));
        for (std::size_t i = 0; i < w->runs().size(); ++i) {
            const bool optimum = i + 1 == w->runs().size();
            const double b = w->runs()[i].record.Settings().setpointWeight;
            if (!optimum) QCOMPARE(b, 0.7);
            QCOMPARE(table->item(int(i), int(kWeightColumn) + 1)->text(), optimum ? optimumsB : QStringLiteral("0,7"));
        }
        SetRule(*w, 0);  // SIMC
        QCOMPARE(Edit(*w, "SetpointWeightEdit")->text(), QStringLiteral("0,7"));
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(w->runs()[0].record.Settings().setpointWeight, 0.7);
    }

    // The table: the rule's name stays in view when the columns scroll, the
    // loop's own figures come first, and the table is one stop of Tab.
    void resultsTableKeepsItsNamesInView() {
        auto w = Window(5);
        w->resize(1000, 700);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        const auto caption = [&](int c) { return table->horizontalHeaderItem(c)->text().replace(u'\n', u' '); };
        QCOMPARE(caption(1), QStringLiteral("Перерегулирование, %"));
        QCOMPARE(caption(2), QStringLiteral("Время регулирования, с"));
        QCOMPARE(caption(3), QStringLiteral("IAE, град.·с"));
        int firstMargin = -1;
        for (int c = 1; c < table->columnCount() && firstMargin < 0; ++c)
            if (caption(c).startsWith(QStringLiteral("Запас"))) firstMargin = c;
        QVERIFY(firstMargin > 3);
        // Scrolled to the last column, the names still show, over column 0.
        auto* names = Child<QTableView>(*w, "ResultsNames");
        table->scrollTo(table->model()->index(0, table->columnCount() - 1));
        QCoreApplication::processEvents();
        QVERIFY(table->horizontalScrollBar()->value() > 0);
        QVERIFY(names->isVisible());
        QCOMPARE(names->width(), table->columnWidth(0));
        QCOMPARE(names->model(), table->model());
        for (int c = 1; c < table->columnCount(); ++c) QVERIFY(names->isColumnHidden(c));
        QVERIFY(!names->isColumnHidden(0));
        // Drawn in the font the column was measured in (the window's style
        // sheet gives it to the table only), so that no name is elided.
        QCOMPARE(names->font(), table->font());
        for (int r = 0; r < table->rowCount(); ++r)
            QVERIFY2(names->fontMetrics().horizontalAdvance(table->item(r, 0)->text()) + 8 <= names->columnWidth(0),
                     qPrintable(table->item(r, 0)->text()));
        QVERIFY(names->visualRect(names->model()->index(0, 0)).intersects(names->viewport()->rect()));
        // Selecting a row by its name selects it in the table.
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualRect(names->model()->index(2, 0)).center());
        QCOMPARE(table->currentRow(), 2);
        // Tab: into the table and straight out of it again.
        table->setFocus();
        QVERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(!table->hasFocus());
        QVERIFY(!names->hasFocus());
    }

    // Computed values show about 6 significant digits, and the loop runs
    // with the whole value while the field shows it; typed text counts as
    // typed. Units beside the figures, and every "—" says why.
    void fieldsShowReadableNumbers() {
        const std::pair<double, const char*> cases[] = {
            {0.010849999999999992, "0,01085"}, {6.824814973481866, "6,82481"}, {22.2, "22,2"},
            {123456.7, "123457"},              {2.5e-7, "2,5e-07"},           {-0.0, "0"},
            {1, "1"}};
        for (const auto& [value, text] : cases) QCOMPARE(ShownDecimal(value, ","), QString::fromUtf8(text));

        auto w = Window(100);
        const auto simc = Tune(TuningRule::Simc, ControllerType::PI, model_);
        QVERIFY(simc);
        for (const char* name : {"KcEdit", "TiEdit", "TcEdit", "LambdaEdit"}) {
            const QString text = Edit(*w, name)->text();
            QVERIFY2(text.count(QRegularExpression("[0-9]")) <= 6, qPrintable(text));
        }
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QVERIFY(SameBits(w->runs()[0].record.Settings().gains.kc, simc->kc));
        QVERIFY(SameBits(w->runs()[0].record.Settings().gains.ti, simc->ti));
        TypeInto(Edit(*w, "KcEdit"), "3,5");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(w->runs()[0].record.Settings().gains.kc, 3.5);
        QVERIFY(SameBits(w->runs()[0].record.Settings().gains.ti, simc->ti));

        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        QStringList captions;
        for (int c = 0; c < table->columnCount(); ++c) captions << table->horizontalHeaderItem(c)->text().replace(u'\n', u' ');
        for (const char* c : {"IAE, град.·с", "ISE, град.²·с", "ITAE, град.·с²", "Наибольшее u, град.",
                              "Статическая ошибка, град.", "IAE (модель), град.·с"})
            QVERIFY2(captions.contains(QString::fromUtf8(c)), qPrintable(captions.join('|')));
        // What the fitted model predicted says so.
        for (const int c : {22, 23, 24, 25}) QVERIFY2(captions[c].contains(QStringLiteral("модел")), qPrintable(captions[c]));

        // A P loop settles with an offset outside the ±2 % band: no settling
        // time, and the cell says why.
        SetType(*w, ControllerType::P);
        SetRule(*w, 1);  // Ziegler–Nichols
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QVERIFY(!w->runs()[0].figures.settlingTime);
        QTableWidgetItem* settling = table->item(0, 2);
        QCOMPARE(settling->text(), QStringLiteral("—"));
        QVERIFY2(settling->toolTip().startsWith(QStringLiteral("П-регулятор: контур устанавливается со статической ошибкой")),
                 qPrintable(settling->toolTip()));
        QVERIFY2(table->item(0, 5)->toolTip().contains(QStringLiteral("П-регулятор")), qPrintable(table->item(0, 5)->toolTip()));  // Ti = ∞
        for (int c = 1; c < table->columnCount(); ++c)
            if (table->item(0, c)->text() == QStringLiteral("—") || table->item(0, c)->text() == QStringLiteral("…"))
                QVERIFY2(!table->item(0, c)->toolTip().isEmpty(), qPrintable(captions[c]));
    }

    // A rule keeps its colour in every comparison and for every type, and
    // alone; the colour is the palette's entry of the rule.
    void coloursBelongToRules() {
        auto w = Window(2);
        std::map<QString, QRgb> colourOf;
        const auto check = [&] {
            const TemperatureChart* top = w->charts().outputChart();
            for (const TemperatureChart::CurveId id : top->curveIds()) {
                const ChartCurve* c = top->curve(id);
                if (!c->name.endsWith(QStringLiteral(": датчик"))) continue;
                const QString rule = c->name.section(u',', 0, 0);
                if (colourOf.count(rule)) QCOMPARE(c->colour.rgb(), colourOf[rule]);
                colourOf[rule] = c->colour.rgb();
            }
        };
        for (const ControllerType t : {ControllerType::PI, ControllerType::PID, ControllerType::P}) {
            SetType(*w, t);
            QVERIFY(ClickAndWait(*w, "CompareButton"));
            check();
        }
        QCOMPARE(colourOf[QStringLiteral("AMIGO")], CurvePalette()[std::size_t(RuleColour(TuningRule::Amigo, false))].rgb());
        QCOMPARE(colourOf[QStringLiteral("Оптимум по Ms")], CurvePalette()[std::size_t(RuleColour(std::nullopt, true))].rgb());
        SetType(*w, ControllerType::PI);
        SetRule(*w, 3);  // AMIGO alone: its colour, not the first
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        check();
        std::set<QRgb> distinct;
        for (const auto& [rule, colour] : colourOf) distinct.insert(colour);
        QCOMPARE(distinct.size(), colourOf.size());
    }

    // The u chart shows u's limits, both charts the load's moment; each
    // chart has the main chart's menu.
    void loopChartsShowLimitsLoadAndMenu() {
        auto w = Window(6);
        Edit(*w, "UminEdit")->setText("-50");
        Edit(*w, "UmaxEdit")->setText("400");
        Edit(*w, "LoadEdit")->setText("-30");
        Edit(*w, "LoadTimeEdit")->setText("4");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        TemperatureChart* top = w->charts().outputChart();
        TemperatureChart* bottom = w->charts().controlChart();
        std::map<QString, const ChartCurve*> byName;
        for (const TemperatureChart::CurveId id : bottom->curveIds()) byName[bottom->curve(id)->name] = bottom->curve(id);
        for (const auto& [name, value] : {std::pair("umax", 400.0), std::pair("umin", -50.0)}) {
            QVERIFY2(byName.count(name), name);
            const ChartCurve* c = byName[name];
            QVERIFY(std::all_of(c->values.begin(), c->values.end(), [v = value](double x) { return x == v; }));
            QCOMPARE(c->times.front(), 0.0);
            QCOMPARE(c->times.back(), 6.0);
        }
        QVERIFY(bottom->temperatureMin() <= -50 && bottom->temperatureMax() >= 400);
        QCOMPARE(top->marker(), std::optional(4.0));
        QCOMPARE(bottom->marker(), std::optional(4.0));
        Edit(*w, "LoadEdit")->setText("0");
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        QCOMPARE(top->marker(), std::nullopt);

        const auto texts = [](QMenu* menu) {
            QStringList t;
            for (const QAction* a : menu->actions())
                if (!a->isSeparator()) t << a->text() + (a->isEnabled() ? "" : " (greyed)");
            return t;
        };
        std::unique_ptr<QMenu> menu = w->buildChartMenu(top);
        QCOMPARE(texts(menu.get()), (QStringList{"Исходный масштаб (greyed)", "Сохранить график в PNG…",
                                                 "Сохранить данные в CSV…"}));
        top->zoomTo(1, 3, 0, 50);
        menu = w->buildChartMenu(bottom);
        QCOMPARE(texts(menu.get()).front(), QStringLiteral("Исходный масштаб"));
        menu->actions().front()->trigger();
        QVERIFY(!top->isZoomed() && !bottom->isZoomed());
        QTemporaryDir dir;
        const QString png = dir.filePath("chart.png");
        RegulatorWindow::setSaveFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return png; });
        menu = w->buildChartMenu(top);
        menu->actions()[2]->trigger();  // after the separator
        RegulatorWindow::setSaveFileDialog({});
        QVERIFY(!QImage(png).isNull());
        // The frequency charts have it too.
        menu = w->buildChartMenu(w->frequencyView().phaseChart());
        QCOMPARE(texts(menu.get()).size(), 3);
    }

    // Small ones: Enter in a field runs "Моделировать"; Esc closes the
    // window; the limit Ms acts when its editing ends and a refused one
    // says so at once; the window's boxes carry its name.
    void keysAndTheLimitsEditing() {
        QString caption;
        RegulatorWindow::setMessageBoxHandler([&](const QString& c, const QString& text) {
            caption = c;
            Messages() << text;
        });
        auto w = Window(2);
        w->setWindowTitle(QStringLiteral("Синтез регулятора — проба"));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSignalSpy finished(w.get(), &RegulatorWindow::runsFinished);
        QTest::keyClick(Edit(*w, "SetpointEdit"), Qt::Key_Return);
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QCOMPARE(w->runs().size(), std::size_t(1));

        SetRule(*w, kMsRuleIndex);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        QLineEdit* limit = Edit(*w, "MsLimitEdit");
        limit->setFocus();
        TypeInto(limit, "1");  // on the way to 1,8: nothing yet
        QVERIFY(!w->isRunning());
        QCOMPARE(Messages(), QStringList());
        TypeInto(limit, "1,8");
        QTest::keyClick(limit, Qt::Key_Tab);  // the editing ends: the optimum anew
        QVERIFY(w->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        limit->setFocus();
        TypeInto(limit, "1");
        emit limit->editingFinished();
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].contains(QStringLiteral("«Ms не более»")), qPrintable(Messages()[0]));
        QCOMPARE(caption, w->windowTitle());
        // Enter on the refused limit says it once, and runs nothing.
        finished.clear();
        QTest::keyClick(limit, Qt::Key_Return);
        QCOMPARE(Messages().size(), 1);
        QVERIFY(!w->isRunning());

        QTest::keyClick(Edit(*w, "KcEdit"), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        RegulatorWindow::setMessageBoxHandler([](const QString&, const QString& text) { Messages() << text; });
    }

    // "Остановить" while the comparison's optimum is sought: nothing has
    // run, and the table names what the stop left out.
    void stopDuringTheComparisonSaysWhatItLeftOut() {
        auto w = Window(5);
        QSignalSpy finished(w.get(), &RegulatorWindow::runsFinished);
        Child<QPushButton>(*w, "CompareButton")->click();
        QVERIFY(w->isRunning());
        QVERIFY(w->runs().empty());
        Child<QPushButton>(*w, "StopButton")->click();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QVERIFY(w->runs().empty());
        auto* table = Child<QTableWidget>(*w, "ResultsTable");
        QCOMPARE(table->rowCount(), 6);
        for (int row = 0; row < table->rowCount(); ++row)
            QVERIFY2(table->item(row, 0)->text().endsWith(QStringLiteral("(остановлен до запуска)")),
                     qPrintable(table->item(row, 0)->text()));
        QCOMPARE(table->item(5, 0)->text(), QStringLiteral("Оптимум по Ms, ПИ (остановлен до запуска)"));
        // A loop stopped mid-way says so in the legend as in the table.
        SetRule(*w, kManualRuleIndex);
        Edit(*w, "TimeEdit")->setText("10000");
        Child<QPushButton>(*w, "SimulateButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Child<QProgressBar>(*w, "ProgressBar")->value() > 0, 20000);
        finished.clear();
        Child<QPushButton>(*w, "StopButton")->click();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QVERIFY(CurveNames(w->charts().outputChart()).contains(QStringLiteral("Вручную, ПИ (остановлен): датчик")) ||
                CurveNames(w->charts().outputChart()).contains(QStringLiteral("Вручную, ПИ: датчик (остановлен)")));
    }

    // Bode and Nyquist readable: one ω for both Bode charts, the margins
    // written at their marks and clear of each other, a legend that draws
    // each entry's line, the plant cut where its sum is rounding noise.
    void frequencyViewIsReadable() {
        auto w = Window(5);
        w->resize(1280, 720);
        w->show();
        w->chartTabs()->setCurrentIndex(1);
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QTRY_VERIFY_WITH_TIMEOUT(w->runs().back().plantMargins.has_value(), 60000);
        QCoreApplication::processEvents();
        const RegulatorFrequencyView& view = w->frequencyView();
        FrequencyChart* mag = view.magnitudeChart();
        FrequencyChart* ph = view.phaseChart();
        const QLocale locale = QLocale::system();
        // The legend: the plant solid, the model dashed.
        QCOMPARE(view.legendNames().mid(0, 2), (QStringList{"объект P", "модель"}));
        QCOMPARE(view.legendStyles()[0], Qt::SolidLine);
        QCOMPARE(view.legendStyles()[1], Qt::DashLine);
        // The margins written, as the core has them, none covering another.
        const LoopMargins& simc = *w->runs()[0].plantMargins;
        QStringList gm, pm;
        for (const auto& l : mag->markLabels()) gm << l.text;
        for (const auto& l : ph->markLabels()) pm << l.text;
        QVERIFY2(gm.contains("GM " + locale.toString(simc.gainMargin, 'g', 3)), qPrintable(gm.join('|')));
        QVERIFY2(pm.contains("PM " + locale.toString(*simc.phaseMarginDegrees, 'g', 3) + "°"), qPrintable(pm.join('|')));
        QCOMPARE(gm.size(), 6);
        for (const FrequencyChart* chart : {mag, ph}) {
            const auto labels = chart->markLabels();
            for (std::size_t i = 0; i < labels.size(); ++i)
                for (std::size_t j = i + 1; j < labels.size(); ++j)
                    QVERIFY2(!labels[i].rect.intersects(labels[j].rect), qPrintable(labels[i].text + " " + labels[j].text));
        }
        // One ω: a zoom in one chart moves the other's, and back.
        ChartGestureView* view1 = mag->findChild<ChartGestureView*>();
        QChart* chart = view1->chart();
        const QRectF plot = chart->plotArea();
        emit view1->zoomRequested(QRectF(chart->mapToScene(plot.center() - QPointF(40, 30)),
                                         chart->mapToScene(plot.center() + QPointF(40, 30))));
        QVERIFY(mag->isZoomed());
        QCOMPARE(ph->range().left(), mag->range().left());
        QCOMPARE(ph->range().right(), mag->range().right());
        emit view1->panRequested(QPointF(25, 0));
        QVERIFY(ph->isZoomed());
        QCOMPARE(ph->range().left(), mag->range().left());
        ph->resetZoom();
        QVERIFY(!mag->isZoomed());
        QCOMPARE(mag->range().left(), ph->range().left());
    }

    // Deep in the body the plant's |P| falls below 1e-12 of Σ|p_i| before
    // π/hs, where its sum is no longer good to three digits: the curve
    // stops there, and the legend says so.
    void plantCutAtItsNoise() {
        const auto deep = ComputePlantResponse(200, SensorPosition{9, 5, 5}).response;
        QVERIFY(deep);
        const auto plant = std::make_shared<SampledPlant>(*deep, 1);
        double pulse = 0;
        for (const double p : plant->Pulse()) pulse += std::abs(p);
        RegulatorFrequencyView view;
        view.show(plant, std::nullopt, {}, {});
        QCOMPARE(view.legendNames().front(), QStringLiteral("объект P (до уровня шума округления)"));
        const FrequencyCurve& curve = view.magnitudeChart()->curves()[0];
        QVERIFY(!curve.points.empty());
        for (const QPointF& p : curve.points) QVERIFY(p.y() >= 20 * std::log10(pulse * 1e-12));
        QVERIFY(curve.points.back().x() < plant->Nyquist());
        QCOMPARE(view.phaseChart()->curves()[0].points.size(), curve.points.size());
    }
};

QTEST_MAIN(TestRegulatorWindow)
#include "test_regulator_window.moc"

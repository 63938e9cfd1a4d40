// The regulator window's tab "Релейный эксперимент": the test on a worker
// against the core run the same way, "Применить" into the regulator's
// fields, refusals, stop.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "chart/frequency_chart.h"
#include "chart/temperature_chart.h"
#include "control/plant_margins.h"
#include "control/plant_response.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "numeric_print.h"
#include "record_of_run.h"
#include "regulator_window/regulator_field_value.h"
#include "regulator_window/regulator_fields.h"
#include "regulator_window/regulator_frequency.h"
#include "regulator_window/regulator_relay.h"
#include "regulator_window/regulator_results.h"
#include "regulator_window/regulator_window.h"
#include "text/temperature_text.h"

using namespace thermoreg;

namespace {

template <typename W>
W* Child(const QWidget& w, const char* name) {
    W* child = w.findChild<W*>(QString::fromLatin1(name));
    if (!child) qFatal("no child %s", name);
    return child;
}

bool StartAndWait(RelayTab& tab) {
    QSignalSpy finished(&tab, &RelayTab::finished);
    Child<QPushButton>(tab, "RelayStartButton")->click();
    return finished.count() == 1 || finished.wait(120000);
}

// The Nyquist chart's mark labelled `label`, or none.
std::optional<FrequencyMark> MarkLabelled(const RegulatorWindow& w, const QString& label) {
    for (const FrequencyMark& m : w.frequencyView().nyquistChart()->marks())
        if (m.label == label) return m;
    return std::nullopt;
}

// The first w where the unwrapped phase of P_m reaches -pi, by a plain
// geometric scan and bisection: Ku = 1 / |P_m| there.
double BruteUltimateGain(const SampledPlant& plant) {
    auto phase = [&](double w) { return plant.UnwrappedPhase(plant.At(w)); };
    double lo = 1e-4, hi = lo;
    while (hi < plant.Nyquist() && phase(hi) > -std::numbers::pi) lo = hi, hi *= 1.001;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (phase(mid) > -std::numbers::pi ? lo : hi) = mid;
    }
    return 1 / std::abs(plant.At(hi).p);
}

}  // namespace

class TestRegulatorRelay : public QObject {
    Q_OBJECT

    std::shared_ptr<const RunRecord> plant_;

private slots:
    void initTestCase() {
        qputenv("LC_ALL", "ru_RU.UTF-8");
        QVERIFY2(UserDecimalSeparator() == ",", "the test locale ru_RU.UTF-8 is missing (LOCPATH)");
        RegulatorWindow::setMessageBoxHandler([](const QString&, const QString&) {});
        plant_ = RecordOfRun(200, 500);
        QVERIFY(plant_);
    }

    void cleanupTestCase() { RegulatorWindow::setMessageBoxHandler({}); }

    // A field whose default is its placeholder shows the whole placeholder:
    // "удерживает уставку", not "удерживает уст…".
    void placeholdersShowWhole() {
        RegulatorWindow w(plant_);
        w.resize(1280, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.chartTabs()->setCurrentWidget(w.relayTab());
        QCoreApplication::processEvents();
        for (const char* name : {"RelayBiasEdit", "RelayHighEdit", "RelayLowEdit"}) {
            const QLineEdit* edit = Child<QLineEdit>(*w.relayTab(), name);
            QVERIFY(edit->text().isEmpty() && !edit->placeholderText().isEmpty());
            const QMargins m = edit->textMargins();
            const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            const int room = edit->width() - 2 * frame - 2 * 2 - m.left() - m.right();  // 2 px each side inside
            QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) <= room,
                     qPrintable(QStringLiteral("%1: %2 in %3").arg(name).arg(edit->placeholderText()).arg(room)));
        }
        // and every field and button of the column whole in view, none cut by its right edge.
        for (const char* name : {"RelayBiasEdit", "RelaySampleEdit", "RelayStopButton"}) {
            const QWidget* widget = Child<QWidget>(*w.relayTab(), name);
            QVERIFY2(widget->visibleRegion().boundingRect().width() == widget->width(), name);
        }
    }

    // The tab's test is the core's, bit for bit, with the defaults the
    // runner documents; its figures and rules are the core's too.
    void testAsTheCoreRunsIt() {
        RegulatorWindow w(plant_);
        RelayTab& tab = *w.relayTab();
        QCOMPARE(w.chartTabs()->tabText(w.chartTabs()->indexOf(&tab)), QStringLiteral("Релейный эксперимент"));
        Child<QLineEdit>(tab, "RelaySampleEdit")->setText(QStringLiteral("0,05"));
        Child<QLineEdit>(tab, "RelayLowEdit")->setText(QStringLiteral("40"));
        Child<QLineEdit>(tab, "RelayHysteresisEdit")->setText(QStringLiteral("0,1"));
        Child<QLineEdit>(tab, "RelayTimeEdit")->setText(QStringLiteral("400"));
        QVERIFY(StartAndWait(tab));
        QCOMPARE(tab.problem(), QString());
        QVERIFY(tab.record() && tab.analysis());

        const auto response = ComputePlantResponse(200, SensorPosition{}).response;
        RelayTestSettings s;
        s.seconds = 400, s.sampleSteps = 5;
        s.relay.setpoint = 100;
        s.relay.bias = 100 / response->FinalGain();
        s.relay.high = DefaultRelayAmplitude(s.relay.bias, 0, 1000);
        s.relay.low = 40, s.relay.hysteresis = 0.1;
        const RelayRecord core = RelayExperiment().Run(s);
        const RelayRecord& got = *tab.record();
        QCOMPARE(got.Steps(), core.Steps());
        const auto y = got.Y(got.Steps()), u = got.U(got.Steps());
        const auto cy = core.Y(core.Steps()), cu = core.U(core.Steps());
        for (int i = 0; i < core.Steps(); ++i) {
            QVERIFY2(SameBits(y[i], cy[i]), (std::to_string(i) + ": " + Bits(y[i]) + " vs " + Bits(cy[i])).c_str());
            QVERIFY(SameBits(u[i], cu[i]));
        }
        const SampledPlant plant(*response, 5);
        const RelayAnalysis a = AnalyzeRelayTest(core.Measurement(), s.relay, &plant);
        QVERIFY(a.measured.settled && a.model);
        QCOMPARE(*tab.analysis()->ultimateGain, *a.ultimateGain);
        QCOMPARE(tab.analysis()->plant->gain, a.plant->gain);
        QCOMPARE(tab.analysis()->model->timeConstant, a.model->timeConstant);
        const auto rows = RelayRuleRows(a, ControllerType::PI, kDefaultDerivativeFilter, &plant);
        const auto* table = Child<QTableWidget>(tab, "RelayRulesTable");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 1)->text(), QString::fromStdString(ResultText(rows[1].gains->kc, ",")));
        QCOMPARE(table->item(2, 6)->text(), QString::fromStdString(ResultText(rows[2].plantMargins->ms, ",")));
        // The figures name the plant's and the model's apart.
        const QString figures = Child<QLabel>(tab, "RelayFiguresLabel")->text();
        QVERIFY2(figures.contains(QStringLiteral("(объект)")) && figures.contains(QStringLiteral("(модель)")),
                 qPrintable(figures));
        QVERIFY(figures.contains(QString::fromStdString(ResultText(a.plant->gain, ","))));
        // The charts: y with r and the band r ± ε, u below.
        const auto* output = Child<TemperatureChart>(tab, "RelayOutputChart");
        QCOMPARE(int(output->curveIds().size()), 4);
        QCOMPARE(int(Child<TemperatureChart>(tab, "RelayControlChart")->curveIds().size()), 1);
        QCOMPARE(output->timeMax() >= 0.99 * core.Steps() / 100.0, true);

        // "Применить": Tyreus–Luyben's gains into the regulator's fields,
        // the rule "вручную".
        QSignalSpy applied(&tab, &RelayTab::applyRequested);
        Child<QTableWidget>(tab, "RelayRulesTable")->selectRow(1);
        Child<QPushButton>(tab, "RelayApplyButton")->click();
        QCOMPARE(applied.count(), 1);
        // The fields show the gains short and hold them whole.
        QCOMPARE(Child<QLineEdit>(w, "KcEdit")->text(), ShownDecimal(rows[1].gains->kc, ","));
        QCOMPARE(HeldValue(Child<QLineEdit>(w, "KcEdit")), std::optional(rows[1].gains->kc));
        QCOMPARE(HeldValue(Child<QLineEdit>(w, "TiEdit")), std::optional(rows[1].gains->ti));
        QCOMPARE(Child<QComboBox>(w, "TypeBox")->currentIndex(), int(ControllerType::PI));
        QCOMPARE(Child<QComboBox>(w, "RuleBox")->currentIndex(), kManualRuleIndex);
        // PID's rows put PID into the window.
        Child<QComboBox>(tab, "RelayTypeBox")->setCurrentIndex(int(ControllerType::PID));
        QVERIFY(StartAndWait(tab));
        Child<QTableWidget>(tab, "RelayRulesTable")->selectRow(0);
        Child<QPushButton>(tab, "RelayApplyButton")->click();
        QCOMPARE(Child<QComboBox>(w, "TypeBox")->currentIndex(), int(ControllerType::PID));
        QCOMPARE(HeldValue(Child<QLineEdit>(w, "TdEdit")), std::optional(tab.rules()[0].gains->td));
    }

    // The test's point -1/N(a) and the plant's exact -1/Ku on the frequency
    // tab's Nyquist plot, named in the legend, before the window's own plant
    // is known and after; the next test drops them as it begins and draws
    // its own.
    void pointsOnTheNyquistPlot() {
        RegulatorWindow w(plant_);
        RelayTab& tab = *w.relayTab();
        const auto& view = w.frequencyView();
        QVERIFY(!MarkLabelled(w, QStringLiteral("−1/N(a)")));
        std::vector<bool> shown;  // relayPoints() at each change
        connect(&tab, &RelayTab::analysisChanged, this, [&] { shown.push_back(view.relayPoints().has_value()); });
        QVERIFY(StartAndWait(tab));
        QVERIFY(tab.analysis() && tab.analysis()->measured.settled);
        // A symmetric relay gives no model: AMIGO's row is all "—", and
        // every one of its cells says why, not its name alone.
        const auto* rules = Child<QTableWidget>(tab, "RelayRulesTable");
        int amigo = -1;
        for (int row = 0; row < rules->rowCount(); ++row)
            if (rules->item(row, 0)->text() == QStringLiteral("AMIGO (модель)")) amigo = row;
        QVERIFY(amigo >= 0);
        for (int c = 0; c < rules->columnCount(); ++c) {
            if (c > 0) QCOMPARE(rules->item(amigo, c)->text(), QStringLiteral("—"));
            QVERIFY2(rules->item(amigo, c)->toolTip().contains(QStringLiteral("d₋ не равной d₊")),
                     qPrintable(QStringLiteral("column %1: «%2»").arg(c).arg(rules->item(amigo, c)->toolTip())));
        }
        // A row with gains carries no such note.
        QCOMPARE(rules->item(amigo == 0 ? 1 : 0, 1)->toolTip(), QString());
        const auto response = ComputePlantResponse(200, SensorPosition{}).response;
        const SampledPlant plant(*response, 1);
        const double ku = BruteUltimateGain(plant);
        auto check = [&](double hysteresis) {
            const RelayRecord& rec = *tab.record();
            const RelaySettings& r = rec.Settings().relay;
            QCOMPARE(r.hysteresis, hysteresis);
            // -1/N(a) = -(pi / 4d) (sqrt(a^2 - eps^2) + j eps), written out.
            const double a = *rec.Measurement().amplitude, d = (r.high + r.low) / 2;
            const double re = -std::numbers::pi / (4 * d) * std::sqrt(a * a - r.hysteresis * r.hysteresis);
            const double im = -std::numbers::pi / (4 * d) * r.hysteresis;
            const auto relay = MarkLabelled(w, QStringLiteral("−1/N(a)"));
            const auto exact = MarkLabelled(w, QStringLiteral("−1/Ku"));
            QVERIFY(relay && exact);
            QVERIFY2(std::abs(relay->at.x() - re) <= 1e-12 * std::abs(re), (Bits(relay->at.x()) + " vs " + Bits(re)).c_str());
            QVERIFY2(std::abs(relay->at.y() - im) <= 1e-12 * std::abs(re), (Bits(relay->at.y()) + " vs " + Bits(im)).c_str());
            QVERIFY2(std::abs(exact->at.x() + 1 / ku) <= 1e-6 / ku, (Bits(exact->at.x()) + " vs " + Bits(-1 / ku)).c_str());
            QCOMPARE(exact->at.y(), 0.0);
            QVERIFY(view.legendNames().contains(QStringLiteral("релейный эксперимент")));
            QVERIFY(view.legendNames().contains(QStringLiteral("объект: точная точка")));
        };
        check(0);
        // The relay lands a few per cent right of the exact point.
        QVERIFY(MarkLabelled(w, QStringLiteral("−1/N(a)"))->at.x() < MarkLabelled(w, QStringLiteral("−1/Ku"))->at.x() * 0.95);
        // The window's plant known (the frequency tab opened): still there.
        w.chartTabs()->setCurrentWidget(const_cast<RegulatorFrequencyView*>(&view));
        QTRY_VERIFY_WITH_TIMEOUT(!view.magnitudeChart()->curves().empty(), 120000);
        check(0);
        Child<QLineEdit>(tab, "RelayHysteresisEdit")->setText(QStringLiteral("0,5"));
        QVERIFY(StartAndWait(tab));
        check(0.5);
        QCOMPARE(shown, (std::vector<bool>{false, true, false, true}));
    }

    // A field that cannot be read, or a value the core refuses, says why in
    // the tab; nothing runs and the last test stays.
    void refusalsSayWhy() {
        RelayTab tab(plant_);
        struct Case {
            const char* edit;
            QString text;
            QString says;
        };
        const Case cases[] = {
            {"RelaySetpointEdit", QStringLiteral("abc"), QStringLiteral("Уставка")},
            {"RelayHysteresisEdit", QStringLiteral("-1"), QStringLiteral("Гистерезис")},
            {"RelaySampleEdit", QStringLiteral("0,015"), QStringLiteral("Период дискретизации")},
            {"RelayHighEdit", QStringLiteral("900"), QStringLiteral("верхний предел")},
            {"RelayTimeEdit", QStringLiteral("0"), QString()},
        };
        for (const Case& c : cases) {
            auto* edit = Child<QLineEdit>(tab, c.edit);
            const QString before = edit->text();
            edit->setText(c.text);
            QVERIFY(StartAndWait(tab));
            QVERIFY2(!tab.problem().isEmpty() && tab.problem().contains(c.says), qPrintable(c.edit + (": " + tab.problem())));
            QVERIFY(!tab.record());
            QCOMPARE(edit->text(), c.text);
            edit->setText(before);
        }
        // A sensor the heat never reaches: no default bias.
        RelayTab unreached(RecordOfRun(200, 5, {11, 5, 5}));
        QVERIFY(StartAndWait(unreached));
        QVERIFY2(unreached.problem().contains(QStringLiteral("Смещение")), qPrintable(unreached.problem()));
    }

    // "Остановить" ends a long test before its end; "Запустить" is free
    // again and a stopped test has no figures.
    void stopEndsTheTest() {
        RelayTab tab(RecordOfRun(200, 5, {11, 5, 5}));
        Child<QLineEdit>(tab, "RelayBiasEdit")->setText(QStringLiteral("150"));
        Child<QLineEdit>(tab, "RelayTimeEdit")->setText(QStringLiteral("10000"));
        QSignalSpy finished(&tab, &RelayTab::finished);
        Child<QPushButton>(tab, "RelayStartButton")->click();
        QVERIFY(tab.isRunning());
        QVERIFY(!Child<QPushButton>(tab, "RelayStartButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(tab.record() && tab.record()->Steps() > 1000, 60000);
        Child<QPushButton>(tab, "RelayStopButton")->click();
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        QVERIFY(tab.record()->Stopped());
        QVERIFY(tab.record()->Steps() < 1000000);
        QVERIFY(!tab.analysis());
        QVERIFY(Child<QPushButton>(tab, "RelayStartButton")->isEnabled());
        QVERIFY(!Child<QPushButton>(tab, "RelayApplyButton")->isEnabled());
    }

    // Closing mid-test stops and joins the worker.
    void destroyedWhileRunning() {
        auto tab = std::make_unique<RelayTab>(RecordOfRun(200, 5, {11, 5, 5}));
        Child<QLineEdit>(*tab, "RelayBiasEdit")->setText(QStringLiteral("150"));
        Child<QLineEdit>(*tab, "RelayTimeEdit")->setText(QStringLiteral("10000"));
        Child<QPushButton>(*tab, "RelayStartButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(tab->record().has_value(), 60000);
        tab.reset();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestRegulatorRelay)
#include "test_regulator_relay.moc"

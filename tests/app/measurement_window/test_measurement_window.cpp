// The window "Данные измерений", driven as a user drives it: records of
// each kind opened (from the main window's menu and by a drop too), a part
// chosen by a drag and by typing, fits with their intervals and the
// residual test, a parameter edited with the curve following, stopping and
// closing mid-fit, a refused file, the saves, and the main window's run
// written as a record.
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDropEvent>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <charconv>
#include <cmath>
#include <memory>
#include <random>

#include "chart/temperature_chart.h"
#include "common/save_path_dialog.h"
#include "identification/identification.h"
#include "main_window/chart_menu.h"
#include "measurement_window/measurement_charts.h"
#include "measurement_window/measurement_text.h"
#include "regulator_window/regulator_field_value.h"
#include "regulator_window/regulator_fields.h"
#include "measurement_window/measurement_window.h"
#include "measurement_window/record_from_run.h"
#include "measured/record_response.h"
#include "regulator_window/regulator_window.h"
#include "numeric_print.h"
#include "run_binary.h"
#include "text/temperature_text.h"
#include "unit1.h"

using namespace thermoreg;

namespace {

QStringList& Messages() {
    static QStringList messages;
    return messages;
}

// The message boxes' titles, in the order shown.
QStringList& Captions() {
    static QStringList captions;
    return captions;
}

// The plant the records come from: fopdt K = 0.6, tau = 50 s, theta = 6.3 s,
// at rest at u = 20, y = 15, the input stepped to 220 at 37 s.
constexpr double kGain = 0.6, kTau = 50, kDelay = 6.3, kU0 = 20, kY0 = 15, kStepAt = 37, kU1 = 220;

// Its output written out plainly: the step reaches it at 37 + theta.
double PlainFopdt(double t, double gain = kGain, double tau = kTau, double delay = kDelay, double y0 = kY0) {
    const double since = t - kStepAt - delay;
    return y0 + (since > 0 ? gain * (kU1 - kU0) * (1 - std::exp(-since / tau)) : 0.0);
}

std::string Shortest(double v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

struct Sample {
    double t, u, y;
};

// Every second to `last`, with Gaussian noise of 0.05 from a fixed seed.
std::vector<Sample> PlantSamples(int last) {
    std::mt19937_64 engine(7);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<Sample> s;
    for (int k = 0; k <= last; ++k) {
        const double t = k;
        s.push_back({t, t >= kStepAt ? kU1 : kU0, PlainFopdt(t) + noise(engine)});
    }
    return s;
}

enum class Kind { Comma, SemicolonRussian, Tab };

// The record as a file of that kind: "t,u,y" with ".", a Russian header
// with ";" and decimal commas (the columns in another order), or tabs
// without a header.
QString WriteRecord(const QTemporaryDir& dir, const QString& name, Kind kind, const std::vector<Sample>& samples) {
    std::string text;
    const auto comma = [](std::string s) {
        for (char& c : s)
            if (c == '.') c = ',';
        return s;
    };
    if (kind == Kind::Comma) text = "t,u,y\n";
    if (kind == Kind::SemicolonRussian) text = "# печь, опыт 3\nтемпература;время;мощность\n";
    for (const Sample& s : samples) {
        switch (kind) {
        case Kind::Comma: text += Shortest(s.t) + ',' + Shortest(s.u) + ',' + Shortest(s.y) + '\n'; break;
        case Kind::SemicolonRussian:
            text += comma(Shortest(s.y)) + ';' + comma(Shortest(s.t)) + ';' + comma(Shortest(s.u)) + '\n';
            break;
        case Kind::Tab: text += Shortest(s.t) + '\t' + Shortest(s.u) + '\t' + Shortest(s.y) + '\n'; break;
        }
    }
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(text.data(), qint64(text.size()));
    return path;
}

template <typename T>
T* Child(const QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

// Opens `path` and waits for its end: true when it was read.
bool Open(MeasurementWindow& w, const QString& path, const RecordColumns& columns = {}) {
    QSignalSpy opened(&w, &MeasurementWindow::recordOpened);
    QSignalSpy refused(&w, &MeasurementWindow::openRefused);
    QEventLoop loop;
    QObject::connect(&w, &MeasurementWindow::recordOpened, &loop, &QEventLoop::quit);
    QObject::connect(&w, &MeasurementWindow::openRefused, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    w.openFile(path, columns);
    if (opened.count() == 0 && refused.count() == 0) loop.exec();
    return opened.count() == 1;
}

bool Fit(MeasurementWindow& w, int kindIndex) {
    Child<QComboBox>(w, "ModelBox")->setCurrentIndex(kindIndex);
    QSignalSpy finished(&w, &MeasurementWindow::fitFinished);
    Child<QPushButton>(w, "FitButton")->click();
    if (finished.count() == 0 && !finished.wait(120000)) return false;
    return w.identification().has_value();
}

// "NAME = VALUE ± HALF" of the summary, read back.
std::optional<std::pair<double, double>> Interval(const QString& summary, const QString& name) {
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(name) +
                                  QStringLiteral(" = (-?[0-9,]+) ± ([0-9,]+)"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(summary);
    if (!m.hasMatch()) return std::nullopt;
    return std::pair{m.captured(1).replace(u',', u'.').toDouble(), m.captured(2).replace(u',', u'.').toDouble()};
}

// The model's curve on the output chart.
const ChartCurve* ModelCurve(const MeasurementWindow& w) {
    const TemperatureChart* chart = w.charts().outputChart();
    for (const TemperatureChart::CurveId id : chart->curveIds())
        if (chart->curve(id)->name.startsWith(QStringLiteral("Модель "))) return chart->curve(id);
    return nullptr;
}

void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

class TestMeasurementWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::vector<Sample> samples_ = PlantSamples(400);
    QString comma_, semicolon_, tab_;
    QStringList savePaths_;  // what the save dialog was asked
    QString chosenPath_;

private slots:
    void initTestCase() {
        qputenv("LC_ALL", "ru_RU.UTF-8");  // fields with ","
        QVERIFY2(UserDecimalSeparator() == ",", "the test locale ru_RU.UTF-8 is missing (LOCPATH)");
        QVERIFY(dir_.isValid());
        MeasurementWindow::setMessageBoxHandler([](const QString& caption, const QString& text) {
            Captions() << caption;
            Messages() << text;
        });
        TForm1::setErrorBoxHandler([](const QString&, const QString& text) { Messages() << text; });
        MeasurementWindow::setSaveFileDialog([this](QWidget*, const QString&, const QString& name, const QString&) {
            savePaths_ << name;
            return chosenPath_;
        });
        comma_ = WriteRecord(dir_, QStringLiteral("oven.csv"), Kind::Comma, samples_);
        semicolon_ = WriteRecord(dir_, QStringLiteral("печь.csv"), Kind::SemicolonRussian, samples_);
        tab_ = WriteRecord(dir_, QStringLiteral("board.tsv"), Kind::Tab, samples_);
        QVERIFY(!comma_.isEmpty() && !semicolon_.isEmpty() && !tab_.isEmpty());
    }

    void cleanupTestCase() {
        MeasurementWindow::setMessageBoxHandler({});
        MeasurementWindow::setSaveFileDialog({});
        MeasurementWindow::setOpenFileDialog({});
        SetStepTestSettingsDialog({});
        TForm1::setErrorBoxHandler({});
    }

    void init() {
        Messages().clear();
        Captions().clear();
        savePaths_.clear();
    }

    // Each kind of file reads into the same samples, its columns offered by
    // their header names where it has them; the charts show the record on
    // one time axis from its first time to its last.
    void opensEachKindOfRecord_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("comma, header t,u,y") << int(Kind::Comma) << QStringLiteral("oven.csv")
                                             << QStringList{"t (1)", "u (2)", "y (3)"};
        QTest::newRow("semicolon, decimal comma, Russian header, columns by name")
            << int(Kind::SemicolonRussian) << QStringLiteral("печь.csv")
            << QStringList{"время (2)", "мощность (3)", "температура (1)"};
        QTest::newRow("tab, no header") << int(Kind::Tab) << QStringLiteral("board.tsv")
                                        << QStringList{"столбец 1", "столбец 2", "столбец 3"};
    }
    void opensEachKindOfRecord() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QStringList, captions);
        MeasurementWindow w;
        RecordColumns columns;
        if (Kind(kind) == Kind::SemicolonRussian) columns = {"время", "мощность", "температура"};
        const QString path = Kind(kind) == Kind::Comma ? comma_ : Kind(kind) == Kind::Tab ? tab_ : semicolon_;
        QVERIFY(Open(w, path, columns));
        QCOMPARE(w.windowTitle(), QStringLiteral("Данные измерений — ") + title);
        QVERIFY(Messages().isEmpty());
        const std::shared_ptr<const MeasuredRecord> read = w.record();
        const MeasuredRecord& r = *read;
        QCOMPARE(r.Size(), samples_.size());
        for (std::size_t i = 0; i < r.Size(); ++i) {
            QVERIFY2(SameBits(r.time[i], samples_[i].t) && SameBits(r.input[i], samples_[i].u) &&
                         SameBits(r.output[i], samples_[i].y),
                     (std::to_string(i) + ": " + Bits(r.output[i]) + " against " + Bits(samples_[i].y)).c_str());
        }
        QStringList shown;
        for (const char* box : {"TimeColumn", "InputColumn", "OutputColumn"})
            shown << Child<QComboBox>(w, box)->currentText();
        QCOMPARE(shown, captions);
        const MeasurementCharts& charts = w.charts();
        for (const TemperatureChart* chart : {charts.outputChart(), charts.residualChart(), charts.inputChart()}) {
            QCOMPARE(chart->timeMin(), 0.0);
            QCOMPARE(chart->timeMax(), 400.0);
        }
        QCOMPARE(charts.outputChart()->curve(TemperatureChart::kSeries1)->values.data(), r.output.data());
        QCOMPARE(charts.inputChart()->curve(TemperatureChart::kSeries1)->values.data(), r.input.data());
        QVERIFY(charts.outputChart()->series()->count() > 0);
        // One step from rest to a settled end: the record's own response is
        // drawn beside the model and named; it is the record itself after
        // the step (interpolated at its own samples), the rest's mean before.
        QVERIFY(w.responseCurve());
        bool named = false;
        for (const TemperatureChart::CurveId id : charts.outputChart()->curveIds())
            named = named || charts.outputChart()->curve(id)->name == QStringLiteral("Собственный отклик записи (объект)");
        QVERIFY(named);
        double rest = 0;
        for (int k = 0; k < int(kStepAt); ++k) rest += samples_[std::size_t(k)].y;
        rest /= kStepAt;
        const std::vector<double>& response = *w.responseCurve();
        QVERIFY2(std::abs(response[10] - rest) <= 1e-12, (Bits(response[10]) + " " + Bits(rest)).c_str());
        QCOMPARE(response[37], response[10]);  // s_0 = 0 at the step itself
        for (const std::size_t i : {std::size_t(38), std::size_t(50), std::size_t(200), std::size_t(400)})
            QVERIFY2(std::abs(response[i] - samples_[i].y) <= 1e-9, (Bits(response[i]) + " " + Bits(samples_[i].y)).c_str());
        // Another column, chosen in its list, reads the file again.
        Child<QComboBox>(w, "OutputColumn")->setCurrentIndex(Child<QComboBox>(w, "InputColumn")->currentIndex());
        QTRY_VERIFY(!w.isLoading());
        QCOMPARE(w.record()->output, r.input);
    }

    // A drag on the time axis selects the part, shown in "с" and "по" and
    // shaded on every chart; typed values (decimal comma) take over; "Весь
    // ряд" takes the whole record again.
    void choosesThePart() {
        MeasurementWindow w;
        w.resize(1200, 740);
        QVERIFY(Open(w, comma_));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* view = w.charts().outputChart()->findChild<QChartView*>();
        QVERIFY(view);
        const QRectF plot = view->chart()->plotArea();
        const QPoint a(int(plot.left() + plot.width() * 0.25), int(plot.center().y()));
        const QPoint b(int(plot.left() + plot.width() * 0.6), int(plot.center().y()) - 40);
        // From right to left: any direction selects.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, b);
        QTest::mouseMove(view->viewport(), (a + b) / 2);
        QTest::mouseMove(view->viewport(), a);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, a);
        QVERIFY(w.part().from && w.part().to);
        const auto timeAt = [&](int x) { return (x - plot.left()) / plot.width() * 400; };
        const double pixel = 400 / plot.width();
        QVERIFY2(std::abs(*w.part().from - timeAt(a.x())) <= pixel, Bits(*w.part().from).c_str());
        QVERIFY2(std::abs(*w.part().to - timeAt(b.x())) <= pixel, Bits(*w.part().to).c_str());
        // The fields show the part to a tenth of a second, and the part is what they show.
        QString from = Child<QLineEdit>(w, "FromEdit")->text(), to = Child<QLineEdit>(w, "ToEdit")->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+,[0-9]$")).match(from).hasMatch(), qPrintable(from));
        QCOMPARE(from.replace(u',', u'.').toDouble(), *w.part().from);
        QCOMPARE(to.replace(u',', u'.').toDouble(), *w.part().to);
        for (const TemperatureChart* chart :
             {w.charts().outputChart(), w.charts().residualChart(), w.charts().inputChart()})
            QCOMPARE(chart->span(), (std::optional<std::pair<double, double>>{{*w.part().from, *w.part().to}}));
        QVERIFY(!w.charts().outputChart()->isZoomed());  // a drag selects, it does not zoom

        Type(Child<QLineEdit>(w, "FromEdit"), QStringLiteral("20,5"));
        Type(Child<QLineEdit>(w, "ToEdit"), QStringLiteral("300"));
        QCOMPARE(w.part().from, std::optional<double>(20.5));
        QCOMPARE(w.part().to, std::optional<double>(300));
        // Refused: the message names why, the part stays.
        Type(Child<QLineEdit>(w, "ToEdit"), QStringLiteral("10"));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().front().contains(QStringLiteral("меньше")), qPrintable(Messages().front()));
        QCOMPARE(Child<QLineEdit>(w, "ToEdit")->text(), QStringLiteral("300,0"));
        Type(Child<QLineEdit>(w, "FromEdit"), QStringLiteral("abc"));
        QCOMPARE(Messages().size(), 2);
        QVERIFY2(Messages().back().contains(QStringLiteral("не является числом")), qPrintable(Messages().back()));
        QCOMPARE(w.part().from, std::optional<double>(20.5));

        Child<QPushButton>(w, "WholeButton")->click();
        QVERIFY(!w.part().from && !w.part().to);
        QCOMPARE(Child<QLineEdit>(w, "FromEdit")->text(), QStringLiteral("0,0"));
        QCOMPARE(Child<QLineEdit>(w, "ToEdit")->text(), QStringLiteral("400,0"));
        QVERIFY(!w.charts().outputChart()->span());
    }

    // The right model: its parameters come back with intervals that hold
    // the truth, in the locale's form; the curve is the model written out
    // plainly; the residuals are white. An edited gain moves the curve; a
    // wrong model's residuals are not white and the window says so.
    void fitsEditsAndJudges() {
        MeasurementWindow w;
        QVERIFY(Open(w, semicolon_, {"время", "мощность", "температура"}));
        w.setPart(0, 300);
        QVERIFY(Fit(w, int(ModelKind::Fopdt)));
        QVERIFY(Messages().isEmpty());
        const QString summary = Child<QLabel>(w, "SummaryLabel")->text();
        QVERIFY2(summary.startsWith(QStringLiteral("Модель первого порядка с запаздыванием")), qPrintable(summary));
        for (const auto& [name, truth] : std::vector<std::pair<QString, double>>{
                 {QStringLiteral("K"), kGain}, {QStringLiteral("τ"), kTau}, {QStringLiteral("θ"), kDelay},
                 {QStringLiteral("y0"), kY0}}) {
            const auto interval = Interval(summary, name);
            QVERIFY2(interval, qPrintable(name + QStringLiteral(" in ") + summary));
            QVERIFY2(std::abs(interval->first - truth) <= interval->second + 1e-12,
                     qPrintable(name + QStringLiteral(": ") + summary));
        }
        QVERIFY2(summary.contains(QStringLiteral("u0 = 20 (точно)")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("Отсчётов: 301")), qPrintable(summary));
        QVERIFY(summary.contains(QRegularExpression(QStringLiteral("RMSE = 0,0[0-9]+"))));
        QVERIFY(summary.contains(QRegularExpression(QStringLiteral("Соответствие = 99,9 %"))));
        QVERIFY(!Child<QLabel>(w, "WarningLabel")->isVisibleTo(&w));

        const ZohModel<double> m = *w.shownModel();
        const ChartCurve* curve = ModelCurve(w);
        QVERIFY(curve);
        QCOMPARE(curve->values.size(), samples_.size());
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            const double plain = PlainFopdt(samples_[i].t, m.gain, m.tau1, m.delay, m.y0);
            QVERIFY2(std::abs(curve->values[i] - plain) <= 1e-9 * 150, (Bits(curve->values[i]) + " " + Bits(plain)).c_str());
        }
        // The residual chart: y - model over the part fitted only.
        const ChartCurve* residuals = w.charts().residualChart()->curve(TemperatureChart::kSeries1);
        QCOMPARE(residuals->values.size(), std::size_t(301));
        QCOMPARE(residuals->values[100], samples_[100].y - curve->values[100]);

        // The fields show about 6 digits, never a fit's 17; an untouched
        // field, even confirmed with Enter, leaves its parameter as fitted.
        const QList<QLineEdit*> fields = w.findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^Parameter_")));
        QVERIFY(fields.size() >= 4);
        for (const QLineEdit* field : fields) {
            const QString significant = field->text().remove(QRegularExpression(QStringLiteral("^-?[0,]*")));
            QVERIFY2(significant.count(QRegularExpression(QStringLiteral("[0-9]"))) <= 6,
                     qPrintable(field->objectName() + QStringLiteral(" = ") + field->text()));
        }
        QCOMPARE(Child<QLineEdit>(w, "Parameter_gain")->text(), ShownDecimal(m.gain, ","));
        Type(Child<QLineEdit>(w, "Parameter_time_constant"), Child<QLineEdit>(w, "Parameter_time_constant")->text());
        QVERIFY2(SameBits(w.shownModel()->tau1, m.tau1), (Bits(w.shownModel()->tau1) + " " + Bits(m.tau1)).c_str());
        QVERIFY(!Child<QLabel>(w, "SummaryLabel")->text().contains(QStringLiteral("С изменёнными параметрами")));

        // An edited gain: the curve follows, the figures are the edited model's.
        QLineEdit* gain = Child<QLineEdit>(w, "Parameter_gain");
        QVERIFY(gain);
        Type(gain, QStringLiteral("0,5"));
        QCOMPARE(w.shownModel()->gain, 0.5);
        // The others keep their whole values.
        QVERIFY2(SameBits(w.shownModel()->delay, m.delay), (Bits(w.shownModel()->delay) + " " + Bits(m.delay)).c_str());
        QVERIFY(SameBits(w.shownModel()->y0, m.y0));
        curve = ModelCurve(w);
        QVERIFY(std::abs(curve->values[399] - PlainFopdt(399, 0.5, m.tau1, m.delay, m.y0)) <= 1e-9 * 150);
        QVERIFY(Child<QLabel>(w, "SummaryLabel")->text().contains(QStringLiteral("С изменёнными параметрами")));
        QVERIFY(w.shownFigures()->rmse > 10 * w.identification()->figures.rmse);
        QVERIFY(Child<QLabel>(w, "WarningLabel")->isVisibleTo(&w));  // a wrong gain leaves a trend
        // A time constant of 0 is refused and the fields show the model in force.
        Type(Child<QLineEdit>(w, "Parameter_time_constant"), QStringLiteral("0"));
        QCOMPARE(Messages().size(), 1);
        QCOMPARE(Captions(), QStringList{QStringLiteral("Данные измерений")});  // the window's box, titled so
        QCOMPARE(w.shownModel()->tau1, m.tau1);
        QCOMPARE(Child<QLineEdit>(w, "Parameter_gain")->text(), QStringLiteral("0,5"));

        // An integrator fitted to a settling plant: the residuals say so.
        QVERIFY(Fit(w, int(ModelKind::Ipdt)));
        QVERIFY(Child<QLabel>(w, "WarningLabel")->isVisibleTo(&w));
        QVERIFY2(w.warningText().contains(QStringLiteral("модель не объясняет данные")), qPrintable(w.warningText()));
        QVERIFY(Child<QLineEdit>(w, "Parameter_u0"));  // the integrator's balance is estimated

        // By AIC: no kind fits better than the one chosen.
        const double fopdtAic = [&] {
            return Identify(*w.record(), ModelKind::Fopdt, w.part()).figures.aic;
        }();
        QVERIFY(Fit(w, kAutoModelIndex));
        QVERIFY(Child<QLabel>(w, "SummaryLabel")->text().contains(QStringLiteral("(выбрана по AIC)")));
        QVERIFY(w.identification()->figures.aic <= fopdtAic + 1e-9);
    }

    // The fit runs on a worker: the window answers meanwhile, "Остановить"
    // ends it with the last result kept, and closing ends it at once.
    void stopsAndClosesMidFit() {
        std::vector<Sample> many;
        std::mt19937_64 engine(3);
        std::normal_distribution<double> noise(0, 0.05);
        for (int k = 0; k <= 200000; ++k) {
            const double t = k * 0.01;
            many.push_back({t, t >= kStepAt ? kU1 : kU0, PlainFopdt(t) + noise(engine)});
        }
        const QString path = WriteRecord(dir_, QStringLiteral("long.csv"), Kind::Comma, many);
        MeasurementWindow w;
        QVERIFY(Open(w, path));
        w.show();
        Child<QComboBox>(w, "ModelBox")->setCurrentIndex(int(ModelKind::Sopdt));
        QSignalSpy finished(&w, &MeasurementWindow::fitFinished);
        Child<QPushButton>(w, "FitButton")->click();
        QVERIFY(w.isFitting());
        QVERIFY(!Child<QPushButton>(w, "FitButton")->isEnabled());
        QVERIFY(Child<QPushButton>(w, "StopButton")->isEnabled());
        QCOMPARE(Child<QProgressBar>(w, "FitProgress")->maximum(), 0);  // busy
        Child<QPushButton>(w, "StopButton")->click();
        QVERIFY(finished.wait(60000));
        QVERIFY(!w.isFitting());
        QVERIFY(!w.identification());
        QVERIFY2(Child<QLabel>(w, "StatusLabel")->text().contains(QStringLiteral("остановлена")),
                 qPrintable(Child<QLabel>(w, "StatusLabel")->text()));
        QVERIFY(Messages().isEmpty());  // a stop is no failure
        QVERIFY(Child<QPushButton>(w, "FitButton")->isEnabled());

        // Esc closes it, as the field and regulator windows.
        {
            MeasurementWindow escaped;
            QVERIFY(Open(escaped, comma_));
            escaped.show();
            QVERIFY(QTest::qWaitForWindowExposed(&escaped));
            QTest::keyClick(&escaped, Qt::Key_Escape);
            QVERIFY(!escaped.isVisible());
        }
        // Closing mid-fit: the worker has ended when close() returns.
        Child<QPushButton>(w, "FitButton")->click();
        QVERIFY(w.isFitting());
        w.close();
        QVERIFY(!w.isFitting());
    }

    // A refused file says why in Russian with its line and changes nothing:
    // a first file opens no window, a later one leaves the record shown.
    void refusedFileChangesNothing() {
        const QString bad = dir_.filePath(QStringLiteral("bad.csv"));
        {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("t,u,y\n0,0,0\n1,1,0\nx,2,0\n3,2,1\n");
        }
        TForm1 form;
        QPointer<MeasurementWindow> w = form.openMeasurements(bad);
        QVERIFY(w);
        QSignalSpy refused(w.data(), &MeasurementWindow::openRefused);
        QVERIFY(refused.wait(30000));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().front().contains(QStringLiteral("строка 4: 'x' — не число")), qPrintable(Messages().front()));
        QTRY_VERIFY(!w);  // the window is gone, never shown
        // No window yet: the box is the main window's, with its title.
        QCOMPARE(Captions().size(), 1);
        QVERIFY(Captions().front() != QStringLiteral("Данные измерений"));

        // A shown record stays when another column is refused.
        const QString mixed = dir_.filePath(QStringLiteral("mixed.csv"));
        {
            QFile file(mixed);
            QVERIFY(file.open(QIODevice::WriteOnly));
            std::string text = "t,u,y,note\n";
            for (int k = 0; k < 40; ++k)
                text += std::to_string(k) + ',' + (k < 5 ? "0" : "1") + ',' + std::to_string(k * 0.5) + ',' +
                        (k == 7 ? "сбой" : "1") + '\n';
            file.write(text.data(), qint64(text.size()));
        }
        MeasurementWindow shown;
        QVERIFY(Open(shown, mixed));
        QVERIFY(!shown.responseCurve());  // a ramp never settles: only the model
        QVERIFY(Child<QLabel>(shown, "FileLabel")->text().contains(QStringLiteral("Собственного отклика нет")));
        const std::shared_ptr<const MeasuredRecord> before = shown.record();
        Messages().clear();
        QSignalSpy again(&shown, &MeasurementWindow::openRefused);
        Child<QComboBox>(shown, "OutputColumn")->setCurrentIndex(3);
        QVERIFY(again.wait(30000));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().front().contains(QStringLiteral("строка 9: 'сбой' — не число")),
                 qPrintable(Messages().front()));
        QCOMPARE(shown.record(), before);
        QCOMPARE(Child<QComboBox>(shown, "OutputColumn")->currentIndex(), 2);
    }

    // The fit's parameters and figures as CSV (the runner's names and
    // numbers), the charts as PNG at twice their size; a save that fails
    // says why.
    void savesTheFitAndTheCharts() {
        MeasurementWindow w;
        w.resize(1200, 740);
        QVERIFY(Open(w, comma_));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!Child<QPushButton>(w, "CsvButton")->isEnabled());  // nothing fitted yet
        QVERIFY(Fit(w, int(ModelKind::Fopdt)));
        chosenPath_ = dir_.filePath(QStringLiteral("fit.csv"));
        Child<QPushButton>(w, "CsvButton")->click();
        QCOMPARE(savePaths_.size(), 1);
        QVERIFY2(savePaths_.front().endsWith(QStringLiteral("oven-модель.csv")), qPrintable(savePaths_.front()));
        QFile csv(chosenPath_);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n');
        const Identification& id = *w.identification();
        QCOMPARE(lines[0], QStringLiteral("name,value,half_width_95"));
        QVERIFY(lines.contains(QStringLiteral("file,oven.csv,")));
        QVERIFY(lines.contains(QStringLiteral("model,fopdt,")));
        QVERIFY(lines.contains(QString::fromStdString("gain," + Shortest(id.identified.model.gain) + ',' +
                                                      Shortest(*id.identified.gainCi))));
        QVERIFY(lines.contains(QString::fromStdString("time_constant," + Shortest(id.identified.model.tau1) + ',' +
                                                      Shortest(*id.identified.tau1Ci))));
        QVERIFY(lines.contains(QString::fromStdString("rmse," + Shortest(id.figures.rmse) + ',')));
        QVERIFY(lines.contains(QStringLiteral("samples,401,")));

        chosenPath_ = dir_.filePath(QStringLiteral("charts.png"));
        Child<QPushButton>(w, "PngButton")->click();
        const QImage image(chosenPath_);
        QVERIFY(!image.isNull());
        const MeasurementCharts& c = w.charts();
        QCOMPARE(image.width(), 2 * c.outputChart()->width());
        QCOMPARE(image.height(), 2 * (c.outputChart()->height() + c.residualChart()->height() + c.inputChart()->height()));

        chosenPath_ = dir_.filePath(QStringLiteral("no-such-folder/fit.csv"));
        QVERIFY(!w.saveCsv());
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().front().contains(QStringLiteral("no-such-folder")), qPrintable(Messages().front()));
    }

    // The main window: "Открыть измерения…" and a dropped file open the
    // window; "Сохранить как измерения…" writes the run as the runner's
    // --record does, byte for byte.
    void mainWindowOpensAndWritesRecords() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MeasurementWindow::setOpenFileDialog([this](QWidget*) { return tab_; });
        {
            const auto menu = form.chartMenu()->buildMenu(&form);
            QAction* open = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QString::fromUtf16(kOpenMeasurementsEntry)) open = a;
            QVERIFY(open && open->isEnabled());
            open->trigger();
        }
        QPointer<MeasurementWindow> opened = form.measurementWindow();
        QVERIFY(opened);
        QTRY_VERIFY(opened->isVisible());
        QCOMPARE(opened->windowTitle(), QStringLiteral("Данные измерений — board.tsv"));
        // On the screen, whole.
        QVERIFY(form.screen()->availableGeometry().contains(opened->geometry()));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(comma_)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        QPointer<MeasurementWindow> dropped = form.measurementWindow();
        QVERIFY(dropped && dropped != opened);
        QTRY_VERIFY(dropped->isVisible());
        QCOMPARE(dropped->windowTitle(), QStringLiteral("Данные измерений — oven.csv"));

        // The default run, then written as a logger would.
        QSignalSpy finished(&form, &TForm1::runFinished);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        StepTestSettings settings;
        settings.sampleSteps = 50;
        settings.noise = 0.1;
        settings.quantum = 0.01;
        SetStepTestSettingsDialog([settings](QWidget*) { return settings; });
        chosenPath_ = dir_.filePath(QStringLiteral("step-test.csv"));
        const auto menu = form.chartMenu()->buildMenu(&form);
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf16(kSaveMeasurementsEntry)) {
                QVERIFY(a->isEnabled());
                a->trigger();
            }
        QVERIFY(Messages().isEmpty());
        const ProcessResult runner = RunBinary({"--record", "--sample", "0.5", "--noise", "0.1", "--quantum", "0.01"},
                                               {"LC_ALL=C"});
        QCOMPARE(runner.exitCode, 0);
        QCOMPARE(ReadFile(chosenPath_.toStdString()), runner.out);
        // And it opens as a record.
        MeasurementWindow w;
        QVERIFY(Open(w, chosenPath_));
        QCOMPARE(w.record()->Size(), std::size_t(1021));  // every 0.5 s over 10 s + 500 s
    }

    // Several steps: the record's response is estimated without a model
    // (FIR) and drawn beside it, close to the plant written out plainly.
    void severalStepsShowTheEstimatedResponse() {
        struct Step {
            double at, to;
        };
        const std::vector<Step> steps = {{37, 220}, {400, 120}, {800, 260}};
        std::mt19937_64 engine(9);
        std::normal_distribution<double> noise(0, 0.05);
        std::vector<Sample> samples;
        std::vector<double> plain;
        for (int k = 0; k <= 1200; ++k) {
            const double t = k;
            double u = kU0, y = kY0, before = kU0;
            for (const Step& s : steps) {
                if (t >= s.at) u = s.to;
                const double since = t - s.at - kDelay;
                if (since > 0) y += kGain * (s.to - before) * (1 - std::exp(-since / kTau));
                before = s.to;
            }
            plain.push_back(y);
            samples.push_back({t, u, y + noise(engine)});
        }
        const QString path = WriteRecord(dir_, QStringLiteral("steps.csv"), Kind::Comma, samples);
        MeasurementWindow w;
        QVERIFY(Open(w, path));
        QVERIFY(w.responseCurve());
        const QString label = Child<QLabel>(w, "FileLabel")->text();
        QVERIFY2(label.contains(QStringLiteral("оценён без модели")), qPrintable(label));
        // Its step response at its last lag (300 s) with its band, near the
        // plant's there.
        const QString end = QStringLiteral("в конце ");
        const auto last = Interval(QStringLiteral("S = ") + label.mid(label.indexOf(end) + end.size()), QStringLiteral("S"));
        const double truth = kGain * (1 - std::exp(-(300 - kDelay) / kTau));
        QVERIFY2(last && last->second > 0 && std::abs(last->first - truth) <= 0.01 * truth, qPrintable(label));
        bool named = false;
        for (const TemperatureChart::CurveId id : w.charts().outputChart()->curveIds())
            named = named || w.charts().outputChart()->curve(id)->name == QStringLiteral("Отклик записи, оценка КИХ (объект)");
        QVERIFY(named);
        double worst = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::abs((*w.responseCurve())[i] - plain[i]));
        QVERIFY2(worst < 0.5, std::to_string(worst).c_str());  // of a 150-degree swing, noise 0.05
    }

    // "Синтез регулятора…": the regulator window on the record's own
    // response where it holds one step from rest, titled with the record
    // and the model, its loop run on that response; on the model itself
    // where there is no single step, which its title says; refused for an
    // integrating model that has nothing to settle on.
    void opensTheRegulatorWindowOnThePlant() {
        RegulatorWindow::setMessageBoxHandler([](const QString&, const QString& text) { Messages() << text; });
        MeasurementWindow w;
        QVERIFY(Open(w, semicolon_, {"время", "мощность", "температура"}));
        auto* button = Child<QPushButton>(w, "RegulatorButton");
        QVERIFY(!button->isEnabled());  // no model yet
        QVERIFY(Fit(w, int(ModelKind::Sopdt)));
        QVERIFY(button->isEnabled());
        button->click();
        RegulatorWindow* regulator = w.findChild<RegulatorWindow*>();
        QVERIFY(regulator);
        QCOMPARE(regulator->windowTitle(), QStringLiteral("Синтез регулятора — печь.csv, модель второго порядка"));
        QVERIFY(regulator->isVisible());
        const auto response = SingleStepResponse(*w.record());
        QVERIFY(response);
        const PlantOutcome own = regulator->plant()->StepResponse();
        QVERIFY(own.response);
        QCOMPARE(own.response->FinalGain(), response->step.back());
        QVERIFY(regulator->model());
        QSignalSpy finished(regulator, &RegulatorWindow::runsFinished);
        Child<QPushButton>(*regulator, "SimulateButton")->click();
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        QVERIFY2(Messages().isEmpty(), qPrintable(Messages().join(u'\n')));
        QCOMPARE(regulator->runs().size(), std::size_t(1));
        QVERIFY(regulator->runs()[0].record.Completed());
        delete regulator;

        // No single step in the record: the model is the plant, and says so.
        std::vector<Sample> ramp;
        for (int k = 0; k <= 800; ++k) {
            const double t = k;
            double u = kU0, y = kY0, before = kU0;
            for (const auto& [at, to] : {std::pair{37.0, kU0 + 100}, std::pair{400.0, kU0 + 40}}) {
                if (t >= at) u = to;
                const double since = t - at - kDelay;
                if (since > 0) y += kGain * (to - before) * (1 - std::exp(-since / kTau));
                before = to;
            }
            ramp.push_back({t, u, y});
        }
        const QString path = WriteRecord(dir_, QStringLiteral("шаги.csv"), Kind::Comma, ramp);
        MeasurementWindow m;
        QVERIFY(Open(m, path));
        QVERIFY(!SingleStepResponse(*m.record()));
        QVERIFY(Fit(m, int(ModelKind::Fopdt)));
        QVERIFY2(m.openRegulatorWindow(), qPrintable(Messages().join(u'\n')));
        QCOMPARE(m.findChild<RegulatorWindow*>()->windowTitle(),
                 QStringLiteral("Синтез регулятора — шаги.csv, модель первого порядка (объект — сама модель)"));
        delete m.findChild<RegulatorWindow*>();
        Messages().clear();
        QVERIFY(Fit(m, int(ModelKind::Ipdt)));
        QVERIFY(!m.openRegulatorWindow());
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].contains(QStringLiteral("интегрирующая модель")), qPrintable(Messages()[0]));
        QVERIFY(!m.findChild<RegulatorWindow*>());
        RegulatorWindow::setMessageBoxHandler({});
    }

    // Hostile files: each is refused with a reason (or read), quickly, and
    // the window stays as it was; a wide header is listed in part.
    void hostileFilesAreRefusedOrRead() {
        std::mt19937_64 engine(11);
        std::vector<std::pair<QString, std::string>> files;
        std::string binary(1 << 16, '\0');
        for (char& c : binary) c = char(engine());
        files.push_back({QStringLiteral("binary"), binary});
        files.push_back({QStringLiteral("no line end"), std::string(1 << 20, '7')});
        files.push_back({QStringLiteral("huge field"), "t,u,y\n0,0," + std::string(1 << 20, '9') + "\n"});
        std::string wide;
        for (int i = 0; i < 200000; ++i) wide += "c" + std::to_string(i) + ',';
        wide += "end\n";
        for (int k = 0; k < 30; ++k) {
            std::string line = std::to_string(k) + ',' + (k < 3 ? "0" : "1") + ',' + std::to_string(k);
            for (int i = 3; i <= 200000; ++i) line += ",1";
            wide += line + '\n';
        }
        files.push_back({QStringLiteral("wide"), wide});
        for (int n = 0; n < 20; ++n) {
            std::string text = "t,u,y\n";
            for (int k = 0; k < 40; ++k) {
                text += std::to_string(k) + ',' + std::to_string(k % 7) + ',' + std::to_string(k);
                if (engine() % 5 == 0) text.insert(text.size() - 1 - engine() % 3, 1, char(engine() % 256));
                text += engine() % 9 == 0 ? "\r\n" : "\n";
            }
            files.push_back({QStringLiteral("mutated %1").arg(n), text});
        }
        for (const auto& [name, text] : files) {
            const QString path = dir_.filePath(QStringLiteral("hostile.csv"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.data(), qint64(text.size()));
            file.close();
            Messages().clear();
            MeasurementWindow w;
            const bool read = Open(w, path);
            QVERIFY2(!w.isLoading(), qPrintable(name));
            if (read) {
                QVERIFY2(w.record()->Size() >= kMinRecordSamples, qPrintable(name));
                QVERIFY(Child<QComboBox>(w, "OutputColumn")->count() <= 256);
                QVERIFY(Messages().isEmpty());
            } else {
                QVERIFY2(Messages().size() == 1 && !w.record(), qPrintable(name));
            }
        }
    }

    // The settings of "Сохранить как измерения…" as typed.
    void readsTheRecordSettings() {
        const StepTestSettings s = ReadStepTestSettings(" 0,5 ", "0,1", "0.01", ",");
        QCOMPARE(s.sampleSteps, 50);
        QCOMPARE(s.noise, 0.1);
        QCOMPARE(s.quantum, 0.01);
        for (const auto& [sample, noise, quantum, says] : std::vector<std::tuple<const char*, const char*, const char*, QString>>{
                 {"0,005", "0", "0", QStringLiteral("целым числом шагов")},
                 {"11", "0", "0", QStringLiteral("целым числом шагов")},
                 {"1", "-1", "0", QStringLiteral("Шум")},
                 {"1", "0", "x", QStringLiteral("не является числом")},
                 {"", "0", "0", QStringLiteral("не заполнено")}}) {
            try {
                ReadStepTestSettings(sample, noise, quantum, ",");
                QFAIL(sample);
            } catch (const FieldError& e) {
                QVERIFY2(QString::fromStdString(e.what()).contains(says), e.what());
            }
        }
    }

    // On a laptop's screen (run again at 1280x720 and 1366x768): the window
    // as the main window places it is on the screen, whole, with its
    // buttons reachable and its charts of a readable size.
    void fitsTheScreen() {
        TForm1 form;
        MeasurementWindow* w = form.openMeasurements(comma_);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect available = w->screen()->availableGeometry();
        QVERIFY2(available.contains(w->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
        for (const TemperatureChart* chart :
             {w->charts().outputChart(), w->charts().residualChart(), w->charts().inputChart()}) {
            QVERIFY(chart->height() >= 130);
            QVERIFY(chart->width() >= 500);
            QVERIFY(w->rect().contains(QRect(chart->mapTo(w, QPoint(0, 0)), chart->size())));
        }
        // The panel scrolls to every button.
        auto* scroll = Child<QScrollArea>(*w, "PanelScroll");
        for (const char* name : {"FitButton", "StopButton", "WholeButton", "CsvButton", "PngButton"}) {
            auto* button = Child<QPushButton>(*w, name);
            scroll->ensureWidgetVisible(button);
            const QRect place(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
            QVERIFY2(scroll->viewport()->rect().contains(place),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                    .arg(name)
                                    .arg(place.x())
                                    .arg(place.y())
                                    .arg(place.width())
                                    .arg(place.height())
                                    .arg(scroll->viewport()->width())
                                    .arg(scroll->viewport()->height())));
        }
        w->close();
    }
};

QTEST_MAIN(TestMeasurementWindow)
#include "test_measurement_window.moc"

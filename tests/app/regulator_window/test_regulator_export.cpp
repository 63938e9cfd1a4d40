// "Экспорт регулятора…": the chosen run's regulator saved as a C header or a
// Python module, which, run by gcc's program and python3, answers the u's of
// that run bit for bit.
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QLineEdit>
#include <algorithm>
#include <memory>

#include "exported_regulator.h"
#include "record_of_run.h"
#include "regulator_window/regulator_window.h"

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

bool ClickAndWait(RegulatorWindow& w, const char* button) {
    QSignalSpy finished(&w, &RegulatorWindow::runsFinished);
    Child<QPushButton>(w, button)->click();
    return finished.count() == 1 || finished.wait(60000);
}

// The samples of the run's loop: r, the y it sampled, the u it put out.
std::vector<RegulatorSample> SamplesOf(const LoopRecord& rec) {
    const int n = rec.Steps(), m = rec.Settings().sampleSteps;
    const auto y = rec.Y(n), u = rec.U(n);
    std::vector<RegulatorSample> samples;
    for (int k = 0; k < n; k += m) samples.push_back({rec.Setpoint(), k == 0 ? 0.0 : y[std::size_t(k - 1)], u[std::size_t(k)]});
    return samples;
}

std::string FileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace

class TestRegulatorExport : public QObject {
    Q_OBJECT

    std::shared_ptr<const RunRecord> plant_;

    std::unique_ptr<RegulatorWindow> Window() {
        auto w = std::make_unique<RegulatorWindow>(plant_);
        Child<QLineEdit>(*w, "TimeEdit")->setText("30");
        return w;
    }

private slots:
    void initTestCase() {
        qputenv("LC_ALL", "C.UTF-8");  // fields with "."
        RegulatorWindow::setMessageBoxHandler([](const QString&, const QString& text) { Messages() << text; });
        plant_ = RecordOfRun(200, 500);
        QVERIFY(plant_);
    }
    void init() { Messages().clear(); }
    void cleanupTestCase() {
        RegulatorWindow::setMessageBoxHandler({});
        RegulatorWindow::setSaveFileDialog({});
    }

    // The button asks for a path in the save dialog and saves the chosen
    // run's regulator there: ".h" the C header, ".py" the Python module.
    void buttonSavesTheChosenRunsRegulator() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto w = Window();
        QPushButton* button = Child<QPushButton>(*w, "ExportButton");
        QCOMPARE(button->text(), QStringLiteral("Экспорт регулятора…"));
        QVERIFY(!button->isEnabled());  // nothing run yet
        QVERIFY(!w->exportRegulator());
        Child<QLineEdit>(*w, "UmaxEdit")->setText("300");  // a limit that is reached
        Child<QLineEdit>(*w, "SampleEdit")->setText("0.05");
        QVERIFY(ClickAndWait(*w, "CompareButton"));
        QCOMPARE(Messages(), QStringList());
        QVERIFY(button->isEnabled());
        const int row = 3;  // AMIGO
        Child<QTableWidget>(*w, "ResultsTable")->selectRow(row);
        const LoopRecord& rec = w->runs()[row].record;
        const auto lab = SamplesOf(rec);
        QCOMPARE(lab.size(), std::size_t(600));
        QVERIFY(std::any_of(lab.begin(), lab.end(), [](const RegulatorSample& s) { return s.u == 300; }));

        struct Asked {
            QString caption, name, filter;
        } asked;
        QString answer;
        RegulatorWindow::setSaveFileDialog([&](QWidget*, const QString& c, const QString& n, const QString& f) {
            asked = {c, n, f};
            return answer;
        });
        answer = dir.filePath("amigo.h");
        button->click();
        QCOMPARE(asked.caption, QStringLiteral("Экспорт регулятора"));
        QVERIFY(asked.name.endsWith(QStringLiteral("thermoreg_pid.h")));
        QVERIFY(asked.filter.contains(QStringLiteral("*.py")));
        const std::string header = FileText(answer);
        QVERIFY(header.find("rule:   AMIGO, ПИ") != std::string::npos);
        QVERIFY(header.find("sample period hs = 0.05 s") != std::string::npos);
        const std::string c = FirstDifference(
            lab, RunExportedC(header, THERMOREG_TEST_GCC, "-std=c99 -Wall -Wextra -Werror -pedantic -ffp-contract=off",
                              false, lab));
        QVERIFY2(c.empty(), c.c_str());

        answer = dir.filePath("amigo.py");
        QVERIFY(w->exportRegulator());
        const std::string py = FirstDifference(lab, RunExportedPython(FileText(answer), lab));
        QVERIFY2(py.empty(), py.c_str());

        answer.clear();  // cancelled: nothing
        QVERIFY(!w->exportRegulator());
        RegulatorWindow::setSaveFileDialog({});
        QCOMPARE(Messages(), QStringList());
    }

    // A save that cannot be made says why, and leaves no file.
    void failedExportIsReported() {
        QTemporaryDir dir;
        auto w = Window();
        QVERIFY(ClickAndWait(*w, "SimulateButton"));
        const QString path = dir.filePath("missing/thermoreg_pid.h");
        QVERIFY(!w->exportRegulatorTo(path));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].startsWith(QStringLiteral("Не удалось сохранить файл ")), qPrintable(Messages()[0]));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestRegulatorExport)
#include "test_regulator_export.moc"

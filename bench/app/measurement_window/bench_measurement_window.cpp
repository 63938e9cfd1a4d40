// thermoreg-bench-measurement-window: the window "Данные измерений"
// offscreen on a record of 1,000,000 lines (a step test of a first-order
// plant, 0.01 s apart, with noise), one "name value" a line (seconds):
//
//   read_s                the reader alone (ReadRecordFile)
//   window_open_s         openFile to the window shown and repainted
//   window_open_gui_cpu_s the window thread's own CPU time in that
//   window_fit_fopdt_s    "Оценить" (fopdt) to the result shown and repainted
//   window_fit_gui_cpu_s  the window thread's own CPU time in that
//   edit_gain_s           a parameter edited to the curve repainted
//
// Medians of 3.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/window_fonts.h"
#include "median.h"
#include "measurement_window/measurement_window.h"
#include "record/record_reader.h"

namespace {

// CPU time of the calling thread only, so a difference of two calls on the GUI thread leaves out
// work done on other threads.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

// Writes the test record: u steps from 20 to 220 at t = 100, and y answers 6.3 s later with time
// constant 50 and gain 120 / 200 = 0.6. At t = 156.3, `since` is 50 and y is 15 + 120 * (1 - 1/e),
// about 90.9, plus noise.
bool WriteRecord(const QString& path, int lines) {
    // The fixed seed makes each run of the benchmark time the same noise.
    std::mt19937_64 engine(5);
    std::normal_distribution<double> noise(0, 0.05);
    std::string text = "t,u,y\n";
    char buffer[96];
    for (int k = 0; k < lines; ++k) {
        const double t = k * 0.01, u = t >= 100 ? 220 : 20;
        const double since = t - 100 - 6.3;
        const double y = 15 + (since > 0 ? 120 * (1 - std::exp(-since / 50)) : 0) + noise(engine);
        char* p = std::to_chars(buffer, buffer + 32, t).ptr;
        *p++ = ',';
        p = std::to_chars(p, p + 32, u).ptr;
        *p++ = ',';
        // The end is one short of the buffer, which keeps a byte for the newline. The two earlier
        // numbers and their commas take at most 66 of the 96 bytes.
        p = std::to_chars(p, buffer + sizeof buffer - 1, y).ptr;
        *p++ = '\n';
        text.append(buffer, p);
    }
    QFile file(path);
    // A short write counts as failure too, so a truncated record is not timed.
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

}  // namespace

using namespace thermoreg;

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value set
    // by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    thermoreg::InstallFontSubstitutions();
    // Messages go to stderr, which keeps stdout to the "name value" lines.
    MeasurementWindow::setMessageBoxHandler([](const QString&, const QString& text) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("million.csv"));
    if (!WriteRecord(path, 1000000)) return 1;

    std::vector<double> read, open, openCpu, fit, fitCpu, edit;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        const thermoreg::RecordResult r = thermoreg::ReadRecordFile(path.toStdString());
        read.push_back(Seconds(clock));
        if (!std::holds_alternative<thermoreg::MeasuredRecord>(r)) return 1;

        // A new window each pass, so no pass starts with a record already loaded.
        MeasurementWindow w;
        w.resize(1366, 740);
        double cpu = ThreadCpuSeconds();
        clock.start();
        QEventLoop opened;
        // quit() does nothing to a loop that is not running yet, so this relies on recordOpened
        // arriving after openFile has returned. The fit below waits in the same way.
        QObject::connect(&w, &MeasurementWindow::recordOpened, &opened, &QEventLoop::quit);
        w.openFile(path);
        opened.exec();
        w.show();
        QApplication::processEvents();
        (void)w.grab();
        open.push_back(Seconds(clock));
        openCpu.push_back(ThreadCpuSeconds() - cpu);

        cpu = ThreadCpuSeconds();
        clock.start();
        QEventLoop fitted;
        QObject::connect(&w, &MeasurementWindow::fitFinished, &fitted, &QEventLoop::quit);
        w.fit();
        fitted.exec();
        QApplication::processEvents();
        (void)w.grab();
        fit.push_back(Seconds(clock));
        fitCpu.push_back(ThreadCpuSeconds() - cpu);
        // Figures are printed only after all three passes, so a failed fit leaves none on stdout.
        if (!w.identification()) return 1;

        auto* gain = w.findChild<QLineEdit*>(QStringLiteral("Parameter_gain"));
        clock.start();
        gain->setText(QStringLiteral("0.5"));
        // setText alone emits no editingFinished or returnPressed; the Return key does, as when a
        // user commits the value.
        QTest::keyClick(gain, Qt::Key_Return);
        QApplication::processEvents();
        (void)w.grab();
        edit.push_back(Seconds(clock));
    }
    std::printf("read_s %.3f\n", Median(read));
    std::printf("window_open_s %.3f\n", Median(open));
    std::printf("window_open_gui_cpu_s %.3f\n", Median(openCpu));
    std::printf("window_fit_fopdt_s %.3f\n", Median(fit));
    std::printf("window_fit_gui_cpu_s %.3f\n", Median(fitCpu));
    std::printf("edit_gain_s %.3f\n", Median(edit));
    return 0;
}

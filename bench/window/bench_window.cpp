// thermoreg-bench-window: drives the real window offscreen and prints plain
// numbers, one "name value" a line (seconds, MiB, milliseconds).
//
//   headless_default_run_s   thermoreg-run's whole default run, output to a file
//   window_default_run_s     click on "Вычислить" to the window repainted
//   peak_rss_default_mib     peak resident memory after the default run
//   window_10000s_run_s      the same for a 10000 s run (1,000,000 points)
//   peak_rss_10000s_mib
//   zoom_1m_ms               a left drag on the chart, to repainted
//   reset_zoom_1m_ms         back to the full view, to repainted
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "temperature_chart.h"
#include "unit1.h"
#include "window_fonts.h"

namespace {

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Everything queued (chart layout, scene changes) handled, then the whole
// window painted.
void Repaint(QWidget& w) {
    QApplication::processEvents();
    (void)w.grab();
}

double HeadlessDefaultRun() {
    QTemporaryFile out;
    if (!out.open()) return -1;
    QProcess runner;
    runner.setStandardOutputFile(out.fileName());
    QElapsedTimer clock;
    clock.start();
    runner.start(THERMOREG_RUN_BINARY, {});
    runner.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

double ClickToRepainted(TForm1& form) {
    QEventLoop loop;
    QObject::connect(&form, &TForm1::runFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    form.Button3->click();
    if (form.isRunning()) loop.exec();
    Repaint(form);
    return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    thermoreg::InstallFontSubstitutions();

    std::vector<double> headless;
    for (int i = 0; i < 5; ++i) headless.push_back(HeadlessDefaultRun());

    TForm1 form;
    form.show();
    Repaint(form);

    std::vector<double> window;
    window.push_back(ClickToRepainted(form));
    const double rssDefault = PeakRssMiB();
    for (int i = 0; i < 4; ++i) window.push_back(ClickToRepainted(form));

    std::printf("headless_default_run_s %.3f\n", Median(headless));
    std::printf("window_default_run_s %.3f\n", Median(window));
    std::printf("window_default_run_first_s %.3f\n", window.front());
    std::printf("window_to_headless_ratio %.2f\n", Median(window) / Median(headless));
    std::printf("peak_rss_default_mib %.1f\n", rssDefault);
    std::fflush(stdout);

    form.Edit2->setText("10000");
    std::printf("window_10000s_run_s %.3f\n", ClickToRepainted(form));
    std::printf("peak_rss_10000s_mib %.1f\n", PeakRssMiB());
    std::fflush(stdout);

    auto* view = form.Chart1->findChild<QGraphicsView*>();
    if (!view) {
        std::printf("zoom_1m_ms n/a\n");
        return 0;
    }
    QWidget* port = view->viewport();
    std::vector<double> zoom, reset;
    for (int i = 0; i < 5; ++i) {
        const QPoint from(port->width() / 4, port->height() / 4), to(port->width() / 2, port->height() * 3 / 4);
        QElapsedTimer clock;
        clock.start();
        QTest::mousePress(port, Qt::LeftButton, {}, from);
        QTest::mouseMove(port, to);
        QTest::mouseRelease(port, Qt::LeftButton, {}, to);
        Repaint(form);
        zoom.push_back(clock.nsecsElapsed() / 1e6);
        if (!form.Chart1->isZoomed()) {
            std::printf("zoom_1m_ms n/a (the drag did not zoom)\n");
            return 1;
        }
        clock.restart();
        form.Chart1->resetZoom();
        Repaint(form);
        reset.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("zoom_1m_ms %.1f\n", Median(zoom));
    std::printf("reset_zoom_1m_ms %.1f\n", Median(reset));
    return 0;
}

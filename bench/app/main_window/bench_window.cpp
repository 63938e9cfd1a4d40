// thermoreg-bench-window: drives the real window offscreen and prints plain
// numbers, one "name value" a line (seconds, MiB, milliseconds).
//
//   headless_<N>s_run_s      thermoreg-run's whole run of N s (500, 3000,
//                            10000), output to a file: the median
//   window_<N>s_run_s        click on "Вычислить" to the last line shown and
//                            the chart painted: the median
//   window_to_headless_<N>s_ratio       of the medians
//   best_window_to_headless_<N>s_ratio  of the best of each
//   window_<N>s_tail_ms      the worker's end to the window repainted
//   window_<N>s_gui_cpu_s    the window thread's own CPU time in that run: what
//                            it takes from the worker on a machine without a
//                            free core
//   peak_rss_default_mib     peak resident memory after the 500 s runs
//   peak_rss_10000s_mib      ... and after the 10000 s runs
//   copy_1m_lines_ms         Ctrl+A, Ctrl+C in the list of a 10000 s run, to
//                            the clipboard holding the text
//   peak_rss_8_pinned_runs_and_a_ninth_mib   a process of its own: eight
//                            10000 s runs pinned, then a ninth run
//   zoom_1m_ms               a left drag on the chart, to repainted
//   reset_zoom_1m_ms         back to the full view, to repainted
//   pinned_8x1m_zoom_ms      the same with eight pinned 1,000,000-point curves
//   pinned_8x1m_scroll_ms    a right drag (scroll) over them, to repainted
//   pinned_8x1m_reset_ms
//   pinned_8x1m_repaint_ms   the whole window repainted with nothing changed
//
// With --pinned-runs it does only the pinned runs' part (the main part
// starts it so, to measure that peak apart from its own).
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <memory>
#include <span>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include "main_window/chart_menu.h"
#include "median.h"
#include "main_window/pinned_curves.h"
#include "main_window/record_list.h"
#include "run/run_record.h"
#include "chart/temperature_chart.h"
#include "unit1.h"
#include "common/window_fonts.h"

using namespace thermoreg;

namespace {

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Everything queued (chart layout, scene changes) handled, then the whole
// window painted.
void Repaint(QWidget& w) {
    QApplication::processEvents();
    (void)w.grab();
}

double HeadlessRun(int seconds) {
    QTemporaryFile out;
    if (!out.open()) return -1;
    QProcess runner;
    runner.setStandardOutputFile(out.fileName());
    QElapsedTimer clock;
    clock.start();
    runner.start(THERMOREG_RUN_BINARY, {"--time", QString::number(seconds)});
    runner.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct ClickTimes {
    double total = 0;  // s, click to repainted
    double tail = 0;   // ms, the worker's end to repainted
    double guiCpu = 0;  // s, the window thread's CPU time in `total`
};

ClickTimes ClickToRepainted(TForm1& form) {
    QEventLoop loop;
    QObject::connect(&form, &TForm1::runFinished, &loop, &QEventLoop::quit);
    const double cpu = ThreadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    form.Button3->click();
    // The worker's end as it happens, not when the GUI thread gets to it.
    std::atomic<qint64> end{0};
    std::thread watch([&, record = form.record()] {
        while (record && !record->Finished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        end = clock.nsecsElapsed();
    });
    if (form.isRunning()) loop.exec();
    Repaint(form);
    const qint64 total = clock.nsecsElapsed();
    watch.join();
    return {total / 1e9, (total - end) / 1e6, ThreadCpuSeconds() - cpu};
}

// Eight 10000 s runs pinned, a ninth run beside them; the peak memory.
int PinnedRuns(TForm1& form) {
    form.Edit2->setText("10000");
    for (int k = 0; k < PinnedCurves::kMaxPinned; ++k) {
        form.ComboBox1->setEditText(QString::number(2 + k));
        ClickToRepainted(form);
        form.chartMenu()->pinCurrentRun();
    }
    form.ComboBox1->setEditText("5");
    ClickToRepainted(form);
    const bool all = form.chartMenu()->pins().count() == PinnedCurves::kMaxPinned && form.record()->Completed();
    std::printf("peak_rss_8_pinned_runs_and_a_ninth_mib %.1f\n", PeakRssMiB());
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    thermoreg::InstallFontSubstitutions();
    const bool pinnedOnly = argc > 1 && std::strcmp(argv[1], "--pinned-runs") == 0;

    TForm1 form;
    form.show();
    Repaint(form);
    if (pinnedOnly) return PinnedRuns(form);

    for (const int seconds : {500, 3000, 10000}) {
        const int repeats = seconds == 10000 ? 3 : 5;
        std::vector<double> headless, window, tail, guiCpu;
        for (int i = 0; i < repeats; ++i) headless.push_back(HeadlessRun(seconds));
        form.Edit2->setText(QString::number(seconds));
        for (int i = 0; i < repeats; ++i) {
            const ClickTimes t = ClickToRepainted(form);
            window.push_back(t.total);
            tail.push_back(t.tail);
            guiCpu.push_back(t.guiCpu);
        }
        std::printf("headless_%ds_run_s %.3f\n", seconds, Median(headless));
        std::printf("window_%ds_run_s %.3f\n", seconds, Median(window));
        std::printf("window_to_headless_%ds_ratio %.2f\n", seconds, Median(window) / Median(headless));
        // The best of each: what a machine busy with other work leaves least.
        const double bestHeadless = *std::min_element(headless.begin(), headless.end());
        const double bestWindow = *std::min_element(window.begin(), window.end());
        std::printf("best_window_to_headless_%ds_ratio %.2f (%.3f s / %.3f s)\n", seconds, bestWindow / bestHeadless,
                    bestWindow, bestHeadless);
        std::printf("window_%ds_tail_ms %.1f\n", seconds, Median(tail));
        std::printf("window_%ds_gui_cpu_s %.3f\n", seconds, Median(guiCpu));
        if (seconds == 500) std::printf("peak_rss_default_mib %.1f\n", PeakRssMiB());
        std::fflush(stdout);
    }
    std::printf("peak_rss_10000s_mib %.1f\n", PeakRssMiB());
    {
        form.Memo1->setFocus();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
        const qsizetype size = QApplication::clipboard()->text().size();
        std::printf("copy_1m_lines_ms %.1f (%lld characters)\n", clock.nsecsElapsed() / 1e6, (long long)size);
    }
    std::fflush(stdout);

    {
        QProcess pinned;
        pinned.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pinned.start(QCoreApplication::applicationFilePath(), {"--pinned-runs"});
        pinned.waitForFinished(-1);
        std::printf("%s", pinned.readAllStandardOutput().constData());
        std::fflush(stdout);
    }

    auto* view = form.Chart1->findChild<QGraphicsView*>();
    if (!view) {
        std::printf("zoom_1m_ms n/a\n");
        return 0;
    }
    QWidget* port = view->viewport();
    // Median milliseconds of a zoom drag, a scroll drag and a reset.
    struct Gestures {
        double zoom, scroll, reset;
    };
    const auto gestures = [&]() -> Gestures {
        std::vector<double> zoom, scroll, reset;
        for (int i = 0; i < 5; ++i) {
            const QPoint from(port->width() / 4, port->height() / 4), to(port->width() / 2, port->height() * 3 / 4);
            QElapsedTimer clock;
            clock.start();
            QTest::mousePress(port, Qt::LeftButton, {}, from);
            QTest::mouseMove(port, to);
            QTest::mouseRelease(port, Qt::LeftButton, {}, to);
            Repaint(form);
            zoom.push_back(clock.nsecsElapsed() / 1e6);
            if (!form.Chart1->isZoomed()) return {-1, -1, -1};
            clock.restart();
            QTest::mousePress(port, Qt::RightButton, {}, to);
            QTest::mouseMove(port, to - QPoint(40, 10));
            QTest::mouseRelease(port, Qt::RightButton, {}, to - QPoint(60, 15));
            Repaint(form);
            scroll.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            form.Chart1->resetZoom();
            Repaint(form);
            reset.push_back(clock.nsecsElapsed() / 1e6);
        }
        return {Median(zoom), Median(scroll), Median(reset)};
    };
    const Gestures one = gestures();
    if (one.zoom < 0) {
        std::printf("zoom_1m_ms n/a (the drag did not zoom)\n");
        return 1;
    }
    std::printf("zoom_1m_ms %.1f\n", one.zoom);
    std::printf("scroll_1m_ms %.1f\n", one.scroll);
    std::printf("reset_zoom_1m_ms %.1f\n", one.reset);
    std::fflush(stdout);

    // Eight pinned curves of a million samples each, step responses of
    // different speeds with some noise, beside the 10000 s run.
    for (int k = 0; k < PinnedCurves::kMaxPinned; ++k) {
        struct Columns {
            std::vector<double> t, y;
        };
        auto c = std::make_shared<Columns>();
        c->t.resize(1000000);
        c->y.resize(1000000);
        unsigned noise = 12345u + unsigned(k);
        for (int i = 0; i < 1000000; ++i) {
            noise = noise * 1103515245u + 12345u;
            c->t[std::size_t(i)] = (i + 1) * 0.01;
            c->y[std::size_t(i)] = (100 + 10 * k) * (1 - std::exp(-c->t[std::size_t(i)] / (200.0 * (k + 1)))) +
                                   double(noise >> 16) / 65536.0 * 0.5;
        }
        const std::span<const double> t = c->t, y = c->y;
        form.chartMenu()->pins().pin(QString("curve %1").arg(k + 1), t, y, c);
    }
    Repaint(form);
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 5; ++i) Repaint(form);
        std::printf("pinned_8x1m_repaint_ms %.1f\n", clock.nsecsElapsed() / 5e6);
    }
    const Gestures eight = gestures();
    std::printf("pinned_8x1m_zoom_ms %.1f\n", eight.zoom);
    std::printf("pinned_8x1m_scroll_ms %.1f\n", eight.scroll);
    std::printf("pinned_8x1m_reset_ms %.1f\n", eight.reset);
    std::printf("peak_rss_pinned_mib %.1f\n", PeakRssMiB());
    return eight.zoom < 0 ? 1 : 0;
}

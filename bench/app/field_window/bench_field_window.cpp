// thermoreg-bench-field-window: the field window offscreen, plain numbers,
// one "name value" a line (milliseconds, seconds).
//
//   heat_map_repaint_ms     a new frame to repainted (median of 200), 640 x 520
//   heat_map_render_2x_ms   the frame drawn at twice the size (the PNG save)
//   run_alone_s             a default run on a worker, the GUI thread idle
//   run_while_playing_s     the same while the field window plays the last run
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "field_window/field_heat_map.h"
#include "field_window/field_window.h"
#include "run/headless_run.h"
#include "median.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

using namespace thermoreg;

namespace {

std::shared_ptr<const thermoreg::RunRecord> DefaultRun() { return thermoreg::RunHeadless(thermoreg::RunInputs{}); }

// A default run on its own thread while the GUI thread keeps its events going.
double TimedRunOnWorker() {
    thermoreg::QuietRunView view;
    thermoreg::SimulationRun run(view, ".");
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        run.Run(thermoreg::RunInputs{});
        done = true;
    });
    double seconds = 0;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (worker.joinable() && done) {
            worker.join();
            seconds = clock.nsecsElapsed() / 1e9;
            break;
        }
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    const auto record = DefaultRun();

    FieldWindow window(nullptr);
    window.setRun(record);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    FieldHeatMap* map = window.heatMap();
    map->resize(640, 520);
    QCoreApplication::processEvents();

    std::vector<double> repaint, render;
    QElapsedTimer clock;
    for (int i = 0; i < 200; ++i) {
        clock.start();
        window.showIndex(i * 2 % 501);
        map->repaint();
        repaint.push_back(clock.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 20; ++i) {
        clock.start();
        const QImage image = map->renderImage(map->size(), 2);
        render.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("heat_map_repaint_ms %.3f\n", Median(repaint));
    std::printf("heat_map_render_2x_ms %.3f\n", Median(render));

    std::vector<double> alone, playing;
    for (int i = 0; i < 3; ++i) {
        alone.push_back(TimedRunOnWorker());
        window.showIndex(0);
        window.setPlaying(true);
        playing.push_back(TimedRunOnWorker());
        window.setPlaying(false);
    }
    std::printf("run_alone_s %.3f\n", Median(alone));
    std::printf("run_while_playing_s %.3f\n", Median(playing));
    return 0;
}

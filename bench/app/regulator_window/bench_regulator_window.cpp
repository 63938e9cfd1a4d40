// thermoreg-bench-regulator-window: the window "Синтез регулятора" offscreen,
// one "name value" a line (seconds):
//
//   cores                    hardware threads of this machine
//   headless_loop_s          one 500 s SIMC PI closed loop, ClosedLoopRun alone
//   headless_figures_s       its margins and figures (MakeRegulatorRun), after the loop
//   headless_compare_5_s     the five PI rules' loops on five threads, without the window,
//                            each with its margins and figures
//   window_loop_s            "Моделировать", click to the table and charts repainted
//   window_compare_5_s       "Сравнить правила" for PI (5 rules), the same
//   compare_to_loop_ratio    window_compare_5_s / window_loop_s (the goal: at most 1.1
//                            with 6 cores or more, free)
//   window_*_gui_cpu_s       the window thread's own CPU time in that: what it
//                            adds, whatever else the machine is doing
//
// Medians of 5.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "control/closed_loop.h"
#include "regulator_window/regulator_results.h"
#include "run/headless_run.h"
#include "median.h"
#include "regulator_window/regulator_window.h"
#include "control/tuning_rules.h"
#include "common/window_fonts.h"

using namespace thermoreg;

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ClickToRepainted(RegulatorWindow& w, const char* button, std::vector<double>* guiCpu) {
    const double cpu = ThreadCpuSeconds();
    QEventLoop loop;
    QObject::connect(&w, &RegulatorWindow::runsFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    w.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    if (w.isRunning()) loop.exec();
    QApplication::processEvents();
    (void)w.grab();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    guiCpu->push_back(ThreadCpuSeconds() - cpu);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    thermoreg::InstallFontSubstitutions();

    const std::shared_ptr<const thermoreg::RunRecord> plant = thermoreg::RunHeadless(thermoreg::RunInputs{});
    if (!plant->Completed()) return 1;
    const int n = plant->Steps();
    const auto model = thermoreg::FitFopdt(plant->Times(n), plant->Values(0, n), 200);
    if (!model) return 1;

    std::vector<double> headless, figures;
    for (int i = 0; i < 5; ++i) {
        thermoreg::LoopSettings s;
        s.gains = *thermoreg::Tune(thermoreg::TuningRule::Simc, thermoreg::ControllerType::PI, *model);
        thermoreg::ClosedLoopRun run;
        QElapsedTimer clock;
        clock.start();
        const thermoreg::LoopRecord rec = run.Run(s, model);
        headless.push_back(double(clock.nsecsElapsed()) / 1e9);
        if (!rec.Completed()) return 1;
        clock.restart();
        (void)thermoreg::MakeRegulatorRun("SIMC", rec);
        figures.push_back(double(clock.nsecsElapsed()) / 1e9);
    }

    std::vector<double> parallel;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> threads;
        for (const thermoreg::TuningRule r : thermoreg::kTuningRules)
            threads.emplace_back([&model, r] {
                thermoreg::LoopSettings s;
                s.gains = *thermoreg::Tune(r, thermoreg::ControllerType::PI, *model);
                thermoreg::ClosedLoopRun run;
                (void)thermoreg::MakeRegulatorRun("rule", run.Run(s, model));
            });
        for (std::thread& t : threads) t.join();
        parallel.push_back(double(clock.nsecsElapsed()) / 1e9);
    }

    RegulatorWindow w(plant);
    w.resize(1360, 860);
    w.show();
    QApplication::processEvents();
    std::vector<double> loop, compare, loopCpu, compareCpu;
    for (int i = 0; i < 5; ++i) {
        loop.push_back(ClickToRepainted(w, "SimulateButton", &loopCpu));
        compare.push_back(ClickToRepainted(w, "CompareButton", &compareCpu));
        if (w.runs().size() != 5) {
            std::fprintf(stderr, "compare ran %zu rules, not 5\n", w.runs().size());
            return 1;
        }
    }
    std::printf("cores %u\n", std::thread::hardware_concurrency());
    std::printf("headless_loop_s %.3f\n", Median(headless));
    std::printf("headless_figures_s %.3f\n", Median(figures));
    std::printf("headless_compare_5_s %.3f\n", Median(parallel));
    std::printf("window_loop_s %.3f\n", Median(loop));
    std::printf("window_compare_5_s %.3f\n", Median(compare));
    std::printf("compare_to_loop_ratio %.2f\n", Median(compare) / Median(loop));
    std::printf("window_loop_gui_cpu_s %.3f\n", Median(loopCpu));
    std::printf("window_compare_5_gui_cpu_s %.3f\n", Median(compareCpu));
    return 0;
}

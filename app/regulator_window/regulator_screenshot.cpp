// thermoreg-regulator-screenshot OUT.png [--frequency] [--small]: the window
// "Синтез регулятора" for the default run (200, X = R = F = 5, 500 s) after
// "Сравнить правила" and the plant's margins, for a person to look at;
// --frequency: its frequency tab; --small: at 1280x720. Run it with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <cstring>

#include "run/headless_run.h"
#include "regulator_window/regulator_window.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

using namespace thermoreg;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool frequency = false, small = false;
    for (int i = 2; i < argc; ++i) {
        frequency = frequency || std::strcmp(argv[i], "--frequency") == 0;
        small = small || std::strcmp(argv[i], "--small") == 0;
    }
    if (argc < 2 || argc - 2 != int(frequency) + int(small)) {
        std::fprintf(stderr, "usage: thermoreg-regulator-screenshot OUT.png [--frequency] [--small]\n");
        return 2;
    }
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    const auto plant = thermoreg::RunHeadless(thermoreg::RunInputs{});  // the main window's defaults
    if (!plant->Completed()) return 1;

    RegulatorWindow window(plant);
    if (small) window.resize(1280, 720);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &RegulatorWindow::runsFinished, &loop, &QEventLoop::quit);
    window.findChild<QPushButton*>(QStringLiteral("CompareButton"))->click();
    if (window.isRunning()) loop.exec();
    // The plant's own margins come from a worker after the loops: the table
    // is shown with them.
    QEventLoop margins;
    QObject::connect(&window, &RegulatorWindow::plantShown, &margins, [&] {
        if (!window.runs().empty() && window.runs().back().plantMargins) margins.quit();
    });
    if (window.runs().empty() || !window.runs().back().plantMargins) margins.exec();
    if (frequency) window.chartTabs()->setCurrentIndex(1);
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-regulator-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

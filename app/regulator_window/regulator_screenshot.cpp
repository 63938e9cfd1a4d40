// thermoreg-regulator-screenshot OUT.png: the window "Синтез регулятора" for
// the default run (200, X = R = F = 5, 500 s) after "Сравнить правила", for a
// person to look at. Run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <cstdio>

#include "run/headless_run.h"
#include "regulator_window/regulator_window.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: thermoreg-regulator-screenshot OUT.png\n");
        return 2;
    }
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    const auto plant = thermoreg::RunHeadless(thermoreg::RunInputs{});  // the main window's defaults
    if (!plant->Completed()) return 1;

    RegulatorWindow window(plant);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &RegulatorWindow::runsFinished, &loop, &QEventLoop::quit);
    window.findChild<QPushButton*>(QStringLiteral("CompareButton"))->click();
    if (window.isRunning()) loop.exec();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-regulator-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

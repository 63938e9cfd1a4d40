// thermoreg-regulator-screenshot OUT.png: the window "Синтез регулятора" for
// the default run (200, X = R = F = 5, 500 s) after "Сравнить правила", for a
// person to look at. Run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <cstdio>

#include "regulator_window.h"
#include "simulation_run.h"
#include "window_fonts.h"
#include "window_translations.h"

namespace {

// The main window's default fields.
struct DefaultFields : thermoreg::RunView {
    std::string InputTemperatureText() override { return "200"; }
    std::string CoordinateXText() override { return "5"; }
    std::string CoordinateRText() override { return "5"; }
    std::string CoordinateFText() override { return "5"; }
    std::string TimeText() override { return "500"; }
    // The outputs are dropped: the regulator window is given the run's record, not this view.
    void ClearSeries() override {}
    void AppendPoint(double, double) override {}
    void ClearLines() override {}
    void AppendLine(std::string_view) override {}
    void SetResultText(std::string_view) override {}
    void SetProgressMax(int) override {}
    void SetProgressPosition(int) override {}
    void AdvanceProgress(int) override {}
};

}  // namespace

// Exits with 2 for wrong arguments, 1 when the run fails or the image cannot be written, and 0
// once it is saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: thermoreg-regulator-screenshot OUT.png\n");
        return 2;
    }
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    DefaultFields fields;
    // Declared after the fields, so it is destroyed before the view it was given.
    thermoreg::SimulationRun run(fields);
    if (!run.Run()) return 1;

    RegulatorWindow window(run.Record());
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &RegulatorWindow::runsFinished, &loop, &QEventLoop::quit);
    // The button is found by its object name, which has to stay CompareButton for this lookup.
    window.findChild<QPushButton*>(QStringLiteral("CompareButton"))->click();
    // If the comparison has already ended within the click, its signal has passed and exec() would
    // have nothing to end it.
    if (window.isRunning()) loop.exec();
    // Handles events still queued, such as layout requests and repaints, before the window is
    // grabbed.
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-regulator-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// thermoreg-field-screenshot OUT.png [SECONDS]: the window "Поле температуры"
// for a default run, at SECONDS of model time (60 unless given), for a
// person to look at. Run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "field_window.h"
#include "window_fonts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: thermoreg-field-screenshot OUT.png [SECONDS]\n");
        return 2;
    }
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 60;
    thermoreg::InstallFontSubstitutions();

    const thermoreg::RunInputs inputs;  // the default run
    auto snapshots = std::make_shared<thermoreg::FieldSnapshots>(inputs.Steps());
    auto model = std::make_unique<thermoreg::ThermalModel>();
    for (int n = 1; n <= inputs.Steps(); ++n) {
        model->TimeStep(inputs.inputTemperature);
        if (n == snapshots->NextStep()) snapshots->Take(model->Temperatures());
    }

    FieldWindow window(nullptr);
    window.setRun(inputs, snapshots);
    window.show();
    window.showIndex(snapshots->IndexAtOrBefore(seconds * thermoreg::kStepsPerSecond));
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-field-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

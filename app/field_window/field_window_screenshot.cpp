// thermoreg-field-screenshot OUT.png [SECONDS]: the window "Поле температуры"
// for a default run, at SECONDS of model time (60 unless given), for a
// person to look at. Run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QMouseEvent>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "field_window/field_heat_map.h"
#include "field_window/field_window.h"
#include "run/headless_run.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

using namespace thermoreg;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: thermoreg-field-screenshot OUT.png [SECONDS]\n");
        return 2;
    }
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 60;
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);

    const auto record = thermoreg::RunHeadless(thermoreg::RunInputs{});  // the default run
    const thermoreg::FieldSnapshots& snapshots = record->Snapshots();

    FieldWindow window(nullptr);
    window.setRun(record);
    window.show();
    window.showIndex(snapshots.IndexAtOrBefore(seconds * thermoreg::kStepsPerSecond));
    app.processEvents();
    // The pointer over the sensor, so that its value shows.
    FieldHeatMap* map = window.heatMap();
    if (const auto place = map->slice().PlaceOf(window.sensor())) {
        const QPointF at = map->mapLayout().CellRect(*place).center();
        QMouseEvent move(QEvent::MouseMove, at, map->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(map, &move);
    }
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-field-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

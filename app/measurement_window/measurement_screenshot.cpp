// thermoreg-measurement-screenshot OUT.png [--size WxH | --screen] [--model fopdt|sopdt|ipdt|auto] [--hold S]:
// the window "Данные измерений" on the body's own step test (the default
// run, sampled every second, noise 0.05, quantum 0.01, as "Сохранить как
// измерения…" writes it), fitted, for a person to look at. Run it with
// QT_QPA_PLATFORM=offscreen; --screen: placed on the screen as the main
// window places it; --hold: stays open S seconds after (under a real
// display, for a screen grab).
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "common/window_fonts.h"
#include "common/window_translations.h"
#include "identification/identification.h"
#include "measurement_window/measurement_window.h"
#include "measurement_window/record_from_run.h"
#include "run/headless_run.h"

using namespace thermoreg;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int width = 1240, height = 760;
    int model = 1;
    bool placed = false;
    int hold = 0;
    bool usage = argc < 2;
    for (int i = 2; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            usage = std::sscanf(argv[++i], "%dx%d", &width, &height) != 2;
        } else if (std::strcmp(argv[i], "--screen") == 0) {
            placed = true;
        } else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            hold = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            const std::string name = argv[++i];
            const auto kind = thermoreg::ModelKindNamed(name);
            model = name == "auto" ? kAutoModelIndex : kind ? int(*kind) : -1;
            usage = model < 0;
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: thermoreg-measurement-screenshot OUT.png [--size WxH | --screen] [--model KIND] [--hold S]\n");
        return 2;
    }
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    const auto run = thermoreg::RunHeadless(thermoreg::RunInputs{});
    if (!run->Completed()) return 1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("step-test.csv"));
    thermoreg::StepTestSettings settings;
    settings.noise = 0.05;
    settings.quantum = 0.01;
    if (WriteRunRecord(path, *run, settings)) return 1;

    MeasurementWindow window;
    window.resize(width, height);
    QEventLoop opened;
    QObject::connect(&window, &MeasurementWindow::recordOpened, &opened, &QEventLoop::quit);
    QObject::connect(&window, &MeasurementWindow::openRefused, &opened, [&] { opened.exit(1); });
    window.openFile(path);
    if (opened.exec() != 0) return 1;
    if (placed) window.placeOnScreen();
    window.show();
    window.setPart(0, 300);
    window.findChild<QComboBox*>(QStringLiteral("ModelBox"))->setCurrentIndex(model);
    QEventLoop fitted;
    QObject::connect(&window, &MeasurementWindow::fitFinished, &fitted, &QEventLoop::quit);
    window.fit();
    fitted.exec();
    QApplication::processEvents();
    if (hold > 0) {
        QEventLoop wait;
        QTimer::singleShot(hold * 1000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-measurement-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// thermoreg-window-screenshot [--start | --model | --pinned] OUT.png: the
// window after a default run, for a person to look at; --start: as it opens,
// before any run; --model lays the fitted model over the curve; --pinned:
// runs at X = 2, 5 and 8, each pinned, with the legend. Run it with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "main_window/chart_menu.h"
#include "main_window/unit1.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

using namespace thermoreg;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* mode = argc == 3 ? argv[1] : "";
    const bool model = std::strcmp(mode, "--model") == 0, start = std::strcmp(mode, "--start") == 0,
               pinned = std::strcmp(mode, "--pinned") == 0;
    if (argc != 2 && !model && !start && !pinned) {
        std::fprintf(stderr, "usage: thermoreg-window-screenshot [--start | --model | --pinned] OUT.png\n");
        return 2;
    }
    const char* out = argv[argc - 1];
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    TForm1 form;
    form.show();
    QApplication::processEvents();
    const auto run = [&form] {
        QEventLoop loop;
        QObject::connect(&form, &TForm1::runFinished, &loop, &QEventLoop::quit);
        form.Button3->click();
        if (form.isRunning()) loop.exec();
    };
    if (pinned) {
        for (const char* x : {"2", "5", "8"}) {
            form.ComboBox1->setEditText(QString::fromLatin1(x));
            run();
            form.chartMenu()->pinCurrentRun();
        }
    } else if (!start) {
        run();
    }
    if (model) form.chartMenu()->setModelShown(true);
    if (!form.grab().save(QString::fromLocal8Bit(out), "PNG")) {
        std::fprintf(stderr, "thermoreg-window-screenshot: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

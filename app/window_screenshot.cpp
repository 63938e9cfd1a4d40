// thermoreg-window-screenshot OUT.png: the window after a default run, for a
// person to look at. Run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <cstdio>

#include "unit1.h"
#include "window_fonts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: thermoreg-window-screenshot OUT.png\n");
        return 2;
    }
    thermoreg::InstallFontSubstitutions();
    TForm1 form;
    form.show();
    QEventLoop loop;
    QObject::connect(&form, &TForm1::runFinished, &loop, &QEventLoop::quit);
    form.Button3->click();
    if (form.isRunning()) loop.exec();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "thermoreg-window-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

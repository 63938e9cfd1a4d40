// thermoreg: the heat model in its window.
#include <QApplication>

#include "main_window/unit1.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

using namespace thermoreg;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    thermoreg::InstallFontSubstitutions();
    thermoreg::InstallQtTranslations(app);
    Form1 = new TForm1;
    Form1->show();
    const int code = app.exec();
    // Deleted by hand after the event loop has ended but while app still exists, because widgets
    // must be destroyed before their QApplication.
    delete Form1;
    return code;
}

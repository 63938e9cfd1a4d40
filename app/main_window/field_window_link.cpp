#include "main_window/field_window_link.h"

#include <QComboBox>

#include "main_window/chart_menu.h"
#include "field_window/field_window.h"
#include "chart/temperature_chart.h"
#include "main_window/unit1.h"

namespace thermoreg {

FieldWindow* MakeFieldWindow(TForm1& form, std::function<void(const QString&)> showError) {
    auto* window = new FieldWindow(std::move(showError), &form);
    QObject::connect(window, &FieldWindow::timeShown, form.Chart1, [&form](double t) { form.Chart1->setMarker(t); });
    QObject::connect(window, &FieldWindow::timeHidden, form.Chart1,
                     [&form] { form.Chart1->setMarker(std::nullopt); });
    QObject::connect(window, &FieldWindow::cellChosen, &form, [&form](int x, int r, int f) {
        form.ComboBox1->setCurrentText(QString::number(x));
        form.ComboBox2->setCurrentText(QString::number(r));
        form.ComboBox3->setCurrentText(QString::number(f));
    });
    QObject::connect(window, &FieldWindow::curveReady, &form,
                     [&form](std::shared_ptr<const thermoreg::RunRecord> record) {
                         form.chartMenu()->pins().pinRun(std::move(record));
                     });
    return window;
}

}  // namespace thermoreg

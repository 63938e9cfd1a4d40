// The chart's context menu: what a control engineer does next with a curve.
//
// It reads the step response's characteristics, lays the fitted
// first-order-plus-delay model over the run, and saves the samples as CSV or
// the chart as PNG. All of it needs the data of a completed run; a run that
// is refused leaves the last one's data, a run that starts drops it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "step_response.h"

class QDialog;
class QMenu;
class QPoint;
class QWidget;
class TemperatureChart;

// The menu's entries, as the user reads them.
inline constexpr char16_t kCharacteristicsEntry[] = u"Характеристики переходного процесса…";
inline constexpr char16_t kModelEntry[] = u"Показать модель";
inline constexpr char16_t kSaveCsvEntry[] = u"Сохранить данные в CSV…";
inline constexpr char16_t kSavePngEntry[] = u"Сохранить график в PNG…";
inline constexpr char16_t kResetZoomEntry[] = u"Исходный масштаб";

// The characteristics as the dialog shows them, one "name: value unit" a
// line, numbers with `separator`; "—" where a value is undefined.
QString CharacteristicsDialogText(const std::optional<thermoreg::StepCharacteristics>& c,
                                  std::string_view separator);

class ChartMenu : public QObject {
    Q_OBJECT
public:
    // `window` parents the dialogs; `showError` shows a message in the
    // window's error box.
    ChartMenu(TemperatureChart* chart, QWidget* window, std::function<void(const QString&)> showError);
    ~ChartMenu() override;

    // A run has passed its input checks and is about to clear the chart.
    void runStarted(double inputTemperature, int steps);
    // The click on "Вычислить" has ended; the chart holds what the run left.
    // `failed`: the run ended with an error.
    void runEnded(bool failed);

    // A completed run with at least one sample is on the chart.
    bool hasRunData() const { return analysis_.has_value(); }
    const std::optional<thermoreg::StepCharacteristics>& characteristics() const { return analysis_; }

    // The menu for the state at this moment; entries that do not apply are
    // left out. Null when nothing applies.
    std::unique_ptr<QMenu> buildMenu(QWidget* parent);
    void popup(const QPoint& globalPos);

    // The entries' work, also for tests.
    void showCharacteristics();
    QDialog* characteristicsDialog() const;  // the open one, or null
    void setModelShown(bool shown);
    bool isModelShown() const;
    // False when the user cancelled the dialog or the save failed (the error
    // box has said why).
    bool saveCsv();
    bool savePng();
    bool saveCsvTo(const QString& path);
    bool savePngTo(const QString& path);

    // Replaces the platform's save dialog (tests); an empty function restores
    // it. Returns the chosen path, empty when cancelled.
    using SaveFileDialog =
        std::function<QString(QWidget* parent, const QString& caption, const QString& name, const QString& filter)>;
    static void setSaveFileDialog(SaveFileDialog dialog);

private:
    QString askPath(const QString& caption, const QString& name, const QString& filter);
    // `error`: errno of the failed step; `qtReason`: what Qt said.
    bool failSave(const QString& path, int error, const QString& qtReason);

    TemperatureChart* chart_;
    QWidget* window_;
    std::function<void(const QString&)> showError_;
    double input_ = 0;
    int expectedSteps_ = -1;
    std::optional<thermoreg::StepCharacteristics> analysis_;  // of the completed run on the chart
    QPointer<QDialog> dialog_;
};

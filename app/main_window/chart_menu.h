// The chart's context menu: what a control engineer does next with a curve.
//
// It reads the step response's characteristics, lays the fitted
// first-order-plus-delay model over the run, pins runs to compare them with
// the next, and saves the curves as CSV or the chart as PNG. Everything about
// the run comes from its RunRecord, never from the chart. The analysis needs
// a completed run; a run that is refused leaves the last one's, a run that
// starts drops it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "main_window/pinned_curves.h"
#include "common/save_path_dialog.h"
#include "analysis/step_response.h"
#include "chart/temperature_chart.h"

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace thermoreg {

// The menu's entries, as the user reads them.
inline constexpr char16_t kCharacteristicsEntry[] = u"Характеристики переходного процесса…";
inline constexpr char16_t kModelEntry[] = u"Показать модель";
inline constexpr char16_t kSaveCsvEntry[] = u"Сохранить данные в CSV…";
inline constexpr char16_t kSavePngEntry[] = u"Сохранить график в PNG…";
inline constexpr char16_t kResetZoomEntry[] = u"Исходный масштаб";
inline constexpr char16_t kPinEntry[] = u"Закрепить кривую";
inline constexpr char16_t kUnpinAllEntry[] = u"Убрать закреплённые кривые";
inline constexpr char16_t kFieldEntry[] = u"Поле температуры…";
// A submenu of the pinned runs, each by its name: its field, computed again.
inline constexpr char16_t kPinnedFieldEntry[] = u"Поле закреплённой кривой";
inline constexpr char16_t kRegulatorEntry[] = u"Синтез регулятора…";
// A measured record in its own window, and the current run written as one.
inline constexpr char16_t kOpenMeasurementsEntry[] = u"Открыть измерения…";
inline constexpr char16_t kSaveMeasurementsEntry[] = u"Сохранить как измерения…";
// The model's name in the legend and the CSV.
inline constexpr char16_t kModelCurveName[] = u"Модель";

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

    // A run has passed its input checks and is about to clear the chart;
    // `record` is what it will write.
    void runStarted(std::shared_ptr<const thermoreg::RunRecord> record);
    // The click on "Вычислить" has ended. `failed`: the run ended with an
    // error.
    void runEnded(bool failed);

    // The current run completed with at least one sample.
    bool hasRunData() const { return analysis_.has_value(); }
    const std::shared_ptr<const thermoreg::RunRecord>& record() const { return record_; }
    // The current run's name in the legend, the CSV, the dialogs and the
    // other windows' titles: its inputs, made distinct from the pinned
    // curves' names when it starts. Empty before the first run.
    const QString& runName() const { return runName_; }

    // The curves kept beside the current run (other windows pin theirs here).
    PinnedCurves& pins() { return pins_; }
    // "Закрепить кривую": the completed current run, not yet pinned.
    bool canPin() const;
    void pinCurrentRun();

    // Any curve to save: a completed current run or a pinned one.
    bool hasCurves() const { return hasRunData() || pins_.count() > 0 || isModelShown(); }
    // The CSV's columns: the current run (unless pinned), the pinned curves
    // oldest first, the model; each named as in the legend, a lone one "T".
    struct CsvColumn {
        QString name;
        std::span<const double> times, values;
    };
    std::vector<CsvColumn> csvColumns() const;
    const std::optional<thermoreg::StepCharacteristics>& characteristics() const { return analysis_; }

    // The menu for the state at this moment: always every entry, in the
    // same order; those that do not apply are disabled.
    std::unique_ptr<QMenu> buildMenu(QWidget* parent);
    void popup(const QPoint& globalPos);

    // The entries' work, also for tests.
    void showCharacteristics();
    QDialog* characteristicsDialog() const;  // the open one, or null
    // "Синтез регулятора…" for the completed current run: the window that
    // owns the menu opens it.
    void showRegulatorWindow();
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
    using SaveFileDialog = SavePathDialog::Replacement;
    static void setSaveFileDialog(SaveFileDialog dialog);

signals:
    // "Поле температуры…": a run has started, its field can be shown.
    void fieldWindowRequested();
    // "Поле закреплённой кривой": a pinned run's field (the run kept
    // without it).
    void pinnedFieldRequested(std::shared_ptr<const thermoreg::RunRecord> record);
    // "Синтез регулятора…": a regulator window for record(), which has
    // completed.
    void regulatorWindowRequested();
    // "Открыть измерения…" (always offered) and "Сохранить как
    // измерения…" (for a completed run): the window that owns the menu
    // asks the file and opens or writes it.
    void measurementsOpenRequested();
    void saveAsMeasurementsRequested();

private:
    QString askPath(const QString& caption, const QString& name, const QString& filter);
    // True when saved; else the failure's box, and false.
    bool reportSave(const QString& path, const std::optional<QString>& failure);

    TemperatureChart* chart_;
    QWidget* window_;
    std::function<void(const QString&)> showError_;
    std::shared_ptr<const thermoreg::RunRecord> record_;      // the current run's
    QString runName_;                                         // record_'s
    std::optional<thermoreg::StepCharacteristics> analysis_;  // of record_, once completed
    PinnedCurves pins_;
    struct ModelSamples {
        std::shared_ptr<const thermoreg::RunRecord> record;  // owns the times
        std::span<const double> times;
        std::vector<double> values;
    };
    std::shared_ptr<const ModelSamples> model_;  // shown, or null
    TemperatureChart::CurveId modelCurve_ = 0;   // 0: not shown
    QPointer<QDialog> dialog_;
};

}  // namespace thermoreg

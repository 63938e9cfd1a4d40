/*
 * Builds the chart's popup menu and carries out its entries, passing the window-opening ones on as
 * signals. A run arrives through runStarted(), which drops the previous run's analysis, model
 * curve and dialog, and runEnded() then analyses the completed record. That analysis feeds the
 * characteristics dialog and the model curve, while the record itself supplies the CSV columns and
 * the pinned curve. Menu entries are enabled from this state when the menu is built, and the
 * actions behind them check it again when they run.
 */
#include "main_window/chart_menu.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>
#include <string>

#include "text/csv.h"
#include "common/file_save.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "chart/temperature_chart.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

const QString kUndefined = QStringLiteral("—");
const QColor kModelColor(255, 140, 0);

// One instance shared by the whole program and created on first use, so a replacement set through
// the static setSaveFileDialog() applies to every ChartMenu.
SavePathDialog& SaveDialog() {
    static SavePathDialog dialog;
    return dialog;
}

QString Number(double value, std::string_view separator) {
    return QString::fromStdString(thermoreg::TemperatureText(value, separator));
}

// An absent value gives the dash alone, without its unit. An empty unit adds no trailing space,
// which the dimensionless gain relies on.
QString Value(const std::optional<double>& value, std::string_view separator, const QString& unit) {
    if (!value) return kUndefined;
    QString text = Number(*value, separator);
    if (!unit.isEmpty()) text += u' ' + unit;
    return text;
}

}  // namespace

// Builds the dialog's text, one characteristic per line. Without c every value is a dash. With c
// but no shape, as for a curve that never moves, the final value and any gain still appear,
// because they are read from c itself, and the rest are dashes.
QString CharacteristicsDialogText(const std::optional<thermoreg::StepCharacteristics>& c,
                                  std::string_view separator) {
    const thermoreg::StepShape* shape = c && c->shape ? &*c->shape : nullptr;
    // Reads one member of the shape, or nothing when there is no shape, so the lines below need no
    // null checks. The explicit return type lets a member be a plain double or an optional one.
    const auto of = [&](auto member) -> std::optional<double> {
        if (!shape) return std::nullopt;
        return member(*shape);
    };
    const QString degrees = QStringLiteral("град."), seconds = QStringLiteral("с"), percent = QStringLiteral("%");

    QStringList lines;
    // Every value but the last sample's is measured against it, so a curve
    // still on its way says so first.
    if (shape && !shape->settled) lines << QStringLiteral("Процесс не установился: увеличьте время расчета") << QString();
    lines << QStringLiteral("Конечное значение: ") +
                 Value(c ? std::optional<double>(c->finalValue) : std::nullopt, separator, degrees);
    lines << QStringLiteral("Коэффициент передачи: ") + Value(c ? c->gain : std::nullopt, separator, {});
    lines << QStringLiteral("Запаздывание: ") +
                 Value(of([](const auto& s) { return s.model.delay; }), separator, seconds);
    lines << QStringLiteral("Постоянная времени: ") +
                 Value(of([](const auto& s) { return s.model.timeConstant; }), separator, seconds);
    lines << QStringLiteral("Время нарастания (10–90 %): ") +
                 Value(of([](const auto& s) { return s.riseTime; }), separator, seconds);
    lines << QStringLiteral("Время регулирования (±2 %): ") +
                 Value(of([](const auto& s) { return s.settlingTime; }), separator, seconds);
    lines << QStringLiteral("Перерегулирование: ") +
                 Value(of([](const auto& s) { return s.overshootPercent; }), separator, percent);
    // Three outcomes: yes, no, or the dash when there is no shape to judge.
    lines << QStringLiteral("Процесс установился: ") +
                 (shape ? (shape->settled ? QStringLiteral("да") : QStringLiteral("нет")) : kUndefined);
    return lines.join(u'\n');
}

ChartMenu::ChartMenu(TemperatureChart* chart, QWidget* window, std::function<void(const QString&)> showError)
    : chart_(chart), window_(window), showError_(std::move(showError)), pins_(chart) {}

ChartMenu::~ChartMenu() = default;

void ChartMenu::setSaveFileDialog(SaveFileDialog dialog) { SaveDialog().replace(std::move(dialog)); }

// Call it before runEnded() for each run: runEnded() refuses to work while an analysis is present,
// and it is cleared here. A null record leaves the menu without a run and keeps the old name.
void ChartMenu::runStarted(std::shared_ptr<const thermoreg::RunRecord> record) {
    record_ = std::move(record);
    // Named once Series1 is empty, so that it is told apart from the pinned
    // curves only.
    if (record_) runName_ = pins_.distinctName(RunCurveName(record_->Inputs()));
    analysis_.reset();
    // Removes the old run's model curve. This works although the analysis is already gone, since
    // setModelShown() takes the curve off before it looks at the run's data. The model must
    // therefore be switched on again for each run.
    setModelShown(false);
    // Its numbers belong to the curve that is about to go.
    if (dialog_) {
        dialog_->close();  // deletes itself later
        // The deletion is deferred, so the pointer would still be set for a while. Clearing it now
        // makes the next showCharacteristics() build a new dialog instead of reusing the closed
        // one.
        dialog_.clear();
    }
}

// Analyses the record once: a second call for the same run returns early because analysis_ is
// already set. A failed, unfinished or incomplete run gets no analysis, and neither does one with
// zero steps, which has no samples to measure.
void ChartMenu::runEnded(bool failed) {
    // Refused: the last run's record and data stay.
    if (!record_ || analysis_ || failed || !record_->Finished() || !record_->Completed()) return;
    const int steps = record_->Steps();
    if (steps == 0) return;
    analysis_ = thermoreg::AnalyzeStepResponse(record_->Times(steps), record_->Values(0, steps),
                                               record_->Inputs().inputTemperature);
}

bool ChartMenu::canPin() const { return hasRunData() && !pins_.isPinned(record_); }

// The curve is pinned before the series is cleared, and canPin() keeps the same run from being
// pinned twice. The record and analysis stay, so the characteristics and the model remain
// available for the pinned run.
void ChartMenu::pinCurrentRun() {
    if (!canPin()) return;
    // Under the name the legend has shown for it.
    pins_.pinRun(record_, runName_);
    // Drawn now in its pinned colour; Series1 is free for the next run.
    chart_->clearSeries();
}

// Every entry is always there, in the same place; one that does not apply
// now is disabled, so that the hand finds "Синтез регулятора…" where it
// always is.
std::unique_ptr<QMenu> ChartMenu::buildMenu(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    const auto entry = [&menu](const char16_t* text, bool enabled) {
        QAction* action = menu->addAction(QString::fromUtf16(text));
        action->setEnabled(enabled);
        return action;
    };
    // Read once for the enabled states. Where it is true analysis_ must be set, because the model
    // entry below dereferences it without a further check.
    const bool data = hasRunData();
    connect(entry(kCharacteristicsEntry, data), &QAction::triggered, this, [this] { showCharacteristics(); });
    // A curve that never moves has no model.
    QAction* model = entry(kModelEntry, data && analysis_->shape);
    model->setCheckable(true);
    // Set before toggled is connected; otherwise restoring the check mark would itself call
    // setModelShown() and rebuild the curve each time the menu is built.
    model->setChecked(isModelShown());
    connect(model, &QAction::toggled, this, [this](bool on) { setModelShown(on); });
    connect(entry(kRegulatorEntry, data), &QAction::triggered, this, [this] { showRegulatorWindow(); });
    menu->addSeparator();
    // Needs only a record, not an analysis, so the field can be opened while the run is still
    // going on.
    connect(entry(kFieldEntry, record_ != nullptr), &QAction::triggered, this, &ChartMenu::fieldWindowRequested);
    QMenu* pinnedFields = menu->addMenu(QString::fromUtf16(kPinnedFieldEntry));
    for (const PinnedCurves::Entry& e : pins_.entries()) {
        // Pinned curves that carry no run record have no field to show, so they are left out of
        // the submenu.
        if (!e.record) continue;
        // The lambda holds its own shared pointer, so the record stays alive even if the curve is
        // unpinned while the menu is open.
        connect(pinnedFields->addAction(e.name), &QAction::triggered, this,
                [this, record = e.record] { emit pinnedFieldRequested(record); });
    }
    // Decided after the loop, once it is known whether any pinned curve had a record.
    pinnedFields->setEnabled(!pinnedFields->isEmpty());
    menu->addSeparator();
    connect(entry(kPinEntry, canPin()), &QAction::triggered, this, [this] { pinCurrentRun(); });
    connect(entry(kUnpinAllEntry, pins_.count() > 0), &QAction::triggered, &pins_, &PinnedCurves::clear);
    menu->addSeparator();
    connect(entry(kSaveCsvEntry, hasCurves()), &QAction::triggered, this, [this] { saveCsv(); });
    connect(entry(kSavePngEntry, hasCurves()), &QAction::triggered, this, [this] { savePng(); });
    menu->addSeparator();
    connect(entry(kResetZoomEntry, chart_->isZoomed()), &QAction::triggered, chart_, &TemperatureChart::resetZoom);
    menu->addSeparator();
    connect(entry(kOpenMeasurementsEntry, true), &QAction::triggered, this, &ChartMenu::measurementsOpenRequested);
    connect(entry(kSaveMeasurementsEntry, data), &QAction::triggered, this, [this] {
        // Checked again on the click, because exec() keeps processing events and a new run may
        // have started since the menu was built.
        if (hasRunData()) emit saveAsMeasurementsRequested();
    });
    return menu;
}

// The menu lives until exec() returns, as the temporary owner is destroyed only at the end of this
// statement.
void ChartMenu::popup(const QPoint& globalPos) { buildMenu(window_)->exec(globalPos); }

// Creates the dialog on first use and refills it on later calls, so an open dialog is updated and
// raised rather than duplicated.
void ChartMenu::showCharacteristics() {
    if (!hasRunData()) return;
    // The separator as the user has it now.
    const QString text = CharacteristicsDialogText(analysis_, thermoreg::UserDecimalSeparator());
    if (!dialog_) {
        // Not modal: it can stay open beside the curve while the user reads both.
        dialog_ = new QDialog(window_);
        // The label and the text field are found again by object name when the dialog is refilled,
        // so those names must match the findChild() calls below.
        dialog_->setObjectName(QStringLiteral("CharacteristicsDialog"));
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(dialog_);
        auto* run = new QLabel(dialog_);
        run->setObjectName(QStringLiteral("CharacteristicsRun"));
        run->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(run);
        auto* edit = new QPlainTextEdit(dialog_);
        edit->setObjectName(QStringLiteral("CharacteristicsText"));
        edit->setReadOnly(true);  // still selectable, so it can be copied
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(edit);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog_);
        buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
        connect(buttons, &QDialogButtonBox::rejected, dialog_, &QDialog::reject);
        layout->addWidget(buttons);
    }
    // The run it describes, named as in the legend: several runs are
    // compared, and a dialog may stay open beside the next.
    const QString& name = runName_;
    dialog_->setWindowTitle(QStringLiteral("Характеристики переходного процесса — ") + name);
    dialog_->findChild<QLabel*>(QStringLiteral("CharacteristicsRun"))->setText(QStringLiteral("Кривая ") + name);
    auto* edit = dialog_->findChild<QPlainTextEdit*>(QStringLiteral("CharacteristicsText"));
    edit->setPlainText(text);
    const QFontMetrics metrics(edit->font());
    int width = 0;
    for (const QString& line : text.split(u'\n')) width = std::max(width, metrics.horizontalAdvance(line));
    // Newlines only separate lines, hence the one added. A settled curve gives 8 lines and a
    // minimum height of 9 line spacings; an unsettled one adds the warning and a blank line,
    // giving 10 lines and 11 spacings.
    const int lines = int(text.count(u'\n')) + 1;
    edit->setMinimumSize(width + 4 * metrics.averageCharWidth(), (lines + 1) * metrics.lineSpacing());
    // Wide enough for its title, with room for the title bar's buttons.
    const QFontMetrics titleMetrics(QApplication::font("QMdiSubWindowTitleBar"));
    dialog_->setMinimumWidth(std::max(titleMetrics.horizontalAdvance(dialog_->windowTitle()),
                                      QFontMetrics(QApplication::font()).horizontalAdvance(dialog_->windowTitle())) +
                             160);
    dialog_->adjustSize();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void ChartMenu::showRegulatorWindow() {
    if (hasRunData()) emit regulatorWindowRequested();
}

QDialog* ChartMenu::characteristicsDialog() const { return dialog_; }

bool ChartMenu::isModelShown() const { return modelCurve_ != 0; }

// Any model curve present is removed first, so calling this twice with true replaces the curve
// instead of adding a second. Without run data or a shape, nothing is shown and the handle stays
// 0, which is what isModelShown() tests.
void ChartMenu::setModelShown(bool shown) {
    if (modelCurve_) chart_->removeCurve(modelCurve_);
    modelCurve_ = 0;
    model_.reset();
    if (!shown || !hasRunData() || !analysis_->shape) return;
    // The fitted model at the run's own times.
    auto model = std::make_shared<ModelSamples>();
    // The times are a span into the record's storage, so the samples hold the record to keep that
    // storage alive as long as they are.
    model->record = record_;
    const std::span<const double> times = record_->Times();
    // Sized before Evaluate(), which writes into the existing elements, and not resized
    // afterwards, since the span taken below points into this vector.
    model->values.resize(times.size());
    analysis_->shape->model.Evaluate(times, model->values);
    model->times = times;
    const std::span<const double> values = model->values;
    // Copied before the pointer is moved into the chart's curve: csvColumns() reads the samples
    // through model_, while the chart keeps them alive for its own spans.
    model_ = model;
    modelCurve_ = chart_->addCurve({QString::fromUtf16(kModelCurveName), kModelColor, Qt::DashLine, 2, times, values,
                                    std::move(model), true});
}

// The order is the current run, the pinned curves, then the model. A pinned current run is skipped
// here because it already appears among the pinned entries. For example, a run with its model
// shown gives two named columns, while the run alone gives one column called T.
std::vector<ChartMenu::CsvColumn> ChartMenu::csvColumns() const {
    std::vector<CsvColumn> columns;
    if (hasRunData() && !pins_.isPinned(record_))
        columns.push_back({runName_, record_->Times(), record_->Values(0)});
    for (const PinnedCurves::Entry& e : pins_.entries()) columns.push_back({e.name, e.times, e.values});
    if (model_) columns.push_back({QString::fromUtf16(kModelCurveName), model_->times, model_->values});
    // One curve alone is the plain "t,T" file.
    if (columns.size() == 1) columns.front().name = QStringLiteral("T");
    return columns;
}

QString ChartMenu::askPath(const QString& caption, const QString& name, const QString& filter) {
    return SaveDialog().ask(window_, caption, name, filter);
}

bool ChartMenu::saveCsv() {
    if (!hasCurves()) return false;
    const QString path = askPath(QStringLiteral("Сохранить данные в CSV"), QStringLiteral("thermoreg.csv"),
                                 QStringLiteral("CSV (*.csv);;Все файлы (*)"));
    // False covers both a cancelled dialog, whose path is empty, and a save that failed.
    return !path.isEmpty() && saveCsvTo(path);
}

bool ChartMenu::savePng() {
    if (!hasCurves()) return false;
    const QString path = askPath(QStringLiteral("Сохранить график в PNG"), QStringLiteral("thermoreg.png"),
                                 QStringLiteral("PNG (*.png);;Все файлы (*)"));
    return !path.isEmpty() && savePngTo(path);
}

bool ChartMenu::reportSave(const QString& path, const std::optional<QString>& failure) {
    // The failure text passes through ErrorBoxText() before it reaches the window's error
    // callback.
    return SavePathDialog::finish(path, failure, [this](const QString& message) {
        showError_(QString::fromStdString(thermoreg::ErrorBoxText(message.toStdString())));
    });
}

bool ChartMenu::saveCsvTo(const QString& path) {
    const std::vector<CsvColumn> columns = csvColumns();
    std::vector<std::string> names;
    names.reserve(columns.size());
    std::vector<thermoreg::CsvSeries> series;
    for (const CsvColumn& c : columns) names.push_back(c.name.toStdString());
    // Filled in a second loop, after all the names exist, so that no growth of the names vector
    // can move a string a series may refer to. Both columns and names must outlive the write
    // below.
    for (std::size_t i = 0; i < columns.size(); ++i) series.push_back({names[i], columns[i].times, columns[i].values});
    return reportSave(path, thermoreg::SaveFile(path, [&series](QSaveFile& file) {
        // The CSV is produced in pieces, each written straight to the file, so the whole text need
        // not be assembled here first.
        return thermoreg::WriteCsv(series, [&file](std::string_view piece) { return thermoreg::WritePiece(file, piece); });
    }));
}

bool ChartMenu::savePngTo(const QString& path) { return reportSave(path, thermoreg::SavePng(path, chart_->render(2))); }

}  // namespace thermoreg

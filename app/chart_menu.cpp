/*
 * Offers the actions on a finished run's curve and carries them out. runStarted() drops the
 * previous analysis and notes how many steps to expect; runEnded() compares that with the points
 * on the chart and fills `analysis_` only for a complete run. That optional decides which entries
 * buildMenu() offers and guards the actions again when they are called directly. A save goes from
 * askPath() to a writer that takes a path, and its failures end in failSave(). The save dialog's
 * replacement and the last folder are static, shared by the menus of all windows.
 */
#include "chart_menu.h"

#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cerrno>
#include <string>

#include "csv.h"
#include "save_error.h"
#include "simulation_run.h"
#include "temperature_chart.h"
#include "temperature_text.h"

namespace {

const QString kUndefined = QStringLiteral("—");

// Holds the replacement for the save dialog; while it is empty, askPath() uses the platform's.
ChartMenu::SaveFileDialog& SaveFileDialogHook() {
    static ChartMenu::SaveFileDialog dialog;
    return dialog;
}

// Where the last save went: the next dialog opens there.
QString& LastSaveFolder() {
    static QString folder = QDir::homePath();
    return folder;
}

QString Number(double value, std::string_view separator) {
    return QString::fromStdString(thermoreg::TemperatureText(value, separator));
}

QString Value(const std::optional<double>& value, std::string_view separator, const QString& unit) {
    if (!value) return kUndefined;
    QString text = Number(*value, separator);
    if (!unit.isEmpty()) text += u' ' + unit;
    return text;
}

// The chart's points as the two columns the core's analysis and CSV take.
struct Columns {
    // Both vectors have the same length; index i in each is one sample.
    std::vector<double> times, values;
};

Columns ColumnsOf(const std::vector<QPointF>& points) {
    Columns c{std::vector<double>(points.size()), std::vector<double>(points.size())};
    for (std::size_t i = 0; i < points.size(); ++i) {
        c.times[i] = points[i].x();
        c.values[i] = points[i].y();
    }
    return c;
}

}  // namespace

// Without `c` each value is a dash. With `c` but no shape, the final value and, where defined, the
// gain still appear, and the rest are dashes.
QString CharacteristicsDialogText(const std::optional<thermoreg::StepCharacteristics>& c,
                                  std::string_view separator) {
    const thermoreg::StepShape* shape = c && c->shape ? &*c->shape : nullptr;
    // Reads one value of the shape, or nothing when there is no shape, so the lines below need no
    // check of their own.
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
    lines << QStringLiteral("Процесс установился: ") +
                 (shape ? (shape->settled ? QStringLiteral("да") : QStringLiteral("нет")) : kUndefined);
    return lines.join(u'\n');
}

// The chart and the window are kept as plain pointers and must outlive this object. It has no
// QObject parent, so its creator owns it. `showError` must hold a function, as failSave() calls it
// directly.
ChartMenu::ChartMenu(TemperatureChart* chart, QWidget* window, std::function<void(const QString&)> showError)
    : chart_(chart), window_(window), showError_(std::move(showError)) {}

ChartMenu::~ChartMenu() = default;

void ChartMenu::setSaveFileDialog(SaveFileDialog dialog) { SaveFileDialogHook() = std::move(dialog); }

// From here until runEnded(), a non-negative `expectedSteps_` marks a run under way.
void ChartMenu::runStarted(double inputTemperature, int steps) {
    input_ = inputTemperature;
    expectedSteps_ = steps;
    analysis_.reset();
    // Its numbers belong to the curve that is about to go.
    if (dialog_) {
        dialog_->close();  // deletes itself later
        // The closed dialog lives on until the event loop deletes it. Clearing the pointer now
        // makes showCharacteristics() build a new one instead of filling the one about to go.
        dialog_.clear();
    }
}

// Analyses the curve when the run took as many points as it set out to: of 500 steps, a run
// stopped after 320 points leaves no analysis, and the menu then offers no run entries.
void ChartMenu::runEnded(bool failed) {
    if (expectedSteps_ < 0) return;  // refused: the last run's data stays
    const std::vector<QPointF>& points = chart_->points();
    // A stopped run leaves fewer points than it set out to take.
    const bool completed = !failed && expectedSteps_ > 0 && points.size() == std::size_t(expectedSteps_);
    // Reset before the early return, so that a refused run after a failed one is still recognised
    // by the -1.
    expectedSteps_ = -1;
    if (!completed) return;
    const Columns c = ColumnsOf(points);
    analysis_ = thermoreg::AnalyzeStepResponse(c.times, c.values, input_);
}

// The run's entries depend on the analysis, the zoom entry on the view alone, so a zoomed chart
// without a completed run still gets a menu with that single entry.
std::unique_ptr<QMenu> ChartMenu::buildMenu(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    if (hasRunData()) {
        connect(menu->addAction(QString::fromUtf16(kCharacteristicsEntry)), &QAction::triggered, this,
                [this] { showCharacteristics(); });
        if (analysis_->shape) {  // a curve that never moves has no model
            QAction* model = menu->addAction(QString::fromUtf16(kModelEntry));
            model->setCheckable(true);
            // Set before the connection below, so that ticking the entry while building the menu
            // does not itself call setModelShown().
            model->setChecked(isModelShown());
            connect(model, &QAction::toggled, this, [this](bool on) { setModelShown(on); });
        }
        menu->addSeparator();
        connect(menu->addAction(QString::fromUtf16(kSaveCsvEntry)), &QAction::triggered, this, [this] { saveCsv(); });
        connect(menu->addAction(QString::fromUtf16(kSavePngEntry)), &QAction::triggered, this, [this] { savePng(); });
    }
    if (chart_->isZoomed()) {
        if (!menu->isEmpty()) menu->addSeparator();
        connect(menu->addAction(QString::fromUtf16(kResetZoomEntry)), &QAction::triggered, chart_,
                &TemperatureChart::resetZoom);
    }
    if (menu->isEmpty()) return nullptr;
    return menu;
}

void ChartMenu::popup(const QPoint& globalPos) {
    // exec() returns once the menu has closed, so the menu lives just long enough and is deleted
    // here.
    if (const std::unique_ptr<QMenu> menu = buildMenu(window_)) menu->exec(globalPos);
}

void ChartMenu::showCharacteristics() {
    if (!hasRunData()) return;
    // The separator as the user has it now.
    const QString text = CharacteristicsDialogText(analysis_, thermoreg::UserDecimalSeparator());
    // The QPointer turns null when the dialog is destroyed. One that is still there is kept and
    // gets the new text, so a second call opens no second window.
    if (!dialog_) {
        // Not modal: it can stay open beside the curve while the user reads both.
        dialog_ = new QDialog(window_);
        dialog_->setObjectName(QStringLiteral("CharacteristicsDialog"));
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setWindowTitle(QStringLiteral("Характеристики переходного процесса"));
        auto* layout = new QVBoxLayout(dialog_);
        auto* edit = new QPlainTextEdit(dialog_);
        edit->setObjectName(QStringLiteral("CharacteristicsText"));
        edit->setReadOnly(true);  // still selectable, so it can be copied
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(edit);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog_);
        buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
        // The Close button has the reject role, so a click arrives as rejected(). reject() also
        // honours WA_DeleteOnClose.
        connect(buttons, &QDialogButtonBox::rejected, dialog_, &QDialog::reject);
        layout->addWidget(buttons);
    }
    // Looked up by name because the dialog may come from an earlier call.
    auto* edit = dialog_->findChild<QPlainTextEdit*>(QStringLiteral("CharacteristicsText"));
    edit->setPlainText(text);
    const QFontMetrics metrics(edit->font());
    int width = 0;
    // The size follows the text so that it can be read without scrolling: the widest line plus
    // four average characters, and one line to spare. Eight lines contain seven breaks and get the
    // height of nine; the notice about an unsettled process adds two lines.
    for (const QString& line : text.split(u'\n')) width = std::max(width, metrics.horizontalAdvance(line));
    const int lines = int(text.count(u'\n')) + 1;
    edit->setMinimumSize(width + 4 * metrics.averageCharWidth(), (lines + 1) * metrics.lineSpacing());
    dialog_->adjustSize();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

QDialog* ChartMenu::characteristicsDialog() const { return dialog_; }

// The chart holds this state; no copy is kept here that could disagree with it.
bool ChartMenu::isModelShown() const { return chart_->hasOverlay(); }

void ChartMenu::setModelShown(bool shown) {
    // Hiding the model, having no completed run and having a curve without a shape all end with
    // the overlay cleared.
    if (!shown || !hasRunData() || !analysis_->shape) {
        chart_->clearOverlay();
        return;
    }
    Columns c = ColumnsOf(chart_->points());
    // The run's values in this copy are replaced by the model's at the same times, so the overlay
    // has one point per sample and the chart's own points stay as they are.
    analysis_->shape->model.Evaluate(c.times, c.values);
    std::vector<QPointF> curve(c.times.size());
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = {c.times[i], c.values[i]};
    chart_->setOverlay(std::move(curve));
}

// Returns the chosen path, empty on cancel. The replacement dialog gets the same full suggested
// path as the platform's, and a cancelled dialog leaves the remembered folder alone.
QString ChartMenu::askPath(const QString& caption, const QString& name, const QString& filter) {
    const QString suggested = QDir(LastSaveFolder()).filePath(name);
    const QString path = SaveFileDialogHook() ? SaveFileDialogHook()(window_, caption, suggested, filter)
                                              : QFileDialog::getSaveFileName(window_, caption, suggested, filter);
    if (!path.isEmpty()) LastSaveFolder() = QFileInfo(path).absolutePath();
    return path;
}

bool ChartMenu::saveCsv() {
    if (!hasRunData()) return false;
    const QString path = askPath(QStringLiteral("Сохранить данные в CSV"), QStringLiteral("thermoreg.csv"),
                                 QStringLiteral("CSV (*.csv);;Все файлы (*)"));
    // Cancelling gives false without a message, since nothing has failed.
    return !path.isEmpty() && saveCsvTo(path);
}

bool ChartMenu::savePng() {
    if (!hasRunData()) return false;
    const QString path = askPath(QStringLiteral("Сохранить график в PNG"), QStringLiteral("thermoreg.png"),
                                 QStringLiteral("PNG (*.png);;Все файлы (*)"));
    return !path.isEmpty() && savePngTo(path);
}

// Shows the reason in the error box and returns false, so that a writer can return this call's
// result as its own.
bool ChartMenu::failSave(const QString& path, int error, const QString& qtReason) {
    const QString reason = thermoreg::SaveFailureReason(path, error, qtReason);
    showError_(QString::fromStdString(thermoreg::ErrorBoxText(
        (QStringLiteral("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(path), reason))
            .toStdString())));
    return false;
}

// QSaveFile writes beside the target and renames on commit, so a failure
// anywhere leaves the old file, or none, and never half of one. errno is
// cleared before each step so that the reason is that step's.
bool ChartMenu::saveCsvTo(const QString& path) {
    const Columns c = ColumnsOf(chart_->points());
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        // Copied at once, because the calls that follow may change errno.
        const int error = errno;
        return failSave(path, error, file.errorString());
    }
    errno = 0;
    // write() returns -1 or a smaller count when it fails, so anything but the full length of the
    // piece is reported as a failure.
    const bool written = thermoreg::WriteCsv(c.times, c.values, [&file](std::string_view piece) {
        return file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
    });
    if (!written) {
        const int error = errno;
        // Read before cancelWriting(), which may replace the file's error with its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return failSave(path, error, reason);
    }
    errno = 0;
    // Data still buffered is written out here, so a full disk may show up only at this step; the
    // rename onto the target comes last.
    if (!file.commit()) {
        const int error = errno;
        return failSave(path, error, file.errorString());
    }
    return true;
}

// Encoded in memory first: Qt's PNG writer leaks its image copy when a
// write into the file fails under it, and the file's own error is clearer.
bool ChartMenu::savePngTo(const QString& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Drawn at twice the screen size for a sharper picture. The error number is 0 because no file
    // has been touched yet; the text alone gives the reason.
    if (!chart_->render(2).save(&buffer, "PNG")) return failSave(path, 0, QStringLiteral("не удалось записать PNG"));
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        return failSave(path, error, file.errorString());
    }
    errno = 0;
    if (file.write(png) != png.size()) {
        const int error = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        return failSave(path, error, reason);
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        return failSave(path, error, file.errorString());
    }
    return true;
}

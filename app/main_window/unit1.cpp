#include "main_window/unit1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

#include "main_window/chart_menu.h"
#include "common/enter_clicks_button.h"
#include "field_window/field_window.h"
#include "regulator_window/regulator_window.h"
#include "measurement_window/measurement_window.h"
#include "measurement_window/record_from_run.h"
#include "main_window/field_window_link.h"
#include "main_window/pinned_curves.h"
#include "main_window/record_list.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "chart/temperature_chart.h"
#include "ui_unit1.h"
#include "text/temperature_text.h"
#include "main_window/window_run_view.h"
#include "common/window_placement.h"

namespace thermoreg {

TForm1* Form1 = nullptr;

namespace {

// About 30 progress updates a second: the bar moves smoothly and the worker
// is never held up by the GUI.
constexpr int kProgressIntervalMs = 33;

TForm1::ErrorBoxHandler& ErrorBoxHook() {
    static TForm1::ErrorBoxHandler handler;
    return handler;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    Button2 = ui_->Button2;
    Button3 = ui_->Button3;
    Edit1 = ui_->Edit1;
    Edit2 = ui_->Edit2;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Edit3 = ui_->Edit3;
    Label4 = ui_->Label4;
    Memo1 = ui_->Memo1;
    ComboBox1 = ui_->ComboBox1;
    Label5 = ui_->Label5;
    ComboBox2 = ui_->ComboBox2;
    Label6 = ui_->Label6;
    ComboBox3 = ui_->ComboBox3;
    Label7 = ui_->Label7;
    Label8 = ui_->Label8;
    Chart1 = ui_->Chart1;
    Series1 = Chart1->series();
    ProgressBar1 = ui_->ProgressBar1;
    Label9 = ui_->Label9;

    placeOnScreen();

    // A typed coordinate stays as typed: completed inline, "1" became "10"
    // with the "0" selected, and Tab or Enter took 10 without a word. The
    // entries that begin with what is typed are offered below instead.
    for (QComboBox* list : {ComboBox1, ComboBox2, ComboBox3}) {
        list->completer()->setCompletionMode(QCompleter::PopupCompletion);
        list->completer()->setFilterMode(Qt::MatchStartsWith);
        list->completer()->popup()->setFont(list->font());  // as legible as the list's own
    }

    // Sized to its caption in the font it is drawn with, so the caption
    // sits in the middle of its colour.
    Label9->ensurePolished();
    Label9->setFixedWidth(Label9->fontMetrics().horizontalAdvance(Label9->text()));

    // A window larger than the form gives the room to the chart; the row
    // under it keeps its distance to the bottom edge.
    formArea_ = ui_->ClientArea->minimumSize();
    chartPlace_ = Chart1->geometry();
    for (QWidget* w : std::initializer_list<QWidget*>{Label9, Button2, ProgressBar1}) bottomRow_.push_back({w, w->pos()});
    ui_->ClientArea->installEventFilter(this);

    // Neither button is a default button, yet Enter clicks the focused one.
    Button2->installEventFilter(this);
    Button3->installEventFilter(this);

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

    chartMenu_ = std::make_unique<ChartMenu>(Chart1, this, [this](const QString& text) { showErrorBox(text); });
    connect(Chart1, &TemperatureChart::contextMenuRequested, this,
            [this](const QPoint& globalPos) { chartMenu_->popup(globalPos); });
    // Connected before anyone outside, so the menu knows the run's end first.
    connect(this, &TForm1::runFinished, this, [this] { chartMenu_->runEnded(!workerError_.empty()); });
    connect(chartMenu_.get(), &ChartMenu::fieldWindowRequested, this, [this] { showFieldWindow(); });
    connect(chartMenu_.get(), &ChartMenu::pinnedFieldRequested, this,
            [this](std::shared_ptr<const thermoreg::RunRecord> record) { showFieldWindow(std::move(record)); });
    connect(chartMenu_.get(), &ChartMenu::regulatorWindowRequested, this, [this] { showRegulatorWindow(); });
    connect(chartMenu_.get(), &ChartMenu::measurementsOpenRequested, this, [this] {
        const QString path = MeasurementWindow::askOpenPath(this);
        if (!path.isEmpty()) openMeasurements(path);
    });
    connect(chartMenu_.get(), &ChartMenu::saveAsMeasurementsRequested, this, [this] { saveRunAsMeasurements(); });
    setAcceptDrops(true);

    progressTimer_.setInterval(kProgressIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        if (!view_) return;
        ProgressBar1->setValue(view_->Position());
        showRecord();
    });
}

TForm1::~TForm1() {
    stopRun();
    if (Form1 == this) Form1 = nullptr;
}

// uic sets only the size of a top-level form, not its place. The form's
// place where the window fits the screen's free area; else as near as fits,
// shrunk where it is larger, its scroll bars showing the rest.
void TForm1::placeOnScreen() {
    const QSize frame = QSize(996, 582) - size();  // the form's outer size less its client area
    const QRect wanted(QPoint(241, 125), size() + frame);
    const QRect fit = screen() ? thermoreg::FitInto(wanted, screen()->availableGeometry()) : wanted;
    move(fit.topLeft());
    if (fit.size() != wanted.size()) resize(fit.size() - frame);
}

void TForm1::followAreaSize() {
    const QSize extra = (ui_->ClientArea->size() - formArea_).expandedTo(QSize(0, 0));
    Chart1->setGeometry(QRect(chartPlace_.topLeft(), chartPlace_.size() + extra));
    for (const auto& [widget, place] : bottomRow_) widget->move(place + QPoint(0, extra.height()));
}

void TForm1::setErrorBoxHandler(ErrorBoxHandler handler) { ErrorBoxHook() = std::move(handler); }

void TForm1::showErrorBox(const QString& text, const QString& windowName, QWidget* over) {
    // This window's box keeps the application's title, as the form has it.
    const QString caption =
        windowName.isEmpty() ? ApplicationTitle(QCoreApplication::applicationFilePath()) : windowName;
    if (ErrorBoxHook()) {
        ErrorBoxHook()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, over ? over : this);
    box.exec();
}

void TForm1::Button2Click() { close(); }

void TForm1::Button3Click() {
    if (isRunning()) return;
    auto view = std::make_unique<thermoreg::WindowRunView>(thermoreg::WindowFieldTexts{
        Edit1->text().toStdString(), ComboBox1->currentText().toStdString(),
        ComboBox2->currentText().toStdString(), ComboBox3->currentText().toStdString(),
        Edit2->text().toStdString()});

    // Everything is checked before any output is touched.
    thermoreg::RunInputs inputs;
    try {
        inputs = thermoreg::ReadRunInputs(*view);
    } catch (const thermoreg::EInputError& e) {
        showErrorBox(QString::fromStdString(thermoreg::ErrorBoxText(e.what())));
        emit runFinished();
        return;
    }

    // The last run goes before the next is made, so that their records
    // (29 MB for 10000 s) are never held at once; a pinned one stays pinned.
    chartMenu_->runStarted(nullptr);
    if (fieldWindow_) fieldWindow_->clearRun();
    Chart1->clearSeries();
    Memo1->clear();
    record_.reset();
    record_ = std::make_shared<thermoreg::RunRecord>(inputs);
    chartMenu_->runStarted(record_);
    if (fieldWindow_) fieldWindow_->setRun(record_, chartMenu_->runName());
    shownSteps_ = 0;
    // The separator is the user's as it is now, not as it was at start-up.
    separator_ = thermoreg::UserDecimalSeparator();
    // The list's lines are the record's values in their text form, in the
    // same function and separator as the run's own lines.
    Memo1->setRecord(record_, separator_);
    Edit3->clear();
    ProgressBar1->setMaximum(inputs.Steps());
    ProgressBar1->setValue(0);
    setInputsEnabled(false);

    run_ = std::make_unique<thermoreg::SimulationRun>(*view, separator_);
    view_ = std::move(view);
    workerError_.clear();
    progressTimer_.start();
    thermoreg::SimulationRun* run = run_.get();
    worker_.start(
        [run, record = record_](const std::atomic<bool>&) {
            try {
                run->Run(record);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        },
        [this](std::string error) {
            workerError_ = std::move(error);
            completeRun();
        },
        [run] { run->RequestStop(); });
}

void TForm1::completeRun() {
    progressTimer_.stop();
    Edit3->setText(QString::fromStdString(view_->Result()));
    showRecord();
    ProgressBar1->setValue(view_->Position());
    run_.reset();
    view_.reset();
    setInputsEnabled(true);
    if (!workerError_.empty()) showErrorBox(QString::fromStdString(thermoreg::ErrorBoxText(workerError_)));
    emit runFinished();
}

// Series1 as far as the run has come: the record's columns never move, so
// the chart draws from them while the worker writes further on.
void TForm1::showRecord() {
    const int steps = record_->Steps();
    if (steps != shownSteps_) {
        Chart1->setSeries(record_->Times(steps), record_->Values(0, steps), record_, chartMenu_->runName());
        Memo1->showLines(steps);
    }
    shownSteps_ = steps;
    if (fieldWindow_) fieldWindow_->refresh();
}

FieldWindow* TForm1::fieldWindow() const { return fieldWindow_.data(); }

FieldWindow* TForm1::showFieldWindow(std::shared_ptr<const thermoreg::RunRecord> record) {
    if (!fieldWindow_) {
        // Its boxes say whose they are.
        fieldWindow_ = MakeFieldWindow(*this, [this](const QString& text) {
            showErrorBox(text, QString::fromUtf16(kFieldWindowTitle), fieldWindow_);
        });
        // Where it covers the least of what the user works with here.
        if (const QScreen* screen = this->screen()) {
            const QSize frame = frameGeometry().size() - size();
            const QRect placed = LeastCoveringPlace(fieldWindow_->size() + frame,
                                                    fieldWindow_->minimumSizeHint() + frame,
                                                    screen->availableGeometry(), FormWorkArea(*this),
                                                    frameGeometry().topRight());
            fieldWindow_->resize(placed.size() - frame);
            fieldWindow_->move(placed.topLeft());
        }
    }
    // Titled as the legend names the run.
    QString name = chartMenu_->runName();
    if (!record) record = record_;
    for (const PinnedCurves::Entry& e : chartMenu_->pins().entries())
        if (record && e.record == record) name = e.name;
    if (fieldWindow_->record() != record) fieldWindow_->setRun(std::move(record), name);
    fieldWindow_->show();
    fieldWindow_->raise();
    fieldWindow_->activateWindow();
    return fieldWindow_;
}

RegulatorWindow* TForm1::regulatorWindow() const { return regulatorWindow_.data(); }

RegulatorWindow* TForm1::showRegulatorWindow() {
    if (!chartMenu_->hasRunData()) return nullptr;
    const QPointer<RegulatorWindow> last = regulatorWindow_;
    // Its own top-level window, closed with the main one.
    auto* window = new RegulatorWindow(chartMenu_->record(), this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Several of them tell apart by their run.
    window->setWindowTitle(window->windowTitle() + QStringLiteral(" — ") + chartMenu_->runName());
    // Its form is laid out for a large screen; on a laptop it must still
    // fit (its fields scroll). A next one cascades from the last one open.
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        const QSize frame = last && last->isVisible() ? last->frameGeometry().size() - last->size() : QSize(16, 39);
        const QSize size = window->size().boundedTo(available.size() - frame).expandedTo(window->minimumSizeHint());
        QPoint at = available.topLeft();
        if (last && last->isVisible()) at = last->frameGeometry().topLeft() + QPoint(32, 32);
        QRect placed(at, size + frame);
        // Cascading toward the screen's edge takes from its size while it
        // can, then starts again at the corner.
        placed = placed.intersected(available);
        if (placed.width() < window->minimumSizeHint().width() + frame.width() ||
            placed.height() < window->minimumSizeHint().height() + frame.height())
            placed = thermoreg::FitInto(QRect(available.topLeft(), size + frame), available);
        window->resize(placed.size() - frame);
        window->move(placed.topLeft());
    }
    window->show();
    regulatorWindow_ = window;
    return window;
}

MeasurementWindow* TForm1::measurementWindow() const { return measurementWindow_.data(); }

MeasurementWindow* TForm1::openMeasurements(const QString& path) {
    // Its own top-level window, closed with the main one; shown only once
    // its file is read.
    auto* window = new MeasurementWindow(this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &MeasurementWindow::openRefused, window, [window] {
        if (!window->record()) window->deleteLater();
    });
    connect(window, &MeasurementWindow::recordOpened, window, [this, window] {
        if (window->isVisible()) return;
        window->placeOnScreen();
        window->show();
        window->raise();
        window->activateWindow();
    });
    measurementWindow_ = window;
    window->openFile(path);
    return window;
}

bool TForm1::saveRunAsMeasurements() {
    if (!chartMenu_->hasRunData()) return false;
    return SaveRunAsRecord(this, *chartMenu_->record(), [this](const QString& text) { showErrorBox(text); });
}

// One local file dropped on the window opens as measurements.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    openMeasurements(urls.front().toLocalFile());
}

// Closing: the run stops at once; the chart and the list keep what was
// computed.
void TForm1::stopRun() {
    if (!view_) return;
    worker_.stop();  // taken before the next step, a few microseconds away
    progressTimer_.stop();
    showRecord();
    run_.reset();
    view_.reset();
    setInputsEnabled(true);
    emit runFinished();
}

void TForm1::setInputsEnabled(bool enabled) {
    if (!enabled) focusBeforeRun_ = focusWidget();
    for (QWidget* w : std::initializer_list<QWidget*>{Button3, Edit1, Edit2, ComboBox1, ComboBox2, ComboBox3})
        w->setEnabled(enabled);
    // The run writes into it: typing would mix into its result. It stays
    // selectable, so a value can be copied while the run goes on.
    Edit3->setReadOnly(!enabled);
    // Disabling moved the focus away from a disabled field; give it back.
    if (enabled && focusBeforeRun_ && focusBeforeRun_->isEnabled() && focusBeforeRun_ != focusWidget())
        focusBeforeRun_->setFocus(Qt::OtherFocusReason);
    if (enabled) focusBeforeRun_ = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
    stopRun();
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->ClientArea) {
        if (event->type() == QEvent::Resize) followAreaSize();
        return QWidget::eventFilter(watched, event);
    }
    // Enter clicks the focused button, so its focus frame shows however the
    // focus came (Qt draws it only after Tab); at start that is "Выход".
    if (event->type() == QEvent::FocusIn) setAttribute(Qt::WA_KeyboardFocusChange);
    if (thermoreg::EnterClicksButton(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace thermoreg

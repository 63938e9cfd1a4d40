#include "main_window/unit1.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTextCursor>

#include <algorithm>

#include "main_window/chart_menu.h"
#include "common/enter_clicks_button.h"
#include "field_window/field_window.h"
#include "regulator_window/regulator_window.h"
#include "main_window/field_window_link.h"
#include "main_window/pinned_curves.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "chart/temperature_chart.h"
#include "ui_unit1.h"
#include "text/temperature_text.h"
#include "main_window/window_run_view.h"
#include "common/window_placement.h"

TForm1* Form1 = nullptr;

namespace {

// About 30 progress updates a second: the bar moves smoothly and the worker
// is never held up by the GUI.
constexpr int kProgressIntervalMs = 33;
// The list takes about 3 µs a line; a tick spends at most this much on it,
// so that the window keeps reacting when the list falls behind a fast run.
constexpr qint64 kLinesBudgetNs = 20'000'000;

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
    connect(chartMenu_.get(), &ChartMenu::regulatorWindowRequested, this, [this] { showRegulatorWindow(); });

    progressTimer_.setInterval(kProgressIntervalMs);
    // The list fills while the run goes on: it costs the GUI thread about
    // as much as the worker's run itself, and so hides behind it.
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        if (!view_) return;
        ProgressBar1->setValue(view_->Position());
        const bool allLines = takeNewLines(kLinesBudgetNs);
        showRecord();
        if (workerDone_ && allLines) completeRun();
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

void TForm1::showErrorBox(const QString& text) {
    const QString caption = ApplicationTitle(QCoreApplication::applicationFilePath());
    if (ErrorBoxHook()) {
        ErrorBoxHook()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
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

    record_ = std::make_shared<thermoreg::RunRecord>(inputs);
    chartMenu_->runStarted(record_);
    if (fieldWindow_) fieldWindow_->setRun(record_);
    Chart1->clearSeries();
    shownSteps_ = 0;
    Memo1->clear();
    Memo1->setUndoRedoEnabled(false);  // no undo record of 50,000 lines
    linesTaken_ = 0;
    Edit3->clear();
    ProgressBar1->setMaximum(inputs.Steps());
    ProgressBar1->setValue(0);
    setInputsEnabled(false);

    // The separator is the user's as it is now, not as it was at start-up.
    separator_ = thermoreg::UserDecimalSeparator();
    run_ = std::make_unique<thermoreg::SimulationRun>(*view, separator_);
    view_ = std::move(view);
    workerError_.clear();
    progressTimer_.start();
    const std::uint64_t serial = ++runSerial_;
    worker_ = std::thread([this, record = record_, serial] {
        try {
            run_->Run(record);
        } catch (const std::exception& e) {
            workerError_ = e.what();
        }
        // Dropped by Qt if the window is gone; the destructor joins first.
        QMetaObject::invokeMethod(this, [this, serial] { finishRun(serial); }, Qt::QueuedConnection);
    });
}

void TForm1::finishRun(std::uint64_t serial) {
    // A stopped run's end comes after the stop; it must not take a later
    // run's worker for its own.
    if (serial != runSerial_ || !worker_.joinable()) return;
    worker_.join();
    workerDone_ = true;
    if (takeNewLines(kLinesBudgetNs)) {
        completeRun();
        return;
    }
    // The list is behind: it catches up tick by tick with no pause between,
    // the window painting and reacting in between.
    progressTimer_.setInterval(0);
}

void TForm1::completeRun() {
    progressTimer_.stop();
    progressTimer_.setInterval(kProgressIntervalMs);
    workerDone_ = false;
    Memo1->setUndoRedoEnabled(true);
    Edit3->setText(QString::fromStdString(view_->Result()));
    showRecord();
    ProgressBar1->setValue(view_->Position());
    run_.reset();
    view_.reset();
    setInputsEnabled(true);
    if (!workerError_.empty()) showErrorBox(QString::fromStdString(thermoreg::ErrorBoxText(workerError_)));
    emit runFinished();
}

// The list's lines are the record's values in their text form, written here
// from what the worker has published: the same function and separator as
// the run's own lines, without a second copy of a million of them. In
// pieces, so that a list that fell behind a fast run costs no large buffer,
// and for about `budgetNs` at most.
bool TForm1::takeNewLines(qint64 budgetNs) {
    constexpr int kPieceLines = 4096;
    QElapsedTimer spent;
    spent.start();
    const int steps = record_->Steps();
    const std::span<const double> values = record_->Values(0, steps);
    std::string text;
    QTextCursor end(Memo1->document());
    while (linesTaken_ < steps && spent.nsecsElapsed() < budgetNs) {
        const int piece = std::min(steps - linesTaken_, kPieceLines);
        text.resize(std::size_t(piece) * (thermoreg::kTemperatureTextMax + 1));
        char* out = text.data();
        for (int i = linesTaken_; i < linesTaken_ + piece; ++i) {
            out += thermoreg::FormatTemperature(values[std::size_t(i)], separator_, out);
            *out++ = '\n';
        }
        linesTaken_ += piece;
        end.movePosition(QTextCursor::End);
        end.insertText(QString::fromUtf8(text.data(), qsizetype(out - text.data())));
    }
    return linesTaken_ == steps;
}

// Series1 as far as the run has come: the record's columns never move, so
// the chart draws from them while the worker writes further on.
void TForm1::showRecord() {
    const int steps = record_->Steps();
    // Nothing new while the list catches up after the worker's end.
    if (steps != shownSteps_)
        Chart1->setSeries(record_->Times(steps), record_->Values(0, steps), record_, RunCurveName(record_->Inputs()));
    shownSteps_ = steps;
    if (fieldWindow_) fieldWindow_->refresh();
}

FieldWindow* TForm1::fieldWindow() const { return fieldWindow_.data(); }

FieldWindow* TForm1::showFieldWindow() {
    if (!fieldWindow_) fieldWindow_ = MakeFieldWindow(*this, [this](const QString& text) { showErrorBox(text); });
    if (fieldWindow_->record() != record_) fieldWindow_->setRun(record_);
    fieldWindow_->show();
    fieldWindow_->raise();
    fieldWindow_->activateWindow();
    return fieldWindow_;
}

RegulatorWindow* TForm1::regulatorWindow() const { return regulatorWindow_.data(); }

RegulatorWindow* TForm1::showRegulatorWindow() {
    if (!chartMenu_->hasRunData()) return nullptr;
    // Its own top-level window, closed with the main one.
    regulatorWindow_ = new RegulatorWindow(chartMenu_->record(), this);
    regulatorWindow_->setWindowFlag(Qt::Window);
    regulatorWindow_->setAttribute(Qt::WA_DeleteOnClose);
    // Its form is laid out for a large screen; on a laptop it must still fit.
    if (const QScreen* screen = this->screen())
        regulatorWindow_->resize(regulatorWindow_->size().boundedTo(screen->availableGeometry().size() - QSize(0, 40)));
    regulatorWindow_->show();
    return regulatorWindow_;
}

// Closing: the run stops at once (or the list stops catching up). The chart
// keeps what was computed; the list what it had taken, with one more tick's
// worth, so that closing never waits for a million lines.
void TForm1::stopRun() {
    if (!view_) return;
    if (worker_.joinable()) {
        run_->RequestStop();  // taken before the next step, a few microseconds away
        worker_.join();
    }
    progressTimer_.stop();
    progressTimer_.setInterval(kProgressIntervalMs);
    workerDone_ = false;
    takeNewLines(kLinesBudgetNs);
    showRecord();
    Memo1->setUndoRedoEnabled(true);
    run_.reset();
    view_.reset();
    setInputsEnabled(true);
    emit runFinished();
}

void TForm1::setInputsEnabled(bool enabled) {
    if (!enabled) focusBeforeRun_ = focusWidget();
    for (QWidget* w : std::initializer_list<QWidget*>{Button3, Edit1, Edit2, ComboBox1, ComboBox2, ComboBox3})
        w->setEnabled(enabled);
    // The run writes into these: typing would mix into its lines. They stay
    // selectable, so a value can be copied while the run goes on.
    Memo1->setReadOnly(!enabled);
    if (!enabled) Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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

#include "regulator_window/regulator_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>

#include "common/application_title.h"
#include "common/enter_clicks_button.h"
#include "common/file_save.h"
#include "control/loop_csv.h"
#include "export/regulator_export.h"
#include "plant/body_plant.h"
#include "chart/frequency_chart.h"
#include "chart/temperature_chart.h"
#include "regulator_window/regulator_charts.h"
#include "regulator_window/regulator_chart_menu.h"
#include "regulator_window/regulator_field_value.h"
#include "regulator_window/regulator_fields.h"
#include "regulator_window/regulator_form.h"
#include "regulator_window/regulator_table.h"
#include "regulator_window/regulator_frequency.h"
#include "text/temperature_text.h"
#include "text/text_to_int.h"
#include "ui_regulator_window.h"

namespace thermoreg {

namespace {

using thermoreg::ControllerType;
using thermoreg::TuningRule;
using thermoreg::RuleParameter;

// About 30 ticks a second for the progress bar; the charts are redrawn on fewer of them.
constexpr int kProgressIntervalMs = 33;
constexpr int kGrowthSpacing = 8;

// One handler for the whole process, empty until set. A function-local static is built on first
// use, so setting it does not depend on the initialization order of other globals.
RegulatorWindow::MessageBoxHandler& MessageBoxHook() {
    static RegulatorWindow::MessageBoxHandler handler;
    return handler;
}

// Shared by every window in the process, so a replacement made through setSaveFileDialog holds for
// windows opened before and after it.
SavePathDialog& SaveDialog() {
    static SavePathDialog dialog;
    return dialog;
}

std::string Separator() { return thermoreg::UserDecimalSeparator(); }

QString Decimal(double value, const std::string& separator) {
    return QString::fromStdString(thermoreg::DecimalText(value, separator));
}

// For labels only: it rounds to five significant digits. Text that goes into a field and is read
// back from it is made with Decimal().
QString Short(double value, const std::string& separator) {
    return QString::fromStdString(thermoreg::ResultText(value, separator));
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The caption beside a field, as a message names it.
std::string Name(const QLabel* label) { return thermoreg::FieldName(label->text().toStdString()); }

// Also a marker in the Ti field: updateEnabledFields() compares the field's text with it to tell a
// P regulator's absent integral from a typed time, so each place that writes an infinite Ti must
// use this same text.
const QString kInfinity = QStringLiteral("∞");

// The field and caption of a formula rule's own parameter; nulls for none.
std::pair<const QLineEdit*, const QLabel*> ParameterField(const Ui::RegulatorWindow& ui, RuleParameter parameter) {
    switch (parameter) {
        case RuleParameter::Tc: return {ui.TcEdit, ui.TcLabel};
        case RuleParameter::Lambda: return {ui.LambdaEdit, ui.LambdaLabel};
        case RuleParameter::None:
        case RuleParameter::MsLimit: break;
    }
    return {nullptr, nullptr};
}

// Thousands grouped with the separator the main chart's labels take, or a
// no-break space where that is the decimal separator itself.
std::string GroupSeparator(const std::string& decimal) {
    const std::string group = QLocale::system().groupSeparator().toStdString();
    return group == decimal ? std::string("\u00A0") : group;
}

}  // namespace

QString RuleCaption(TuningRule rule) {
    const std::string_view caption = thermoreg::RuleEntryOf(rule).caption;
    return QString::fromUtf8(caption.data(), qsizetype(caption.size()));
}

QString ManualRuleCaption() { return QStringLiteral("Вручную"); }

int RuleColour(std::optional<TuningRule> rule, bool msOptimum) {
    if (rule)
        return int(std::find(thermoreg::kTuningRules.begin(), thermoreg::kTuningRules.end(), *rule) -
                   thermoreg::kTuningRules.begin());
    return msOptimum ? kMsRuleIndex : kManualRuleIndex;
}

QString ControllerCaption(ControllerType type) {
    switch (type) {
        case ControllerType::P: return QStringLiteral("П");
        case ControllerType::PI: return QStringLiteral("ПИ");
        case ControllerType::PID: return QStringLiteral("ПИД");
    }
    return {};
}

RegulatorWindow::RegulatorWindow(std::shared_ptr<const thermoreg::RunRecord> run, QWidget* parent)
    : RegulatorWindow(std::make_shared<const thermoreg::BodyPlant>(run->Inputs(), run), run, parent) {}

RegulatorWindow::RegulatorWindow(std::shared_ptr<const thermoreg::Plant> plant, QWidget* parent)
    : RegulatorWindow(std::move(plant), nullptr, parent) {}

RegulatorWindow::RegulatorWindow(std::shared_ptr<const thermoreg::Plant> lab,
                                 std::shared_ptr<const thermoreg::RunRecord> run, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::RegulatorWindow>()), session_(std::make_unique<RegulatorSession>(std::move(lab))),
      plant_(session_->plant()), plantRun_(std::move(run)) {
    const auto* body = dynamic_cast<const thermoreg::BodyPlant*>(plant_.get());
    if (body) {
        sensor_ = body->Inputs().sensor;
        plantSeconds_ = body->Inputs().seconds;
    }
    ui_->setupUi(this);
    if (!plantRun_)
        setWindowTitle(windowTitle() + QStringLiteral(" — ") + QString::fromStdString(plant_->Description()));
    addMsLimitField();
    fitInputsToSmallScreens();
    charts_ = std::make_unique<RegulatorCharts>(ui_->OutputChartArea, ui_->ControlChartArea);
    addFrequencyView();
    addRelayTab();

    const std::string sep = Separator();
    QString plant;
    if (plantRun_) {
        const thermoreg::RunInputs& in = plantRun_->Inputs();
        const int n = plantRun_->Steps();
        model_ = thermoreg::FitFopdt(plantRun_->Times(n), plantRun_->Values(0, n), in.inputTemperature);
        plant = QStringLiteral("Объект: датчик X=%1 R=%2 F=%3, входная температура %4 град., %5 с.\n")
                    .arg(in.sensor.x)
                    .arg(in.sensor.r)
                    .arg(in.sensor.f)
                    .arg(in.inputTemperature)
                    .arg(in.seconds);
    } else {
        model_ = plant_->FittedModel();
        plant = QStringLiteral("Объект: %1.\n").arg(QString::fromStdString(plant_->Description()));
    }
    if (model_)
        plant += QStringLiteral("Модель: K = %1, θ = %2 с, τ = %3 с")
                     .arg(Short(model_->gain, sep), Short(model_->delay, sep), Short(model_->timeConstant, sep));
    else if (plantRun_)
        plant += (plantRun_->Inputs().inputTemperature == 0
                      ? QStringLiteral("Модель не определена: входная температура 0.")
                      : QStringLiteral("Модель не определена: тепло не дошло до датчика.")) +
                 QStringLiteral(" Коэффициенты задаются вручную.");
    else
        plant += QStringLiteral("Модель не определена. Коэффициенты задаются вручную.");
    ui_->ModelLabel->setText(plant);

    // The rules' own parameters start at their defaults, τc = θ and λ = τ;
    // τc = θ = 0 would be refused, so then the field stays empty (the
    // default, with which SIMC has no gains).
    if (model_) {
        if (model_->delay > 0) thermoreg::ShowValue(ui_->TcEdit, model_->delay, sep);
        if (model_->timeConstant > 0) thermoreg::ShowValue(ui_->LambdaEdit, model_->timeConstant, sep);
    }
    ui_->SampleEdit->setText(Decimal(0.01, sep));
    // On another plant, long enough for its loop to settle: ten time
    // constants past the delay, in whole hundreds of seconds, 500 at least.
    if (!body && model_)
        plantSeconds_ = std::clamp(std::ceil((model_->delay + 10 * model_->timeConstant) / 100) * 100, 500.0,
                                   double(thermoreg::kMaxSeconds));
    ui_->TimeEdit->setText(QString::number(plantSeconds_));

    QTableWidget* table = ui_->ResultsTable;
    table->setColumnCount(int(thermoreg::kResultColumns) + 1);
    QStringList captions{QStringLiteral("Регулятор")};
    for (const thermoreg::ResultColumnEntry& c : thermoreg::kResultColumnTable) {
        // Long captions on two lines, so that the columns stay narrow.
        QString caption = QString::fromUtf8(c.caption.data(), qsizetype(c.caption.size()));
        if (caption.size() > 12)
            if (const qsizetype space = caption.indexOf(u' ', caption.size() / 2 - 2); space > 0) caption[space] = u'\n';
        captions << caption;
    }
    table->setHorizontalHeaderLabels(captions);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    frozenNames_ = new FrozenFirstColumn(table);

    ui_->TypeBox->setCurrentIndex(int(ControllerType::PI));
    ui_->RuleBox->setCurrentIndex(firstRuleFor(ControllerType::PI));
    updateRuleItems();
    if (model_) {
        fillFromRule();
    } else {
        ui_->KcEdit->setText(Decimal(1, sep));
        ui_->TiEdit->setText(Decimal(100, sep));
        ui_->TdEdit->setText(Decimal(0, sep));
    }
    updateEnabledFields();

    connect(ui_->TypeBox, &QComboBox::currentIndexChanged, this, &RegulatorWindow::typeChanged);
    connect(ui_->RuleBox, &QComboBox::currentIndexChanged, this, &RegulatorWindow::ruleChanged);
    for (QLineEdit* e : {ui_->KcEdit, ui_->TiEdit, ui_->TdEdit, ui_->FilterEdit})
        connect(e, &QLineEdit::textEdited, this, &RegulatorWindow::gainEdited);
    for (QLineEdit* e : {ui_->TcEdit, ui_->LambdaEdit})
        connect(e, &QLineEdit::textEdited, this, &RegulatorWindow::ruleParameterEdited);
    // The limit acts once its editing ends (Enter, Tab, a click elsewhere),
    // not at every key: "1" on the way to "1,8" would be refused.
    connect(msLimitEdit_, &QLineEdit::editingFinished, this, &RegulatorWindow::msLimitEditingEnded);
    connect(ui_->SetpointWeightEdit, &QLineEdit::textEdited, this, [this] { userWeight_.reset(); });
    // Enter in a field runs "Моделировать"; in the limit's field once the
    // limit has been taken.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        connect(e, &QLineEdit::returnPressed, this, [this, e] {
            if (e == msLimitEdit_ && !msLimitEditingEnded()) return;
            simulate();
        });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    for (TemperatureChart* chart : {charts_->outputChart(), charts_->controlChart()})
        connect(chart, &TemperatureChart::contextMenuRequested, this, [this, chart](const QPoint& at) {
            if (const auto menu = buildChartMenu(chart)) menu->exec(at);
        });
    for (FrequencyChart* chart : {frequency_->magnitudeChart(), frequency_->phaseChart(), frequency_->nyquistChart()})
        connect(chart, &FrequencyChart::contextMenuRequested, this, [this, chart](const QPoint& at) {
            if (const auto menu = buildChartMenu(chart)) menu->exec(at);
        });
    connect(session_.get(), &RegulatorSession::optimumFinished, this, &RegulatorWindow::msRuleFinished);

    for (QPushButton* b : {ui_->SimulateButton, ui_->CompareButton, ui_->SaveCsvButton, ui_->SavePngButton,
                           ui_->ExportButton, ui_->StopButton})
        b->installEventFilter(this);
    connect(ui_->SimulateButton, &QPushButton::clicked, this, &RegulatorWindow::simulate);
    connect(ui_->CompareButton, &QPushButton::clicked, this, &RegulatorWindow::compareRules);
    connect(ui_->StopButton, &QPushButton::clicked, this, &RegulatorWindow::stop);
    connect(ui_->SaveCsvButton, &QPushButton::clicked, this, [this] { saveCsv(); });
    connect(ui_->SavePngButton, &QPushButton::clicked, this, [this] { savePng(); });
    connect(ui_->ExportButton, &QPushButton::clicked, this, [this] { exportRegulator(); });
    connect(session_.get(), &RegulatorSession::runsEnded, this, &RegulatorWindow::jobsFinished);

    // The plant itself, from the window's run continued to its fixed point.
    // Started by the first loop's end or the first look at the frequency tab.
    connect(session_.get(), &RegulatorSession::responseKnown, this, &RegulatorWindow::plantShownAgain);
    connect(session_.get(), &RegulatorSession::plantAtStepReady, this, &RegulatorWindow::plantShownAgain);
    connect(session_.get(), &RegulatorSession::runMarginsReady, this, &RegulatorWindow::plantMarginsCame);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        if (tabs_->currentWidget() == frequency_) session_->startPlant();
    });
    showFrequency();

    progressTimer_.setInterval(kProgressIntervalMs);
    // The curves grow as the loops go on, as the main window's does. Two
    // charts of a dozen curves take Qt Charts 20 to 90 ms to lay out (and as
    // long again to paint), which at every tick would keep the window thread
    // busy all the time: the next growth waits kGrowthSpacing times as long
    // as the last took, so the charts take about a quarter of the thread.
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        ui_->ProgressBar->setValue(session_->stepsTaken());
        if (sinceGrowth_.isValid() && sinceGrowth_.nsecsElapsed() < nextGrowthNs_) return;
        QElapsedTimer took;
        took.start();
        charts_->grow();
        nextGrowthNs_ = kGrowthSpacing * took.nsecsElapsed();
        sinceGrowth_.start();
    });
    setRunning(false);
}

// The rule table's rules before "Вручную", and the limit of "Оптимум по Ms"
// below the regulator's fields, with the line that says why it has no gains.
void RegulatorWindow::addMsLimitField() {
    for (std::size_t i = 0; i < thermoreg::kRuleTable.size(); ++i)
        ui_->RuleBox->insertItem(int(i), i == thermoreg::kMsRuleRow ? MsRuleCaption()
                                                                    : RuleCaption(*thermoreg::kRuleTable[i].formula));
    QGridLayout* grid = ui_->RegulatorLayout;
    const int row = grid->rowCount();
    msLimitLabel_ = new QLabel(QStringLiteral("Ms не более:"), ui_->RegulatorGroup);
    msLimitLabel_->setObjectName(QStringLiteral("MsLimitLabel"));
    msLimitEdit_ = new QLineEdit(Decimal(thermoreg::kDefaultMsLimit, Separator()), ui_->RegulatorGroup);
    msLimitEdit_->setObjectName(QStringLiteral("MsLimitEdit"));
    msLimitLabel_->setBuddy(msLimitEdit_);
    grid->addWidget(msLimitLabel_, row, 0);
    grid->addWidget(msLimitEdit_, row, 1);
    msReasonLabel_ = new QLabel(ui_->RegulatorGroup);
    msReasonLabel_->setObjectName(QStringLiteral("MsReasonLabel"));
    msReasonLabel_->setWordWrap(true);
    msReasonLabel_->setTextFormat(Qt::PlainText);
    msReasonLabel_->hide();
    grid->addWidget(msReasonLabel_, row + 1, 0, 1, 2);
    setTabOrder(ui_->FilterEdit, msLimitEdit_);
}

// The form is laid out for a large screen. On a laptop's (1280x720 logical)
// its fields scroll in their column; the buttons and the progress bar stay
// in sight below them.
void RegulatorWindow::fitInputsToSmallScreens() {
    // Reparenting puts a widget at the end of the tab chain: the form's
    // order is taken first and given back after.
    QList<QWidget*> tabOrder;
    // The focus chain is a ring, so the walk ends when it comes back to the window. Widgets that
    // Tab does not stop at are left out of the list.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) tabOrder << w;

    QVBoxLayout* inputs = ui_->InputsLayout;
    auto* fields = new QWidget;
    fields->setObjectName(QStringLiteral("InputFields"));
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    // Items are taken from the top until the buttons' layout is the first one left. For a widget
    // or a spacer layout() is null, so these never end the loop early; the count check ends it if
    // the buttons are not found.
    while (inputs->count() > 0 && inputs->itemAt(0)->layout() != ui_->ButtonsLayout) {
        QLayoutItem* item = inputs->takeAt(0);
        if (QWidget* w = item->widget()) {
            fieldsLayout->addWidget(w);
            // addWidget() makes a layout item of its own for the widget, so the one taken out is
            // deleted here. In the other branch the item itself is handed on and must not be
            // deleted.
            delete item;
        } else {
            fieldsLayout->addItem(item);
        }
    }
    fieldsLayout->addStretch();
    // removeItem() takes the spacer out without deleting it, so the delete that follows is the
    // only one. The pointer is cleared because the form's structure outlives the spacer.
    inputs->removeItem(ui_->InputsSpacer);
    delete ui_->InputsSpacer;
    ui_->InputsSpacer = nullptr;

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("InputsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(fields);
    // With the horizontal bar switched off, fields wider than the area would be cut. The minimum
    // width therefore includes the vertical bar, which takes its space from the same area when it
    // appears.
    scroll->setMinimumWidth(fields->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    // The stretch of 1 gives the spare height to the scroll area, which takes over the part of the
    // spacer removed above.
    inputs->insertWidget(0, scroll, 1);

    // Links each widget to the one before it, which rebuilds the whole chain in order. A list with
    // fewer than two widgets needs no links, and the signed index keeps the empty case out of the
    // loop.
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// The time charts and the frequency view in two tabs above the table.
void RegulatorWindow::addFrequencyView() {
    // Adding the two chart areas to the new splitter takes them away from their former parent, so
    // the tabs can then go in at index 0 of the outer splitter.
    QSplitter* outputs = ui_->OutputsSplitter;
    auto* time = new QSplitter(Qt::Vertical);
    time->setObjectName(QStringLiteral("TimeChartsSplitter"));
    time->addWidget(ui_->OutputChartArea);
    time->addWidget(ui_->ControlChartArea);
    time->setStretchFactor(0, 3);
    time->setStretchFactor(1, 2);
    time->setSizes({400, 260});
    frequency_ = new RegulatorFrequencyView;
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("ChartTabs"));
    tabs_->addTab(time, QStringLiteral("Переходные процессы"));
    tabs_->addTab(frequency_, QStringLiteral("Частотные характеристики"));
    outputs->insertWidget(0, tabs_);
    outputs->setStretchFactor(0, 5);
    outputs->setStretchFactor(1, 1);
    outputs->setSizes({660, 200});
}

void RegulatorWindow::plantShownAgain() {
    showFrequency();
    emit plantShown();
}

void RegulatorWindow::plantMarginsCame() {
    showRuns();
    plantShownAgain();
}

void RegulatorWindow::showFrequency() {
    const std::string sep = Separator();
    QString note;
    std::shared_ptr<const thermoreg::SampledPlant> plant = session_->plantAtStep();
    const PlantJob& plantJob = session_->plantJob();
    if (!plantJob.responseKnown()) {
        note = QStringLiteral("Частотная характеристика объекта вычисляется: прогон продолжается до установившегося "
                              "состояния сетки…");
    } else if (!plantJob.hasResponse()) {
        note = QStringLiteral("Нет частотной характеристики объекта: ") + plantJob.reason() + QStringLiteral(".");
    } else if (!runs().empty()) {
        if (runs().front().plant) {
            plant = runs().front().plant;
            bool mixed = false;
            for (const thermoreg::RegulatorRun& run : runs())
                mixed = mixed || !run.plant || run.plant->SamplePeriod() != plant->SamplePeriod();
            if (mixed)
                note = QStringLiteral("Показаны контуры с периодом дискретизации %1 с.")
                           .arg(Decimal(plant->SamplePeriod(), sep));
        } else {
            note = QStringLiteral("Запасы устойчивости на объекте вычисляются…");
        }
    }
    frequency_->show(plant, model_, runs(), note);
}

RegulatorWindow::~RegulatorWindow() = default;  // the session's workers stop and join their threads

// A click refused before any run: says why; it has ended all the same.
void RegulatorWindow::refuse(const QString& text) {
    showMessage(text);
    emit runsFinished();
}

void RegulatorWindow::setMessageBoxHandler(MessageBoxHandler handler) { MessageBoxHook() = std::move(handler); }
void RegulatorWindow::setSaveFileDialog(SaveFileDialog dialog) { SaveDialog().replace(std::move(dialog)); }

void RegulatorWindow::showMessage(const QString& text) {
    // The window's own name, so that a box over several windows says whose it is.
    const QString caption = windowTitle().isEmpty() ? QStringLiteral("Синтез регулятора") : windowTitle();
    const QString shown = QString::fromStdString(thermoreg::ErrorBoxText(text.toStdString()));
    if (MessageBoxHook()) {
        MessageBoxHook()(caption, shown);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, shown, QMessageBox::Ok, this);
    box.exec();
}

ControllerType RegulatorWindow::controllerType() const { return ControllerType(ui_->TypeBox->currentIndex()); }

std::optional<TuningRule> RegulatorWindow::rule() const {
    const int i = ui_->RuleBox->currentIndex();
    if (i < 0 || i >= kManualRuleIndex) return std::nullopt;
    return thermoreg::kRuleTable[std::size_t(i)].formula;
}

// Tries the rule with its default parameters, not with what is typed in τc or λ, so which rules
// are greyed out depends only on the type and the model. With θ = 0, for instance, SIMC has no
// gains and is greyed out even if τc has been typed.
bool RegulatorWindow::ruleApplies(TuningRule rule, ControllerType type) const {
    return model_ && thermoreg::RuleHasType(rule, type) && thermoreg::Tune(rule, type, *model_).has_value();
}

// The first rule in the list that gives this type, else by hand.
int RegulatorWindow::firstRuleFor(ControllerType type) const {
    for (std::size_t i = 0; i < thermoreg::kRuleTable.size(); ++i)
        if (const auto r = thermoreg::kRuleTable[i].formula; r && ruleApplies(*r, type)) return int(i);
    return kManualRuleIndex;
}

bool RegulatorWindow::msRuleChosen() const { return ui_->RuleBox->currentIndex() == kMsRuleIndex; }

bool RegulatorWindow::isRunning() const { return session_->runsRunning() || session_->optimumRunning(); }

// A rule that does not apply to the type or to the model is greyed out.
void RegulatorWindow::updateRuleItems() {
    auto* items = qobject_cast<QStandardItemModel*>(ui_->RuleBox->model());
    const ControllerType type = controllerType();
    for (std::size_t i = 0; i < thermoreg::kRuleTable.size(); ++i) {
        if (!thermoreg::kRuleTable[i].formula) continue;
        QStandardItem* item = items->item(int(i));
        const TuningRule r = *thermoreg::kRuleTable[i].formula;
        const bool applies = ruleApplies(r, type);
        item->setEnabled(applies);
        item->setToolTip(applies ? QString()
                         : !model_ ? QStringLiteral("Модель объекта не определена")
                         : !thermoreg::RuleHasType(r, type)
                             ? QStringLiteral("Правило не задаёт %1-регулятор").arg(ControllerCaption(type))
                             : QStringLiteral("Правило не определено для этой модели: ") +
                                   QString::fromStdString(thermoreg::TuneRefusal(r, type, *model_)));
    }
    // The optimum needs no model, only the plant: it stays in the list, and
    // says why where it found no gains.
    items->item(kMsRuleIndex)->setToolTip(msReason_);
}

void RegulatorWindow::updateEnabledFields() {
    const ControllerType type = controllerType();
    // The chosen rule's own parameter is the one field of the three open.
    const int i = ui_->RuleBox->currentIndex();
    const RuleParameter own =
        i >= 0 && i < kManualRuleIndex ? thermoreg::kRuleTable[std::size_t(i)].parameter : RuleParameter::None;
    ui_->TcEdit->setEnabled(own == RuleParameter::Tc);
    ui_->LambdaEdit->setEnabled(own == RuleParameter::Lambda);
    msLimitEdit_->setEnabled(own == RuleParameter::MsLimit);
    ui_->TiEdit->setEnabled(type != ControllerType::P);
    ui_->TdEdit->setEnabled(type == ControllerType::PID);
    // A P regulator has no integral action, a P or PI none from the derivative.
    if (type == ControllerType::P && ui_->TiEdit->text() != kInfinity) {
        lastTiText_ = ui_->TiEdit->text();
        ui_->TiEdit->setText(kInfinity);
    } else if (type != ControllerType::P && ui_->TiEdit->text() == kInfinity) {
        ui_->TiEdit->setText(lastTiText_);
    }
    const QString zero = Decimal(0, Separator());
    if (type != ControllerType::PID && ui_->TdEdit->text() != zero) {
        lastTdText_ = ui_->TdEdit->text();
        ui_->TdEdit->setText(zero);
    } else if (type == ControllerType::PID && ui_->TdEdit->text() == zero && !lastTdText_.isEmpty()) {
        ui_->TdEdit->setText(lastTdText_);
    }
}

// The items are updated first, then a rule that does not fit the new type is replaced, and only
// then are the fields filled. The optimum is kept for each type and is searched again for the new
// one.
void RegulatorWindow::typeChanged() {
    updateRuleItems();
    const ControllerType type = controllerType();
    if (const std::optional<TuningRule> r = rule(); r && !ruleApplies(*r, type)) {
        // Without the blocker, setCurrentIndex() would run ruleChanged() in the middle of this
        // method, and the fields would be filled twice.
        const QSignalBlocker block(ui_->RuleBox);
        ui_->RuleBox->setCurrentIndex(firstRuleFor(type));
    }
    updateEnabledFields();
    if (rule()) fillFromRule();
    if (msRuleChosen()) msRuleEdited();
}

void RegulatorWindow::ruleChanged() {
    msTdTyped_ = false;
    if (!msRuleChosen()) restoreUserWeight();
    if (!msRuleChosen() && session_->optimumRunning() && session_->optimumPurpose() == MsPurpose::Fill)
        session_->stopOptimum();
    updateEnabledFields();
    if (rule()) fillFromRule();
    if (msRuleChosen()) msRuleEdited();
}

void RegulatorWindow::gainEdited() {
    // PID's Td typed is the optimum's Td: it tunes again with it.
    if (msRuleChosen() && sender() == ui_->TdEdit && controllerType() == ControllerType::PID) {
        msTdTyped_ = true;
        msRuleEdited();
        return;
    }
    // This runs ruleChanged(), which fills nothing for "вручную", so the value just typed stays.
    // An edited filter N counts as a departure from the rule as well.
    if (rule() || msRuleChosen()) ui_->RuleBox->setCurrentIndex(kManualRuleIndex);
}

// The value a field holds whole while it shows it, else its text read.
double RegulatorWindow::FieldNumber(const QLineEdit* edit, const QLabel* label) const {
    return thermoreg::FormNumber(edit, label, Separator());
}

double RegulatorWindow::readMsLimit() const {
    return ReadMsLimit(Name(msLimitLabel_), Text(msLimitEdit_), Separator());
}

// PID's Td where typed while the optimum was chosen; else none (AMIGO's).
std::optional<double> RegulatorWindow::typedTd() const {
    if (!msTdTyped_ || controllerType() != ControllerType::PID) return std::nullopt;
    const double td = FieldNumber(ui_->TdEdit, ui_->TdLabel);
    if (!(td > 0))
        throw thermoreg::FieldError(Name(ui_->TdLabel), "Значение в поле «" + Name(ui_->TdLabel) + "» должно быть больше нуля");
    return td;
}

// The optimum for the form as it stands, into the fields; nothing while a
// field is halfway typed. A fill under way starts again once it has ended.
void RegulatorWindow::msRuleEdited() {
    if (!msRuleChosen() || closed_) return;
    if (session_->optimumRunning()) {
        if (session_->optimumPurpose() == MsPurpose::Fill) {
            msRefill_ = true;
            session_->stopOptimum();
        }
        return;
    }
    if (session_->runsRunning()) return;
    try {
        readMsLimit();
        typedTd();
        startMsRule(MsPurpose::Fill, readSettings(false));
    } catch (const thermoreg::FieldError&) {
    }
}

void RegulatorWindow::startMsRule(MsPurpose purpose, thermoreg::LoopSettings loop, std::vector<LoopJobs::Job> waiting) {
    RegulatorSession::MsAsk ask;
    ask.purpose = purpose;
    ask.type = controllerType();
    ask.td = typedTd();
    ask.limit = readMsLimit();
    ask.loop = std::move(loop);
    ask.waiting = std::move(waiting);
    msRefill_ = false;
    session_->startOptimum(std::move(ask), model_);
    setRunning(true);
    ui_->ProgressBar->setMaximum(0);  // busy: the plant's run and the weight's have no common scale
    ui_->ProgressBar->setValue(0);
}

// The gains to about 6 digits, held whole for the loop.
void RegulatorWindow::showGains(const thermoreg::PidGains& g) {
    const std::string sep = Separator();
    thermoreg::ShowValue(ui_->KcEdit, g.kc, sep);
    if (std::isinf(g.ti))
        thermoreg::ShowText(ui_->TiEdit, kInfinity);
    else
        thermoreg::ShowValue(ui_->TiEdit, g.ti, sep);
    thermoreg::ShowValue(ui_->TdEdit, g.td, sep);
}

// The optimum's b is the optimum's: the field shows it while the rule is
// chosen, and the user's b comes back with any other rule.
void RegulatorWindow::fillFromMsRule(const thermoreg::PidGains& g, std::optional<double> weight) {
    showGains(g);
    if (!weight) return;
    if (!userWeight_) userWeight_ = ui_->SetpointWeightEdit->text();
    thermoreg::ShowValue(ui_->SetpointWeightEdit, *weight, Separator());
}

void RegulatorWindow::restoreUserWeight() {
    if (!userWeight_) return;
    ui_->SetpointWeightEdit->setText(*userWeight_);
    userWeight_.reset();
}

// True where the limit is taken (or unchanged); a limit refused says so at
// once, once for each text.
bool RegulatorWindow::msLimitEditingEnded() {
    const QString text = msLimitEdit_->text();
    if (text == msLimitTaken_) return msLimitRefused_.isEmpty();
    msLimitTaken_ = text;
    msLimitRefused_.clear();
    try {
        readMsLimit();
    } catch (const thermoreg::FieldError& e) {
        msLimitRefused_ = QString::fromStdString(e.what());
        showMessage(msLimitRefused_);
        return false;
    }
    msRuleEdited();
    return true;
}

void RegulatorWindow::msRuleFinished(const RegulatorSession::MsAnswer& answer) {
    const MsRuleJob::Result& res = answer.result;
    ui_->ProgressBar->setMaximum(1);
    ui_->ProgressBar->setValue(0);
    setRunning(false);
    const MsPurpose purpose = answer.ask.purpose;
    std::vector<LoopJobs::Job> jobs = answer.ask.waiting;
    if (res.stopped) {
        if (msRefill_) msRuleEdited();
        if (purpose != MsPurpose::Fill) {
            // Nothing ran: the table says what the stop left out, rather
            // than showing the previous runs as if they were this one's.
            stoppedBeforeRuns(purpose == MsPurpose::Compare ? jobs : std::vector<LoopJobs::Job>{});
            emit runsFinished();
        }
        return;
    }
    const auto& gains = res.outcome.gains;
    msReason_ = gains ? QString() : QStringLiteral("Оптимум по Ms не найден: ") + QString::fromStdString(res.outcome.reason);
    msReasonLabel_->setText(msReason_);
    msReasonLabel_->setVisible(!msReason_.isEmpty());
    updateRuleItems();
    // The fields follow only while the rule is still the one chosen.
    if (gains && msRuleChosen()) fillFromMsRule(*gains, res.weight);
    if (purpose == MsPurpose::Fill) {
        if (msRefill_) msRuleEdited();
        return;
    }
    if (gains) {
        thermoreg::LoopSettings s = answer.ask.loop;
        s.gains = *gains;
        s.setpointWeight = res.weight.value_or(1);
        const QString name = MsRuleCaption() + QStringLiteral(", ") + ControllerCaption(controllerType());
        msRow_ = std::pair(name.toStdString(), answer.ask.limit);
        jobs.push_back({name.toStdString(), s, RuleColour(std::nullopt, true)});
    }
    if (jobs.empty()) {
        refuse(purpose == MsPurpose::Simulate ? msReason_
                    : model_ ? QStringLiteral("Ни одно правило настройки не задаёт %1-регулятор для этого объекта. %2")
                                   .arg(ControllerCaption(controllerType()), msReason_)
                             : QStringLiteral("Модель объекта не определена: правила настройки неприменимы. %1")
                                   .arg(msReason_));
        return;
    }
    startJobs(std::move(jobs));
}

void RegulatorWindow::ruleParameterEdited() {
    if (rule()) fillFromRule();
}

// A rule's own parameter: an empty field is the rule's default (θ, τ),
// anything else must be a positive number (FieldError).
std::optional<double> RegulatorWindow::ruleParameter(const QLineEdit* edit, const QLabel* label) const {
    if (edit->text().trimmed().isEmpty()) return std::nullopt;
    const double v = FieldNumber(edit, label);
    if (!(v > 0))
        throw thermoreg::FieldError(Name(label), "Значение в поле «" + Name(label) + "» должно быть больше нуля");
    return v;
}

// Every formula rule's parameter, in the table's order.
thermoreg::TuningParameters RegulatorWindow::ruleParameters() const {
    thermoreg::TuningParameters p;
    for (const thermoreg::RuleEntry& e : thermoreg::kRuleTable)
        if (const auto field = ParameterField(*ui_, e.parameter); field.first)
            p.*thermoreg::TuningParameterOf(e.parameter) = ruleParameter(field.first, field.second);
    return p;
}

// The chosen rule's parameter alone (none for a rule without one).
thermoreg::TuningParameters RegulatorWindow::chosenRuleParameter() const {
    thermoreg::TuningParameters p;
    if (const std::optional<TuningRule> r = rule()) {
        const RuleParameter own = thermoreg::RuleEntryOf(*r).parameter;
        if (const auto field = ParameterField(*ui_, own); field.first)
            p.*thermoreg::TuningParameterOf(own) = ruleParameter(field.first, field.second);
    }
    return p;
}

// The chosen rule's gains into Kc, Ti and Td, and N at its default. Nothing
// changes while the rule's own parameter is not a positive number.
void RegulatorWindow::fillFromRule() {
    const std::optional<TuningRule> r = rule();
    if (!r || !model_) return;
    const std::string sep = Separator();
    // Only the chosen rule's parameter counts; halfway through typing it
    // the gains wait.
    thermoreg::TuningParameters p;
    try {
        p = chosenRuleParameter();
    } catch (const thermoreg::FieldError&) {
        return;
    }
    const std::optional<thermoreg::PidGains> g = thermoreg::Tune(*r, controllerType(), *model_, p);
    if (!g) return;
    showGains(*g);
    thermoreg::ShowValue(ui_->FilterEdit, thermoreg::kDefaultDerivativeFilter, sep);
}

// Every field in the form's order; the first that is wrong is refused with
// its caption. `withGains`: Kc, Ti and Td too (not for "Сравнить правила",
// whose rules give them).
thermoreg::LoopSettings RegulatorWindow::readSettings(bool withGains) const {
    // The rule's parameter first: gains from a parameter that is no longer
    // in its field would not be what the form shows.
    if (withGains)
        chosenRuleParameter();
    else
        ruleParameters();
    // The user's b, also while the field shows the optimum's (which its own
    // run takes from the optimum).
    return thermoreg::ReadLoopForm(*ui_, {controllerType(), withGains, userWeight_, sensor_, Separator()});
}

void RegulatorWindow::simulate() {
    if (isRunning()) return;
    msRow_.reset();
    if (msRuleChosen()) {
        try {
            startMsRule(MsPurpose::Simulate, readSettings(false));
        } catch (const thermoreg::FieldError& e) {
            refuse(QString::fromStdString(e.what()));
        }
        return;
    }
    std::vector<LoopJobs::Job> jobs;
    try {
        thermoreg::LoopSettings s = readSettings(true);
        const QString name = (rule() ? RuleCaption(*rule()) : ManualRuleCaption()) + QStringLiteral(", ") +
                             ControllerCaption(s.gains.Type());
        jobs.push_back({name.toStdString(), s, RuleColour(rule(), false)});
    } catch (const thermoreg::FieldError& e) {
        refuse(QString::fromStdString(e.what()));
        return;
    }
    startJobs(std::move(jobs));
}

void RegulatorWindow::compareRules() {
    if (isRunning()) return;
    msRow_.reset();
    std::vector<LoopJobs::Job> jobs;
    QStringList skipped;
    thermoreg::LoopSettings base;
    try {
        base = readSettings(false);
        const thermoreg::TuningParameters p = ruleParameters();
        const ControllerType type = controllerType();
        if (model_)
            for (const TuningRule r : thermoreg::kTuningRules) {
                if (!thermoreg::RuleHasType(r, type)) continue;
                const std::optional<thermoreg::PidGains> g = thermoreg::Tune(r, type, *model_, p);
                if (!g) continue;
                thermoreg::LoopSettings s = base;
                s.gains = *g;
                const QString name = RuleCaption(r) + QStringLiteral(", ") + ControllerCaption(type);
                // A rule whose gains the loop refuses (its integral would
                // diverge at this sample period) is left out, not the others.
                try {
                    thermoreg::CheckLoopSettings(s);
                } catch (const thermoreg::LoopSettingError& e) {
                    using thermoreg::LoopSetting;
                    if (e.Setting() != LoopSetting::Kc && e.Setting() != LoopSetting::Ti && e.Setting() != LoopSetting::Td)
                        throw;
                    skipped << name + QStringLiteral(": ") + QString::fromStdString(e.what());
                    continue;
                }
                jobs.push_back({name.toStdString(), s, RuleColour(r, false)});
            }
    } catch (const thermoreg::FieldError& e) {
        refuse(QString::fromStdString(e.what()));
        return;
    } catch (const thermoreg::LoopSettingError& e) {
        refuse(QString::fromStdString(thermoreg::NamedByField(*ui_, e).what()));
        return;
    }
    if (!skipped.isEmpty())
        showMessage(QStringLiteral("Не моделируются:\n") + skipped.join(u'\n'));
    // The optimum first, on its worker; the rules' loops start with its own.
    try {
        startMsRule(MsPurpose::Compare, base, std::move(jobs));
    } catch (const thermoreg::FieldError& e) {
        refuse(QString::fromStdString(e.what()));
    }
}

void RegulatorWindow::startJobs(std::vector<LoopJobs::Job> jobs) {
    // The records check the settings once more, before anything is cleared.
    try {
        session_->startRuns(std::move(jobs), model_);
    } catch (const thermoreg::EInputError& e) {
        refuse(QString::fromStdString(e.what()));
        return;
    }
    notRun_.clear();
    showRuns();
    showFrequency();
    std::vector<RegulatorCharts::Named> live;
    for (LoopJobs::Live& l : session_->loops().live()) live.push_back({std::move(l.name), l.colour, std::move(l.record)});
    charts_->start(live);
    sinceGrowth_.invalidate();
    ui_->ProgressBar->setMaximum(session_->loops().stepsPlanned());
    ui_->ProgressBar->setValue(0);
    setRunning(true);
    progressTimer_.start();
}

void RegulatorWindow::stop() {
    session_->stopRuns();
    session_->stopOptimum();
}

void RegulatorWindow::jobsFinished(const std::string& error, std::size_t started) {
    progressTimer_.stop();
    ui_->ProgressBar->setValue(session_->stepsTaken());
    // The curves drawn so far stay; a run that failed takes its own away,
    // one stopped says so in the legend.
    const bool allCompleted = std::all_of(runs().begin(), runs().end(),
                                          [](const thermoreg::RegulatorRun& r) { return r.record.Completed(); });
    if (runs().size() == started && allCompleted)
        charts_->grow();
    else
        charts_->show(runs());
    showRuns();
    showFrequency();
    setRunning(false);
    if (!error.empty()) showMessage(QString::fromStdString(error));
    emit runsFinished();
}

void RegulatorWindow::showRuns() {
    const std::string sep = Separator();
    const std::string group = GroupSeparator(sep);
    QTableWidget* table = ui_->ResultsTable;
    table->clearContents();
    table->setRowCount(int(runs().size()) + int(notRun_.size()));
    for (std::size_t row = 0; row < runs().size(); ++row) {
        const thermoreg::RegulatorRun& run = runs()[row];
        QString name = QString::fromStdString(run.name);
        if (!run.record.Completed()) name += QStringLiteral(" (остановлен)");
        auto* nameItem = new QTableWidgetItem(name);
        if (!run.record.Completed())
            nameItem->setToolTip(QStringLiteral("Остановлен на %1 с из %2 с")
                                     .arg(Short(run.record.Steps() * 0.01, sep))
                                     .arg(run.record.Settings().seconds));
        table->setItem(int(row), 0, nameItem);
        const auto values = thermoreg::ResultValues(run);
        const auto reasons = thermoreg::ResultReasons(run, sep);
        // The plant's margins still on their way: "…" rather than "—".
        const bool pending = !run.plant && session_->runMarginsPending();
        for (std::size_t c = 0; c < values.size(); ++c) {
            const bool plantColumn = thermoreg::kResultColumnTable[c].source == thermoreg::ResultSource::Plant;
            auto* item = new QTableWidgetItem(plantColumn && pending ? QStringLiteral("…")
                                              : QString::fromStdString(thermoreg::GroupThousands(thermoreg::ResultText(values[c], sep), group)));
            QString why = QString::fromStdString(reasons[c]);
            if (plantColumn && pending) why = QStringLiteral("Запасы на объекте вычисляются…");
            if (plantColumn && !session_->marginsMayCome()) why = session_->plantJob().reason();
            if (thermoreg::kResultColumnTable[c].column == thermoreg::ResultColumn::Weight && msRow_ && run.name == msRow_->first)
                why = QStringLiteral("Вес уставки, подобранный для оптимума по Ms");
            item->setToolTip(why);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (values[c]) item->setData(Qt::UserRole, *values[c]);
            table->setItem(int(row), int(c) + 1, item);
        }
        // The optimum's row: its limit M beside the Ms it was held to.
        if (msRow_ && run.name == msRow_->first) {
            QTableWidgetItem* item = table->item(int(row), int(thermoreg::ResultColumn::PlantMs) + 1);
            item->setText(QStringLiteral("%1 (M = %2)").arg(item->text(), Decimal(msRow_->second, sep)));
        }
    }
    // What a stop left out before it ran.
    for (qsizetype i = 0; i < notRun_.size(); ++i) {
        const int row = int(qsizetype(runs().size()) + i);
        auto* item = new QTableWidgetItem(notRun_[i] + QStringLiteral(" (остановлен до запуска)"));
        item->setToolTip(QStringLiteral("«Остановить» нажато, пока искался оптимум по Ms: контур не моделировался"));
        table->setItem(row, 0, item);
        for (int c = 1; c < table->columnCount(); ++c) {
            auto* empty = new QTableWidgetItem(QStringLiteral("—"));
            empty->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            empty->setToolTip(item->toolTip());
            table->setItem(row, c, empty);
        }
    }
    if (table->rowCount() > 0) table->selectRow(0);
    frozenNames_->refit();
    ui_->SaveCsvButton->setEnabled(!runs().empty() && !isRunning());
    ui_->SavePngButton->setEnabled(!runs().empty() && !isRunning());
    ui_->ExportButton->setEnabled(!runs().empty() && !isRunning());
}

// Stopped while the optimum was sought: no loop ran. The table names the
// loops the stop left out (the optimum's and those waiting on it).
void RegulatorWindow::stoppedBeforeRuns(const std::vector<LoopJobs::Job>& waiting) {
    session_->clearRuns();
    notRun_.clear();
    charts_->clear();
    for (const LoopJobs::Job& job : waiting) notRun_ << QString::fromStdString(job.name);
    notRun_ << MsRuleCaption() + QStringLiteral(", ") + ControllerCaption(controllerType());
    showRuns();
    showFrequency();
}

void RegulatorWindow::setRunning(bool running) {
    ui_->SimulateButton->setEnabled(!running);
    ui_->CompareButton->setEnabled(!running);
    ui_->StopButton->setEnabled(running);
    ui_->SaveCsvButton->setEnabled(!running && !runs().empty());
    ui_->SavePngButton->setEnabled(!running && !runs().empty());
    ui_->ExportButton->setEnabled(!running && !runs().empty());
}

const thermoreg::RegulatorRun* RegulatorWindow::chosenRun() const {
    if (runs().empty()) return nullptr;
    const int row = ui_->ResultsTable->currentRow();
    return row >= 0 && row < int(runs().size()) ? &runs()[std::size_t(row)] : &runs().front();
}

QString RegulatorWindow::askPath(const QString& caption, const QString& name, const QString& filter) {
    return SaveDialog().ask(this, caption, name, filter);
}

// True only when a file was written: a cancelled dialog gives an empty path and returns false
// without a message. The check for running work repeats the button's state for callers that do not
// come through the button.
bool RegulatorWindow::saveCsv() {
    if (!chosenRun() || isRunning()) return false;
    const QString path = askPath(QStringLiteral("Сохранить данные в CSV"), QStringLiteral("regulator.csv"),
                                 QStringLiteral("CSV (*.csv);;Все файлы (*)"));
    return !path.isEmpty() && saveCsvTo(path);
}

bool RegulatorWindow::savePng() {
    if (runs().empty() || isRunning()) return false;
    const QString path = askPath(QStringLiteral("Сохранить графики в PNG"), QStringLiteral("regulator.png"),
                                 QStringLiteral("PNG (*.png);;Все файлы (*)"));
    return !path.isEmpty() && savePngTo(path);
}

// Both kinds of saving end here, so a failure is reported through showMessage() and thus reaches
// an installed handler too.
bool RegulatorWindow::reportSave(const QString& path, const std::optional<QString>& failure) {
    return SavePathDialog::finish(path, failure, [this](const QString& message) { showMessage(message); });
}

bool RegulatorWindow::saveCsvTo(const QString& path) {
    const thermoreg::RegulatorRun* run = chosenRun();
    if (!run) return false;
    // The table is not what is saved: the chosen run's record is written piece by piece, and the
    // writer's result tells SaveFile() whether it went through.
    return reportSave(path, thermoreg::SaveFile(path, [run](QSaveFile& file) {
        return thermoreg::WriteLoopCsv(run->record, [&file](std::string_view piece) { return thermoreg::WritePiece(file, piece); });
    }));
}

QImage RegulatorWindow::renderCharts(qreal scale) const { return charts_->render(scale); }

bool RegulatorWindow::savePngTo(const QString& path) {
    // Saves the charts of the tab in view, at twice the scale for a sharper picture.
    const QImage image = tabs_->currentWidget() == frequency_ ? frequency_->render(2) : renderCharts(2);
    return reportSave(path, thermoreg::SavePng(path, image));
}

bool RegulatorWindow::exportRegulator() {
    if (!chosenRun() || isRunning()) return false;
    const QString path = askPath(QStringLiteral("Экспорт регулятора"), QStringLiteral("thermoreg_pid.h"),
                                 QStringLiteral("Заголовок C (*.h);;Python (*.py);;Все файлы (*)"));
    return !path.isEmpty() && exportRegulatorTo(path);
}

bool RegulatorWindow::exportRegulatorTo(const QString& path) {
    const thermoreg::RegulatorRun* run = chosenRun();
    if (!run) return false;
    // The file tells where the run came from; the names are the table's.
    thermoreg::RegulatorOrigin origin;
    origin.plant = plant_->Description();
    if (!QString::fromStdString(run->name).startsWith(ManualRuleCaption())) origin.rule = run->name;
    origin.model = run->record.Model();
    origin.plantMargins = run->plantMargins;
    if (!run->plantMargins && session_->marginsMayCome())
        origin.noMarginsReason = "not yet worked out when exported";
    if (msRow_ && msRow_->first == run->name) origin.msLimit = msRow_->second;
    const auto language = path.endsWith(QStringLiteral(".py"), Qt::CaseInsensitive) ? thermoreg::ExportLanguage::Python
                                                                                    : thermoreg::ExportLanguage::C;
    std::string text;
    try {
        text = thermoreg::ExportRegulator(run->record.Settings(), origin, language);
    } catch (const thermoreg::ERangeError& e) {  // the run's settings were checked: not expected
        showMessage(QString::fromStdString(e.Message()));
        return false;
    }
    return reportSave(path, thermoreg::SaveFile(path, QByteArray::fromStdString(text)));
}

void RegulatorWindow::closeEvent(QCloseEvent* event) {
    // An edit made during a fill would start the optimum again once the stop lands.
    msRefill_ = false;
    closed_ = true;
    session_->requestStop();
    QWidget::closeEvent(event);
}

std::unique_ptr<QMenu> RegulatorWindow::buildChartMenu(QWidget* chart) {
    ChartMenuEntries entries;
    entries.canSave = !runs().empty() && !isRunning();
    entries.savePng = [this] { savePng(); };
    entries.saveCsv = [this] { saveCsv(); };
    if (auto* time = qobject_cast<TemperatureChart*>(chart)) {
        entries.zoomed = time->isZoomed();
        entries.resetZoom = [time] { time->resetZoom(); };
    } else if (auto* frequency = qobject_cast<FrequencyChart*>(chart)) {
        entries.zoomed = frequency->isZoomed();
        entries.resetZoom = [frequency] { frequency->resetZoom(); };
    } else {
        return nullptr;
    }
    return MakeChartMenu(this, entries);
}

void RegulatorWindow::showEvent(QShowEvent* event) {
    closed_ = false;
    QWidget::showEvent(event);
}

bool RegulatorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps a handled key press from reaching the button as well.
    if (thermoreg::EnterClicksButton(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace thermoreg

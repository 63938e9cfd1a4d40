/*
 * Runs a relay experiment on a plant, draws it as it grows and offers the controller gains that
 * tuning rules derive from it. start() reads the fields into pending_, gets the plant's response
 * on the worker unless an earlier test left it known, and beginTest() fills in the defaults and
 * launches the test. A timer calls grow() to redraw from the shared record while the worker fills
 * it. testEnded() then takes the analysis, fills the table and emits the signals. The plant's
 * response, or the reason for having none, is kept for later tests.
 */
#include "regulator_window/regulator_relay.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "chart/temperature_chart.h"
#include "control/closed_loop.h"
#include "control/plant_margins.h"
#include "plant/body_plant.h"
#include "regulator_window/regulator_fields.h"
#include "regulator_window/regulator_results.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

// How often the charts and the progress bar catch up with the worker during a run.
constexpr int kGrowthIntervalMs = 100;

std::string Separator() { return UserDecimalSeparator(); }

QString Short(const std::optional<double>& v) { return QString::fromStdString(ResultText(v, Separator())); }

// Any name other than "zn" and "tl" gets the AMIGO title, so a new rule needs its own line here.
QString RuleTitle(const std::string& name) {
    if (name == "zn") return QStringLiteral("Зиглер–Никольс (Ku, Tu)");
    if (name == "tl") return QStringLiteral("Тайрес–Люйбен (Ku, Tu)");
    return QStringLiteral("AMIGO (модель)");
}

// The order is tied to showFigures(): the title goes to column 0 and its six cells to columns 1 to
// 6. A column added here without a cell there would leave a null item where the tooltips are set.
const QStringList kRuleColumns = {QStringLiteral("Правило"),
                                  QStringLiteral("Kc"),
                                  QStringLiteral("Ti, с"),
                                  QStringLiteral("Td, с"),
                                  QStringLiteral("Запас по усилению (объект)"),
                                  QStringLiteral("Запас по фазе, ° (объект)"),
                                  QStringLiteral("Ms (объект)")};

}  // namespace

// plantRun is copied, not moved, into the plant: the other arguments read it too, and their order
// of evaluation is unspecified.
RelayTab::RelayTab(std::shared_ptr<const RunRecord> plantRun, QWidget* parent)
    : RelayTab(std::make_shared<const BodyPlant>(plantRun->Inputs(), plantRun), plantRun->Inputs().sensor, parent) {}

// Only builds the widgets and connects them; the plant is not asked for anything until start().
RelayTab::RelayTab(std::shared_ptr<const Plant> plant, SensorPosition sensor, QWidget* parent)
    : QWidget(parent), sensor_(sensor), body_(std::move(plant)) {
    setObjectName(QStringLiteral("RelayTab"));
    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    auto edit = [&](const char* name, const QString& caption, const QString& text, const QString& hint) {
        auto* e = new QLineEdit(text);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(hint);
        form->addRow(caption, e);
        return e;
    };
    setpoint_ = edit("RelaySetpointEdit", QStringLiteral("Уставка, град.:"), QStringLiteral("100"), {});
    // The bias and both amplitudes start blank, and blank means a default that beginTest() works
    // out. The placeholder tells the user which one.
    bias_ = edit("RelayBiasEdit", QStringLiteral("Смещение реле:"), {}, QStringLiteral("удерживает уставку"));
    high_ = edit("RelayHighEdit", QStringLiteral("Амплитуда вверх d₊:"), {}, QStringLiteral("половина смещения"));
    low_ = edit("RelayLowEdit", QStringLiteral("Амплитуда вниз d₋:"), {}, QStringLiteral("равна d₊"));
    hysteresis_ = edit("RelayHysteresisEdit", QStringLiteral("Гистерезис ε, град.:"), QStringLiteral("0"), {});
    sample_ = edit("RelaySampleEdit", QStringLiteral("Период дискретизации, с:"),
                   QString::fromStdString(DecimalText(0.01, Separator())), {});
    seconds_ = edit("RelayTimeEdit", QStringLiteral("Время, с:"), QStringLiteral("500"), {});
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("RelayTypeBox"));
    // The items must stand in the order of ControllerType's values, because start() casts the
    // current index straight to that type.
    type_->addItems({QStringLiteral("П"), QStringLiteral("ПИ"), QStringLiteral("ПИД")});
    type_->setCurrentIndex(int(ControllerType::PI));
    form->addRow(QStringLiteral("Регулятор для правил:"), type_);

    start_ = new QPushButton(QStringLiteral("Запустить"));
    start_->setObjectName(QStringLiteral("RelayStartButton"));
    stop_ = new QPushButton(QStringLiteral("Остановить"));
    stop_->setObjectName(QStringLiteral("RelayStopButton"));
    stop_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("RelayProgressBar"));
    progress_->setValue(0);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("RelayProblemLabel"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->hide();
    figures_ = new QLabel;
    figures_->setObjectName(QStringLiteral("RelayFiguresLabel"));
    figures_->setWordWrap(true);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table_ = new QTableWidget(0, int(kRuleColumns.size()));
    table_->setObjectName(QStringLiteral("RelayRulesTable"));
    table_->setHorizontalHeaderLabels(kRuleColumns);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Room for the three rules and the header.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             3 * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth() +
                             table_->horizontalScrollBar()->sizeHint().height());
    apply_ = new QPushButton(QStringLiteral("Применить"));
    apply_->setObjectName(QStringLiteral("RelayApplyButton"));
    apply_->setToolTip(QStringLiteral("Перенести коэффициенты выбранного правила в поля регулятора"));
    apply_->setEnabled(false);

    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->addWidget(fields);
    leftColumn->addLayout(buttons);
    leftColumn->addWidget(progress_);
    leftColumn->addWidget(problem_);
    leftColumn->addWidget(figures_);
    leftColumn->addStretch(1);
    auto* scroll = new QScrollArea;
    // Kept for showEvent(), which widens the column once the real font is known.
    scroll_ = scroll;
    scroll->setWidget(left);
    scroll->setWidgetResizable(true);
    // With no sideways scrolling, a column narrower than its fields would cut them off, so its
    // minimum width has to be large enough.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(300);

    output_ = new TemperatureChart;
    output_->setObjectName(QStringLiteral("RelayOutputChart"));
    output_->setTitles(QStringLiteral("Релейный эксперимент: датчик"), QStringLiteral("t, с"),
                       QStringLiteral("y, град."));
    output_->setValueMargin(0.05);
    output_->setLabelsGrouped(false);
    control_ = new TemperatureChart;
    control_->setObjectName(QStringLiteral("RelayControlChart"));
    control_->setTitles(QStringLiteral("Выход реле"), QStringLiteral("t, с"), QStringLiteral("u, град."));
    control_->setValueMargin(0.05);
    control_->setLabelsGrouped(false);
    control_->setLegendFrom(1);
    auto* charts = new QSplitter(Qt::Vertical);
    charts->addWidget(output_);
    charts->addWidget(control_);
    charts->setStretchFactor(0, 3);
    charts->setStretchFactor(1, 2);
    auto* rules = new QWidget;
    auto* rulesColumn = new QVBoxLayout(rules);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    rulesColumn->addWidget(table_);
    rulesColumn->addWidget(apply_, 0, Qt::AlignRight);
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(charts);
    right->addWidget(rules);
    right->setStretchFactor(0, 4);
    right->setStretchFactor(1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(right, 1);

    growth_.setInterval(kGrowthIntervalMs);
    connect(&growth_, &QTimer::timeout, this, &RelayTab::grow);
    connect(start_, &QPushButton::clicked, this, &RelayTab::start);
    connect(stop_, &QPushButton::clicked, this, &RelayTab::stop);
    connect(apply_, &QPushButton::clicked, this, &RelayTab::apply);
}

// The requests go out first, so that a running response or experiment is told to end before the
// worker is stopped. The work uses a raw pointer to experiment_ and must be over before the
// members go.
RelayTab::~RelayTab() {
    stop();
    worker_.stop();
}

QString RelayTab::problem() const { return problem_->text(); }

// An empty text hides the label, so refuse({}) is how an old problem is cleared.
void RelayTab::refuse(const QString& text) {
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
}

// Keeps the buttons, the fields and the redraw timer in step. The fields stay locked for the whole
// run, so what they show is what the test was started with.
void RelayTab::setRunning(bool running) {
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    for (QWidget* w : std::initializer_list<QWidget*>{setpoint_, bias_, high_, low_, hysteresis_, sample_, seconds_, type_})
        w->setEnabled(!running);
    if (running)
        growth_.start();
    else
        growth_.stop();
}

void RelayTab::stop() {
    // Three places need to hear of the stop: plantCame() looks at this flag, StepResponse() at the
    // worker's, and the test itself only at the experiment's, since its work ignores the worker's
    // flag.
    stopRequested_ = true;
    worker_.requestStop();
    if (experiment_) experiment_->RequestStop();
}

// Every start that is not ignored here is meant to end in finished(), a refusal included. For a
// refused field the signal comes before start() returns.
void RelayTab::start() {
    if (isRunning()) return;
    refuse({});
    // The fields, read before anything runs: a refusal clears nothing.
    const std::string sep = Separator();
    RelayTestSettings s;
    std::optional<double> bias, high, low;
    try {
        auto read = [&](QLineEdit* e, const char* name) { return ReadDecimal(name, e->text().toStdString(), sep); };
        // Tells a blank field (use the default) from a typed one. Text that is there but is no
        // number still goes to read() and is refused.
        auto optional = [&](QLineEdit* e, const char* name) -> std::optional<double> {
            if (e->text().trimmed().isEmpty()) return std::nullopt;
            return read(e, name);
        };
        s.relay.setpoint = read(setpoint_, "Уставка");
        bias = optional(bias_, "Смещение реле");
        high = optional(high_, "Амплитуда вверх d₊");
        low = optional(low_, "Амплитуда вниз d₋");
        s.relay.hysteresis = read(hysteresis_, "Гистерезис ε");
        const auto m = SampleStepsOf(read(sample_, "Период дискретизации"));
        if (!m) throw FieldError("Период дискретизации",
                                 "Период дискретизации должен быть кратен 0.01 с и лежать в пределах от 0.01 до 10 с");
        s.sampleSteps = *m;
        s.seconds = ReadSeconds("Время", seconds_->text().toStdString());
    } catch (const FieldError& e) {
        refuse(QString::fromStdString(e.what()));
        emit finished();
        return;
    } catch (const EInputError& e) {
        refuse(QString::fromStdString(e.Message()));
        emit finished();
        return;
    }
    s.sensor = sensor_;
    // The typed values stay optional here, because their defaults may need the plant's response,
    // which may not be known yet.
    pending_ = Pending{s, bias, high, low, ControllerType(type_->currentIndex())};
    stopRequested_ = false;
    setRunning(true);
    // A known reason for having no response counts as an answer too, so a plant without one is not
    // asked again at each start.
    if (plant_ || !plantReason_.isEmpty()) {
        beginTest();
        return;
    }
    // The plant's response first (about 0.6 s on the body), on the worker;
    // its result comes back as the worker's.
    progress_->setMaximum(0);  // busy
    worker_.start([body = body_](const std::atomic<bool>& stop) { return body->StepResponse(&stop); },
                  [this](PlantOutcome made) { plantCame(std::move(made)); });
}

void RelayTab::plantCame(PlantOutcome made) {
    // The outcome of a stopped run is dropped, whether or not it was complete, so the next start
    // asks the plant again.
    if (stopRequested_) {
        setRunning(false);
        // A maximum of 0 made the bar show itself as busy; any other maximum ends that.
        progress_->setMaximum(1);
        progress_->setValue(0);
        emit finished();
        return;
    }
    plant_ = made.response;
    if (!plant_) plantReason_ = QString::fromStdString(made.reason);
    beginTest();
}

// The defaults from the plant, the record (on this thread, so that the
// charts follow it), then the test on the worker.
void RelayTab::beginTest() {
    // Works on a copy, so pending_ keeps what the user asked for without the defaults.
    RelayTestSettings s = pending_.settings;
    QString refusal;
    if (pending_.bias) {
        s.relay.bias = *pending_.bias;
    } else if (plant_) {
        // The control that holds the setpoint at rest is the setpoint divided by the plant's final
        // gain: for 100 and a gain of 0.8 the bias is 125.
        s.relay.bias = s.relay.setpoint / plant_->FinalGain();
    } else {
        refusal = QStringLiteral("Смещение реле не задано, а по объекту его не найти: ") + plantReason_;
    }
    if (refusal.isEmpty()) {
        s.relay.high = pending_.high.value_or(DefaultRelayAmplitude(s.relay.bias, s.umin, s.umax));
        // With the lower field blank the relay is symmetric: 20 typed above gives 20 below as
        // well. The AMIGO rule needs the two to differ.
        s.relay.low = pending_.low.value_or(s.relay.high);
        // Only a default amplitude is tested here; a typed one is left to RelayRecord's own
        // checks. Written as a negation, the test also refuses a NaN.
        if (!pending_.high && !(s.relay.high > 0))
            refusal = QStringLiteral("Смещение реле лежит на пределе выхода регулятора или за ним: "
                                     "задайте амплитуду или другое смещение");
    }
    std::optional<RelayRecord> rec;
    if (refusal.isEmpty()) {
        try {
            // The record is built before anything on screen is cleared. If its settings are
            // refused, the previous test's curves, figures and rules stay.
            rec.emplace(s);
        } catch (const RelaySettingError& e) {
            refusal = QString::fromStdString(e.Message());
        }
    }
    if (!rec) {
        refuse(refusal);
        setRunning(false);
        progress_->setMaximum(1);
        progress_->setValue(0);
        emit finished();
        return;
    }
    // grow() reads this record while the worker fills its own copy, so the two have to share their
    // samples.
    record_ = *rec;
    analysis_.reset();
    rules_.clear();
    // Sent with analysis_ already empty, so that listeners let go of the previous result when the
    // new test begins, not when it ends.
    emit analysisChanged();
    // The bar counts steps from here on: its maximum is the record's capacity, and grow() sets the
    // steps taken.
    progress_->setMaximum(record_->Record()->Capacity());
    output_->removeCurves();
    control_->removeCurves();
    // r and the band as curves over the record's own times, so
    // that they end where the test does.
    const RelaySettings& r = record_->Settings().relay;
    const int capacity = record_->Record()->Capacity();
    // Makes a flat line with a value for each step the record can hold, so grow() can show the
    // first n of it for any n the test reaches.
    auto level = [&](double v) {
        auto values = std::make_shared<std::vector<double>>(std::size_t(capacity), v);
        return values;
    };
    marks_.clear();
    marks_.push_back(level(r.setpoint));
    // With no hysteresis both band lines would lie on r, so they are left out. A setpoint of 100
    // with a hysteresis of 0.5 gives lines at 100, 100.5 and 99.5, in the order of the names
    // below.
    if (r.hysteresis > 0) {
        marks_.push_back(level(r.setpoint + r.hysteresis));
        marks_.push_back(level(r.setpoint - r.hysteresis));
    }
    const QString names[] = {QStringLiteral("r"), QStringLiteral("r + ε"), QStringLiteral("r − ε")};
    std::vector<ChartCurve> curves;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        ChartCurve c;
        c.name = names[i];
        c.colour = QColor(0x60, 0x60, 0x60);
        c.style = i == 0 ? Qt::DotLine : Qt::DashLine;
        c.width = 1.5;
        // The curve shares ownership of its values, so they outlive a later marks_.clear() for as
        // long as the chart holds the curve.
        c.owner = marks_[i];
        curves.push_back(std::move(c));
    }
    // Runs parallel to marks_: grow() pairs them by index.
    markIds_ = output_->addCurves(std::move(curves));
    // Draws the new record at once instead of leaving the charts empty until the timer's first
    // tick.
    grow();
    if (!experiment_) experiment_ = std::make_unique<RelayExperiment>();
    // The work gets copies and shared pointers, plus the raw experiment pointer, and touches no
    // member of the tab, which stays in use on the GUI thread meanwhile.
    worker_.start([experiment = experiment_.get(), rec = *record_, body = body_, plant = plant_,
                   type = pending_.type](const std::atomic<bool>&) {
        auto out = std::make_shared<Outcome>();
        // Run() returns false when it was stopped. The outcome then carries no analysis and no
        // rules.
        out->stopped = !experiment->Run(rec, *body);
        if (!out->stopped) {
            std::optional<SampledPlant> sampled;
            if (plant) sampled.emplace(*plant, rec.Settings().sampleSteps);
            // Points into `sampled`, which has to live through both calls below. Without a
            // response it is null, and the analysis has only the relay's own figures to go by.
            const SampledPlant* p = sampled ? &*sampled : nullptr;
            out->analysis = AnalyzeRelayTest(rec.Measurement(), rec.Settings().relay, p);
            out->rules = RelayRuleRows(*out->analysis, type, kDefaultDerivativeFilter, p);
        }
        return out;
    }, [this](std::shared_ptr<Outcome> out) { testEnded(std::move(out)); });
}

void RelayTab::testEnded(std::shared_ptr<Outcome> out) {
    // Picks up the steps taken since the timer's last tick. It comes before the bar is reset
    // below, because grow() sets the bar to the step count.
    grow();
    setRunning(false);
    progress_->setMaximum(1);
    // A finished test shows a full bar, a stopped one an empty bar.
    progress_->setValue(out->stopped ? 0 : 1);
    if (out->analysis) {
        analysis_ = out->analysis;
        rules_ = out->rules;
    }
    // For a stopped test this clears the figures and the table, since beginTest() has already
    // reset analysis_; the curves drawn so far remain. It runs before the signals, so listeners
    // find the tab up to date.
    showFigures();
    if (out->analysis) emit analysisChanged();
    emit finished();
}

// A field whose default is said by its placeholder shows the whole of it,
// in the font it has once the window is polished.
void RelayTab::showEvent(QShowEvent* event) {
    for (QLineEdit* e : {bias_, high_, low_}) {
        const QFontMetrics metrics(e->font());
        // QLineEdit's size hint allows for 17 letters "x" plus its frame and margins, so the
        // difference is the frame and margins alone. With a hint of 160 and an "x" of 8 it is 24,
        // and a placeholder 150 wide then needs 150 + 24 + 1 = 175.
        const int overhead = e->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
        e->setMinimumWidth(metrics.horizontalAdvance(e->placeholderText()) + overhead + 1);
    }
    // The column as wide as its fields now need: it never scrolls sideways.
    scroll_->setMinimumWidth(std::max(300, scroll_->widget()->minimumSizeHint().width() + 2 * scroll_->frameWidth() +
                                               scroll_->verticalScrollBar()->sizeHint().width()));
    QWidget::showEvent(event);
}

void RelayTab::grow() {
    // The timer also runs while the first response is worked out. There is no record then, and
    // returning early leaves the bar busy.
    if (!record_) return;
    // Read once and used for every series: the worker may add steps meanwhile, and times and
    // values must have the same length.
    const int n = record_->Steps();
    progress_->setValue(n);
    // Passed along with the samples so that the chart can keep them alive while it shows them.
    const auto& owner = record_->Record();
    output_->setSeries(record_->Times(n), record_->Y(n), owner, QStringLiteral("y"));
    std::vector<TemperatureChart::CurveSamples> marks;
    for (std::size_t i = 0; i < marks_.size() && i < markIds_.size(); ++i)
        marks.push_back({markIds_[i], record_->Times(n), std::span<const double>(marks_[i]->data(), std::size_t(n))});
    output_->setCurveSamples(marks);
    control_->setSeries(record_->Times(n), record_->U(n), owner, QStringLiteral("u"));
}

void RelayTab::showFigures() {
    // Emptied before anything else, so that leaving early without an analysis shows no rows and
    // offers nothing to apply.
    table_->setRowCount(0);
    apply_->setEnabled(false);
    if (!analysis_) {
        figures_->clear();
        return;
    }
    const RelayAnalysis& a = *analysis_;
    const RelayMeasurement& m = a.measured;
    QStringList lines;
    lines << (m.settled ? QStringLiteral("Колебания установились за %1 с (периодов: %2).").arg(Short(m.settleTime)).arg(m.periods)
                        : QStringLiteral("Колебания не установились за время эксперимента (периодов: %1).").arg(m.periods));
    lines << QStringLiteral("Амплитуда a = %1 град., период Tu = %2 с.").arg(Short(m.amplitude), Short(m.period));
    // Empty where the analysis has no plant figures; the relay's own values are still printed
    // beside it.
    const auto plantGain = a.plant ? std::optional(a.plant->gain) : std::nullopt;
    const auto plantPeriod = a.plant ? std::optional(a.plant->period) : std::nullopt;
    lines << QStringLiteral("Ku: %1 (реле), %2 (объект), ошибка %3 %.")
                 .arg(Short(a.ultimateGain), Short(plantGain), Short(a.gainErrorPercent));
    lines << QStringLiteral("Tu: %1 с (реле), %2 с (объект), ошибка %3 %.")
                 .arg(Short(m.period), Short(plantPeriod), Short(a.periodErrorPercent));
    // The sign is written apart from the size, to give a true minus before "j": an imaginary part
    // of −0.3 reads "− j·0.3".
    if (a.nyquistPoint)
        lines << QStringLiteral("Точка −1/N(a): %1 %2 j·%3.")
                     .arg(Short(a.nyquistPoint->real()), a.nyquistPoint->imag() < 0 ? QStringLiteral("−") : QStringLiteral("+"),
                          Short(std::abs(a.nyquistPoint->imag())));
    if (a.model)
        lines << QStringLiteral("Модель по несимметричному реле: K = %1, θ = %2 с, τ = %3 с (модель).")
                     .arg(Short(a.model->gain), Short(a.model->delay), Short(a.model->timeConstant));
    // Explains why the plant's values are missing from the lines above.
    if (!a.plant && !plantReason_.isEmpty()) lines << QStringLiteral("Нет отклика объекта: ") + plantReason_;
    figures_->setText(lines.join(QLatin1Char('\n')));

    table_->setRowCount(int(rules_.size()));
    for (int row = 0; row < int(rules_.size()); ++row) {
        const RelayRuleRow& r = rules_[std::size_t(row)];
        const auto& g = r.gains;
        const auto& p = r.plantMargins;
        // In the order of the columns after the title. The phase margin is passed as it is, being
        // optional itself: a loop can have margins without that one.
        const std::optional<double> cells[] = {g ? std::optional(g->kc) : std::nullopt,
                                               g ? std::optional(g->ti) : std::nullopt,
                                               g ? std::optional(g->td) : std::nullopt,
                                               p ? std::optional(p->gainMargin) : std::nullopt,
                                               p ? p->phaseMarginDegrees : std::nullopt,
                                               p ? std::optional(p->ms) : std::nullopt};
        // A rule without gains leaves its whole row "—": each cell says why, as the results table does.
        const QString why = g ? QString()
                          : r.name == "amigo" ? QStringLiteral("AMIGO нужна модель: задайте d₋ не равной d₊")
                                              : QStringLiteral("Правило не даёт коэффициентов для этого эксперимента");
        // The table takes ownership of its items and deletes them when the rows are dropped.
        table_->setItem(row, 0, new QTableWidgetItem(RuleTitle(r.name)));
        for (int c = 0; c < int(std::size(cells)); ++c) table_->setItem(row, c + 1, new QTableWidgetItem(Short(cells[c])));
        for (int c = 0; c < table_->columnCount(); ++c) table_->item(row, c)->setToolTip(why);
    }
    if (!rules_.empty()) table_->selectRow(0);
    // One rule with gains is enough to enable the button. The selected row may still have none,
    // which apply() checks.
    apply_->setEnabled(std::any_of(rules_.begin(), rules_.end(), [](const RelayRuleRow& r) { return r.gains.has_value(); }));
}

void RelayTab::apply() {
    // With no current row the first one is taken. If there are no rules at all, row 0 fails the
    // test below and is refused like a rule without gains.
    const int row = table_->currentRow() >= 0 ? table_->currentRow() : 0;
    if (row >= int(rules_.size()) || !rules_[std::size_t(row)].gains) {
        refuse(QStringLiteral("Выбранное правило не даёт коэффициентов"));
        return;
    }
    refuse({});
    // The tab only announces the gains; putting them into the controller's fields is up to whoever
    // is connected.
    emit applyRequested(*rules_[std::size_t(row)].gains);
}

}  // namespace thermoreg

// "Синтез регулятора": a regulator for the plant of a completed run, tuned
// by a rule from the run's fitted model or by hand, and the closed loop on
// the grid model beside the loop that model predicts.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "control/closed_loop.h"
#include "analysis/fopdt_model.h"
#include "regulator_window/regulator_jobs.h"
#include "regulator_window/regulator_ms_rule.h"
#include "regulator_window/regulator_plant.h"
#include "regulator_window/regulator_results.h"
#include "regulator_window/regulator_session.h"
#include "plant/plant.h"
#include "run/run_record.h"
#include "common/save_path_dialog.h"
#include "control/tuning_rules.h"

class FrozenFirstColumn;
class QImage;
class QMenu;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace Ui {
class RegulatorWindow;
}

namespace thermoreg {

class RegulatorCharts;
class RegulatorFrequencyView;
class RelayTab;

// The rule box's entries: kRuleTable's rows in their order ("Оптимум по Ms"
// among them), then "Вручную" from the form.
inline constexpr int kMsRuleIndex = int(thermoreg::kMsRuleRow);
inline constexpr int kManualRuleIndex = int(thermoreg::kRuleTable.size());

// The table's captions: "SIMC", "Зиглер–Никольс", "Коэн–Кун", "AMIGO", "λ-настройка".
QString RuleCaption(thermoreg::TuningRule rule);
// "Вручную".
QString ManualRuleCaption();
// The palette's entry a rule's curves take, the same in every comparison
// and for every type: kTuningRules' index, then the optimum, then by hand.
int RuleColour(std::optional<thermoreg::TuningRule> rule, bool msOptimum);
// "П", "ПИ", "ПИД".
QString ControllerCaption(thermoreg::ControllerType type);

class RegulatorWindow : public QWidget {
    Q_OBJECT
public:
    // `run`: a completed run. Its sensor, input temperature and time are the
    // plant's, its response gives the fitted model.
    explicit RegulatorWindow(std::shared_ptr<const thermoreg::RunRecord> run, QWidget* parent = nullptr);
    // On any plant (plant/plant.h): its fitted model, its step response for
    // the plant's figures ("(объект)"), its loop for the runs; titled
    // "Синтез регулятора — <its description>". A loop carries the default
    // sensor, which such a plant ignores.
    explicit RegulatorWindow(std::shared_ptr<const thermoreg::Plant> plant, QWidget* parent = nullptr);
    ~RegulatorWindow() override;

    // The body's open-loop run the window was made on; null on another plant.
    const std::shared_ptr<const thermoreg::RunRecord>& plantRun() const { return plantRun_; }
    const std::shared_ptr<const thermoreg::Plant>& plant() const { return plant_; }
    // None where the run defines no model (input 0, or heat that never
    // reached the sensor): then only "Вручную" applies.
    const std::optional<thermoreg::FopdtModel>& model() const { return model_; }

    thermoreg::ControllerType controllerType() const;
    std::optional<thermoreg::TuningRule> rule() const;  // none: "Оптимум по Ms" or "Вручную"
    bool msRuleChosen() const;
    // Why the last "Оптимум по Ms" gave no gains (shown beside the rule),
    // empty where it gave some.
    const QString& msRuleReason() const { return msReason_; }
    // Whether the rule gives gains for this type and this model.
    bool ruleApplies(thermoreg::TuningRule rule, thermoreg::ControllerType type) const;

    // True from an accepted click on "Моделировать" or "Сравнить правила"
    // until its runs have ended.
    bool isRunning() const;
    // The runs on the charts and in the table, in the table's order.
    const std::vector<thermoreg::RegulatorRun>& runs() const { return session_->runs(); }

    // The run chosen in the table (the first when none is): t,r,y,u,face,y_model.
    bool saveCsv();
    bool saveCsvTo(const QString& path);
    // The charts of the tab in view at twice their size: the time charts one
    // above the other, or the frequency view.
    bool savePng();
    bool savePngTo(const QString& path);
    QImage renderCharts(qreal scale) const;
    // The chosen run's regulator as code for the device: a path ending in
    // ".py" gets the Python module, any other the C header
    // (export/regulator_export.h).
    bool exportRegulator();
    bool exportRegulatorTo(const QString& path);
    const RegulatorCharts& charts() const { return *charts_; }
    const RegulatorFrequencyView& frequencyView() const { return *frequency_; }
    QTabWidget* chartTabs() const { return tabs_; }
    // The right-click menu of one of the window's charts (time or frequency).
    std::unique_ptr<QMenu> buildChartMenu(QWidget* chart);
    // The plant's own response and margins, worked out on a worker.
    const PlantJob& plantJob() const { return session_->plantJob(); }
    // The window's work apart from its widgets.
    const RegulatorSession& session() const { return *session_; }
    // The tab "Релейный эксперимент".
    thermoreg::RelayTab* relayTab() const { return relay_; }
    // Gains typed into Kc, Ti, Td (and the type they make), the rule "вручную".
    void applyGains(const thermoreg::PidGains& gains);

    // Replace the modal message box and the platform's save dialog (tests);
    // an empty function restores them.
    using MessageBoxHandler = std::function<void(const QString& caption, const QString& text)>;
    static void setMessageBoxHandler(MessageBoxHandler handler);
    using SaveFileDialog = SavePathDialog::Replacement;
    static void setSaveFileDialog(SaveFileDialog dialog);

public slots:
    void simulate();      // "Моделировать"
    void compareRules();  // "Сравнить правила"
    void stop();          // "Остановить": the runs end and show what they took

signals:
    // Each time plant margins have come in and are shown (table and
    // frequency view), and once the plant's response is known.
    void plantShown();
    // Once for every click on "Моделировать" or "Сравнить правила", when it
    // has ended: refused, completed or stopped, with every output in place.
    void runsFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitInputsToSmallScreens();
    void addFrequencyView();
    void addRelayTab();  // regulator_window_relay.cpp
    void plantShownAgain();
    void plantMarginsCame();
    void showFrequency();
    void typeChanged();
    void ruleChanged();
    void gainEdited();
    void ruleParameterEdited();
    void fillFromRule();
    void updateRuleItems();
    int firstRuleFor(thermoreg::ControllerType type) const;
    void updateEnabledFields();
    std::optional<double> ruleParameter(const QLineEdit* edit, const QLabel* label) const;
    thermoreg::TuningParameters ruleParameters() const;
    thermoreg::TuningParameters chosenRuleParameter() const;
    thermoreg::LoopSettings readSettings(bool withGains) const;
    void startJobs(std::vector<LoopJobs::Job> jobs);
    void jobsFinished(const std::string& error, std::size_t started);
    void refuse(const QString& text);
    void showRuns();
    void setRunning(bool running);
    void showMessage(const QString& text);
    // True when saved; else the failure's message, and false.
    bool reportSave(const QString& path, const std::optional<QString>& failure);
    QString askPath(const QString& caption, const QString& name, const QString& filter);
    const thermoreg::RegulatorRun* chosenRun() const;

    std::unique_ptr<Ui::RegulatorWindow> ui_;
    std::unique_ptr<RegulatorCharts> charts_;
    RegulatorWindow(std::shared_ptr<const thermoreg::Plant> plant, std::shared_ptr<const thermoreg::RunRecord> run,
                    QWidget* parent);
    std::unique_ptr<RegulatorSession> session_;
    std::shared_ptr<const thermoreg::Plant> plant_;  // the session's
    std::shared_ptr<const thermoreg::RunRecord> plantRun_;  // the body's, or null
    thermoreg::SensorPosition sensor_;                     // the loops' (the body's own)
    double plantSeconds_ = 500;                            // the run time's default
    // "Оптимум по Ms": the session seeks it; the window fills its fields
    // and starts what waits on it.
    using MsPurpose = RegulatorSession::MsPurpose;
    void addMsLimitField();
    void startMsRule(MsPurpose purpose, thermoreg::LoopSettings loop, std::vector<LoopJobs::Job> waiting = {});
    void msRuleFinished(const RegulatorSession::MsAnswer& answer);
    void msRuleEdited();
    void fillFromMsRule(const thermoreg::PidGains& gains, std::optional<double> weight);
    void showGains(const thermoreg::PidGains& gains);
    void restoreUserWeight();
    bool msLimitEditingEnded();
    void stoppedBeforeRuns(const std::vector<LoopJobs::Job>& waiting);
    double FieldNumber(const QLineEdit* edit, const QLabel* label) const;
    // The user's b while the field shows the optimum's; none while it shows the user's.
    std::optional<QString> userWeight_;
    QString msLimitTaken_, msLimitRefused_;  // the limit's text last taken, and why it was refused
    QStringList notRun_;                     // loops a stop left out before they ran
    FrozenFirstColumn* frozenNames_ = nullptr;
    bool closed_ = false;  // from a close until shown again: an edit's end starts nothing
    double readMsLimit() const;
    std::optional<double> typedTd() const;
    bool msRefill_ = false;    // the fields changed while a fill ran
    bool msTdTyped_ = false;   // PID's Td typed while the rule was chosen
    QLabel* msLimitLabel_ = nullptr;
    QLineEdit* msLimitEdit_ = nullptr;
    QLabel* msReasonLabel_ = nullptr;
    QString msReason_;
    std::optional<std::pair<std::string, double>> msRow_;  // the rule's run in the table and its M
    std::optional<thermoreg::FopdtModel> model_;
    QTimer progressTimer_;
    RegulatorFrequencyView* frequency_ = nullptr;
    thermoreg::RelayTab* relay_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QElapsedTimer sinceGrowth_;  // of the charts, invalid before the first of a run
    qint64 nextGrowthNs_ = 0;
    QString lastTiText_, lastTdText_;  // what Ti and Td held before a type without them
};

}  // namespace thermoreg

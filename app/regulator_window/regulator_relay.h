// The regulator window's tab "Релейный эксперимент": the relay test
// (relay/relay_experiment.h) on the window's plant, on a worker thread,
// its y and u on two charts with r and the relay's band r ± ε, the measured
// figures beside the plant's exact ultimate point, and the rules from the
// test, whose gains "Применить" hands to the window's fields.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "common/worker.h"
#include "control/pid_gains.h"
#include "control/plant_response.h"
#include "relay/relay_experiment.h"
#include "relay/relay_tuning.h"
#include "run/run_record.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace thermoreg {

class Plant;
class TemperatureChart;

class RelayTab : public QWidget {
    Q_OBJECT
public:
    // `plant`: the window's plant (the body's: its completed open-loop run
    // continued to the fixed point for the response); `sensor`: the
    // loop's, the body's own (any other plant only carries it).
    RelayTab(std::shared_ptr<const Plant> plant, SensorPosition sensor, QWidget* parent = nullptr);
    // On the body of `plantRun`, a completed open-loop run.
    explicit RelayTab(std::shared_ptr<const RunRecord> plantRun, QWidget* parent = nullptr);
    ~RelayTab() override;  // stops and joins the worker

    bool isRunning() const { return worker_.isRunning(); }
    // The last test's record and figures, once it has ended (none before).
    const std::optional<RelayRecord>& record() const { return record_; }
    const std::optional<RelayAnalysis>& analysis() const { return analysis_; }
    const std::vector<RelayRuleRow>& rules() const { return rules_; }
    // Why the last start was refused or the test gave no figures; empty
    // where nothing went wrong.
    QString problem() const;

public slots:
    void start();  // "Запустить"
    void stop();   // "Остановить": the test ends before its next step

signals:
    // "Применить": the chosen rule's gains for the regulator's fields.
    void applyRequested(const thermoreg::PidGains& gains);
    // Each time a start has ended: refused, completed, steady or stopped.
    void finished();
    // analysis() has changed: dropped as a test begins, or a test's figures.
    void analysisChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;  // the fields' column
    struct Outcome {
        std::optional<RelayAnalysis> analysis;
        std::vector<RelayRuleRow> rules;
        bool stopped = false;
    };
    // The fields as read by start(), for the test once the plant is known.
    struct Pending {
        RelayTestSettings settings;
        std::optional<double> bias, high, low;
        ControllerType type = ControllerType::PI;
    };
    void plantCame(PlantOutcome made);
    void beginTest();
    void testEnded(std::shared_ptr<Outcome> out);
    void grow();
    void showFigures();
    void setRunning(bool running);
    void refuse(const QString& text);
    void apply();

    SensorPosition sensor_;
    std::shared_ptr<const PlantResponse> plant_;  // made by the first test
    QString plantReason_;
    QLineEdit *setpoint_, *bias_, *high_, *low_, *hysteresis_, *sample_, *seconds_;
    QComboBox* type_;
    QPushButton *start_, *stop_, *apply_;
    QProgressBar* progress_;
    QLabel *problem_, *figures_;
    QTableWidget* table_;
    TemperatureChart *output_, *control_;
    // r (and r ± ε) at every step of the test, drawn over its times.
    std::vector<std::shared_ptr<std::vector<double>>> marks_;
    std::vector<int> markIds_;
    QTimer growth_;

    bool stopRequested_ = false;  // since the last start
    std::unique_ptr<RelayExperiment> experiment_;
    std::optional<RelayRecord> record_;
    std::optional<RelayAnalysis> analysis_;
    std::vector<RelayRuleRow> rules_;
    Pending pending_;
    std::shared_ptr<const Plant> body_;  // the plant the test runs on
    // The plant's response, then the test; last: joined before what the
    // test uses goes.
    Worker worker_{this};
};

}  // namespace thermoreg

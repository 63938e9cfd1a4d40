// One more sensor's curve for a run already shown: the same inputs with
// another sensor, run headless on a worker thread (about 0.4 s for 500 s).
#pragma once

#include <QObject>
#include <memory>
#include <thread>

#include "run/simulation_run.h"

class FieldSensorRun : public QObject {
    Q_OBJECT
public:
    explicit FieldSensorRun(QObject* parent = nullptr);
    // Stops a run going on and waits for its thread.
    ~FieldSensorRun() override;

    // False, and nothing started, while a run is going on.
    bool start(const thermoreg::RunInputs& inputs);
    bool isRunning() const { return worker_.joinable(); }

signals:
    // On the GUI thread, once the run has taken every step: its record.
    void finished(std::shared_ptr<const thermoreg::RunRecord> record);

private:
    std::thread worker_;
    std::unique_ptr<thermoreg::SimulationRun> run_;
    std::unique_ptr<thermoreg::RunView> view_;
};

Q_DECLARE_METATYPE(std::shared_ptr<const thermoreg::RunRecord>)

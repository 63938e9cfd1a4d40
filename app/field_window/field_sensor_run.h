// A run already shown, once more, headless on a worker thread (about 0.4 s
// for 500 s): with another sensor for its curve, or for its field when that
// was not kept.
#pragma once

#include <QObject>
#include <memory>

#include "common/worker.h"
#include "run/simulation_run.h"

namespace thermoreg {

class FieldSensorRun : public QObject {
    Q_OBJECT
public:
    explicit FieldSensorRun(QObject* parent = nullptr);
    // Stops a run going on and waits for its thread.
    ~FieldSensorRun() override;

    // False, and nothing started, while a run is going on. By default the
    // record keeps every step and no field.
    bool start(const thermoreg::RunInputs& inputs, thermoreg::RecordKeeps keeps = {.field = false});
    bool isRunning() const { return worker_.isRunning(); }
    // Stops a run going on (no finished()) and waits for its thread.
    void stop();
    // The record of the run going on or of the last, null before the first
    // and after stop();
    // read it by the record's rules while the run goes on.
    const std::shared_ptr<const thermoreg::RunRecord>& record() const { return record_; }

signals:
    // On the GUI thread, once the run has taken every step: its record.
    void finished(std::shared_ptr<const thermoreg::RunRecord> record);

private:
    std::unique_ptr<thermoreg::SimulationRun> run_;
    std::unique_ptr<thermoreg::RunView> view_;
    std::shared_ptr<const thermoreg::RunRecord> record_;
    Worker worker_{this};  // last: joined before the run it drives goes
};

}  // namespace thermoreg

Q_DECLARE_METATYPE(std::shared_ptr<const thermoreg::RunRecord>)

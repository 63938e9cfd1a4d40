/*
 * Drives a simulation on the worker's thread and announces its record on the GUI thread. Each
 * start makes a new view, run and record, which is possible because an idle worker has already
 * joined its earlier thread.
 */
#include "field_window/field_sensor_run.h"

#include "run/headless_run.h"

namespace thermoreg {

FieldSensorRun::FieldSensorRun(QObject* parent) : QObject(parent) {}

FieldSensorRun::~FieldSensorRun() { stop(); }

void FieldSensorRun::stop() {
    worker_.stop();
    record_.reset();  // a field of 10000 s is 13 MB: not kept past its use
}

bool FieldSensorRun::start(const thermoreg::RunInputs& inputs, thermoreg::RecordKeeps keeps) {
    if (worker_.isRunning()) return false;
    view_ = std::make_unique<thermoreg::QuietRunView>();
    run_ = std::make_unique<thermoreg::SimulationRun>(*view_, ".");
    auto record = std::make_shared<thermoreg::RunRecord>(inputs, keeps);
    record_ = record;
    // The thread uses this bare pointer, so run_ must not be replaced or freed before the worker
    // has joined.
    thermoreg::SimulationRun* run = run_.get();
    return worker_.start([run, record](const std::atomic<bool>&) { return run->Run(record); },
                         [this, record](bool completed) {
                             if (completed) emit finished(record);  // a stopped one says nothing
                         },
                         [run] { run->RequestStop(); });
}

}  // namespace thermoreg

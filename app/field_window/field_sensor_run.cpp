#include "field_window/field_sensor_run.h"

#include <QMetaObject>

#include "run/headless_run.h"

FieldSensorRun::FieldSensorRun(QObject* parent) : QObject(parent) {}

FieldSensorRun::~FieldSensorRun() {
    if (!worker_.joinable()) return;
    run_->RequestStop();
    worker_.join();
}

bool FieldSensorRun::start(const thermoreg::RunInputs& inputs) {
    if (worker_.joinable()) return false;
    view_ = std::make_unique<thermoreg::QuietRunView>();
    run_ = std::make_unique<thermoreg::SimulationRun>(*view_, ".");
    // Its grid is the shown run's, snapshot for snapshot: a pinned curve
    // need not hold a second copy (up to 13 MB).
    auto record = std::make_shared<thermoreg::RunRecord>(inputs, thermoreg::RecordKeeps{.field = false});
    worker_ = std::thread([this, record] {
        if (!run_->Run(record)) return;  // stopped: the window is going away
        QMetaObject::invokeMethod(
            this,
            [this, record] {
                worker_.join();
                emit finished(record);
            },
            Qt::QueuedConnection);
    });
    return true;
}

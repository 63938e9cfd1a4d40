#include "field_window/field_sensor_run.h"

#include <QMetaObject>

#include "run/headless_run.h"

namespace thermoreg {

FieldSensorRun::FieldSensorRun(QObject* parent) : QObject(parent) {}

FieldSensorRun::~FieldSensorRun() { stop(); }

void FieldSensorRun::stop() {
    if (worker_.joinable()) {
        run_->RequestStop();
        worker_.join();
    }
    record_.reset();  // a field of 10000 s is 13 MB: not kept past its use
}

bool FieldSensorRun::start(const thermoreg::RunInputs& inputs, thermoreg::RecordKeeps keeps) {
    if (worker_.joinable()) return false;
    view_ = std::make_unique<thermoreg::QuietRunView>();
    run_ = std::make_unique<thermoreg::SimulationRun>(*view_, ".");
    auto record = std::make_shared<thermoreg::RunRecord>(inputs, keeps);
    record_ = record;
    const std::uint64_t serial = ++serial_;
    worker_ = std::thread([this, record, serial] {
        if (!run_->Run(record)) return;  // stopped
        QMetaObject::invokeMethod(
            this,
            [this, record, serial] {
                // A run stopped after its end was posted is over already.
                if (serial != serial_ || !worker_.joinable()) return;
                worker_.join();
                emit finished(record);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace thermoreg

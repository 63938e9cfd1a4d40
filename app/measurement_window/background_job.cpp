#include "measurement_window/background_job.h"

namespace thermoreg {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() { stopAndJoin(); }

bool BackgroundJob::start(std::function<void(const std::atomic<bool>& stop)> work) {
    if (isRunning()) return false;
    stop_ = false;
    const std::uint64_t serial = ++serial_;
    thread_ = std::thread([this, work = std::move(work), serial] {
        work(stop_);
        // Dropped by Qt if the job is gone; its destructor joins first.
        QMetaObject::invokeMethod(this, [this, serial] { ended(serial); }, Qt::QueuedConnection);
    });
    return true;
}

void BackgroundJob::stopAndJoin() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    ++serial_;  // its posted end is no longer ours
}

void BackgroundJob::ended(std::uint64_t serial) {
    // A joined job's end, or a later job's thread, is not this end's.
    if (serial != serial_ || !thread_.joinable()) return;
    thread_.join();
    emit finished();
}

}  // namespace thermoreg

// One piece of work on a worker thread at a time, its end told on the GUI
// thread; the window stays responsive meanwhile.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace thermoreg {

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;  // stops and joins

    // Runs work(stop) on a new thread unless one is running (then false).
    // `stop` is raised by requestStop(); the work polls it. What it
    // computes it leaves where the caller reads it after finished().
    bool start(std::function<void(const std::atomic<bool>& stop)> work);
    bool isRunning() const { return thread_.joinable(); }
    void requestStop() { stop_ = true; }
    // Raises the stop flag and joins at once (closing the window); no
    // finished() follows.
    void stopAndJoin();

signals:
    // The work has returned and its thread is joined.
    void finished();

private:
    void ended(std::uint64_t serial);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::uint64_t serial_ = 0;
};

}  // namespace thermoreg

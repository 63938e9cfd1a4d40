#include "common/worker.h"

#include <QMetaObject>

namespace thermoreg {

Worker::Worker(QObject* receiver) : receiver_(receiver) { Q_ASSERT(receiver); }

Worker::~Worker() { stop(); }

void Worker::requestStop() {
    state_->stop.store(true);
    if (state_->thread.joinable() && state_->onStop) state_->onStop();
}

void Worker::stop() {
    requestStop();
    if (state_->thread.joinable()) state_->thread.join();
    // A result already queued carries the old serial and is dropped.
    ++state_->serial;
    state_->running = false;
}

void Worker::post(QObject* receiver, std::shared_ptr<State> state, std::uint64_t serial, std::function<void()> done) {
    QMetaObject::invokeMethod(
        receiver, [state = std::move(state), serial, done = std::move(done)] { deliver(state, serial, done); },
        Qt::QueuedConnection);
}

void Worker::deliver(const std::shared_ptr<State>& state, std::uint64_t serial, const std::function<void()>& done) {
    if (serial != state->serial) return;  // stopped, or started anew, since
    // The thread posted this as its last act: the join is at once.
    if (state->thread.joinable()) state->thread.join();
    state->running = false;
    // Last: `done` may start the worker again, or destroy it.
    done();
}

}  // namespace thermoreg

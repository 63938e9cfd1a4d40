// One piece of work on a thread of its own, its result handed back to the
// thread the worker was made on (the GUI thread) by a queued call onto a
// receiver: no polling, no mailbox.
//
//     Worker worker_{this};  // a member of the window, declared after what `done` touches
//     worker_.start([inputs](const std::atomic<bool>& stop) { return Compute(inputs, &stop); },
//                   [this](Result r) { show(r); });
//
// The work runs on the new thread and reads nothing of the window's; it
// reads `stop` (or the object `onStop` tells) and ends early when asked.
// Its result goes to `done` on the receiver's thread, unless the worker
// was stopped (stop()), started anew or destroyed since: each start has a
// serial number, and a result whose serial is no longer the worker's is
// dropped. The destructor asks the work to stop and joins its thread, so a
// window that holds its worker as a member may be destroyed mid-work: the
// worker must not outlive its receiver (make it a member of the receiver,
// or of something the receiver owns). A result queued for a receiver that
// is then destroyed is dropped by Qt.
//
// The work must not throw: catch inside it and hand the error back in the
// result. Every method but the work itself is for the GUI thread.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace thermoreg {

class Worker {
public:
    // Results go to `receiver`'s thread; not null.
    explicit Worker(QObject* receiver);
    ~Worker();  // requestStop(), then join; a result not yet delivered is dropped
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts `work(stop)` on a new thread and hands its result to `done`;
    // `onStop`, if given, is called by requestStop() besides raising the
    // flag (for work that has a stop of its own, as a run has). False, and
    // nothing started, while an earlier work is not delivered or stopped.
    template <class Work, class Done>
    bool start(Work work, Done done, std::function<void()> onStop = {});

    // From start() until its result is delivered or dropped.
    bool isRunning() const { return state_->running; }
    // Asks the work to end early; its result is still delivered.
    void requestStop();
    // Asks the work to end and waits for its thread; its result is dropped.
    void stop();
    // The serial number of the last start.
    std::uint64_t serial() const { return state_->serial; }

private:
    // Shared with the queued result, which may outlive the worker.
    struct State {
        std::thread thread;
        std::atomic<bool> stop{false};
        std::function<void()> onStop;
        std::uint64_t serial = 0;  // GUI thread
        bool running = false;      // GUI thread
    };
    // Worker thread: queues `done` onto the receiver's thread (one plain
    // function, so that every queued call has the same simple type).
    static void post(QObject* receiver, std::shared_ptr<State> state, std::uint64_t serial, std::function<void()> done);
    static void deliver(const std::shared_ptr<State>& state, std::uint64_t serial, const std::function<void()>& done);

    QObject* receiver_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <class Work, class Done>
bool Worker::start(Work work, Done done, std::function<void()> onStop) {
    if (state_->running) return false;
    if (state_->thread.joinable()) state_->thread.join();  // a stopped one, already ended
    state_->stop.store(false);
    state_->onStop = std::move(onStop);
    state_->running = true;
    const std::uint64_t serial = ++state_->serial;
    QObject* receiver = receiver_;
    state_->thread = std::thread(
        [state = state_, serial, receiver, work = std::move(work), done = std::move(done)]() mutable {
            using Result = std::invoke_result_t<Work&, const std::atomic<bool>&>;
            std::function<void()> handOver;
            if constexpr (std::is_void_v<Result>) {
                work(state->stop);
                handOver = [done = std::move(done)]() mutable { done(); };
            } else {
                // Shared, so that the queued call copies no result.
                auto result = std::make_shared<Result>(work(state->stop));
                handOver = [done = std::move(done), result]() mutable { done(std::move(*result)); };
            }
            post(receiver, std::move(state), serial, std::move(handOver));
        });
    return true;
}

}  // namespace thermoreg

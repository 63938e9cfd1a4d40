// The worker helper: a result reaches the receiver's thread, a stale one is
// dropped, a stop is honoured, and a receiver destroyed mid-work joins the
// thread and gets nothing. Run under ThreadSanitizer in CI.
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "common/worker.h"

using namespace thermoreg;

namespace {

// A receiver that owns its worker, as a window does.
class Owner : public QObject {
public:
    Worker worker{this};
};

// Spins until asked to stop; how many turns it took.
int SpinUntilStopped(const std::atomic<bool>& stop) {
    int turns = 0;
    while (!stop.load()) {
        ++turns;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return turns;
}

}  // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void resultReachesTheReceiversThread() {
        Owner owner;
        std::vector<int> got;
        QThread* deliveredOn = nullptr;
        QThread* workedOn = nullptr;
        QVERIFY(owner.worker.start(
            [&workedOn](const std::atomic<bool>&) {
                workedOn = QThread::currentThread();
                return 42;
            },
            [&](int r) {
                deliveredOn = QThread::currentThread();
                got.push_back(r);
            }));
        QVERIFY(owner.worker.isRunning());
        QTRY_VERIFY(!got.empty());
        QCOMPARE(got, std::vector<int>{42});
        QCOMPARE(deliveredOn, QThread::currentThread());
        QVERIFY(workedOn != QThread::currentThread());
        QVERIFY(!owner.worker.isRunning());
    }

    void busyWorkerRefusesAStart() {
        Owner owner;
        int got = 0;
        QVERIFY(owner.worker.start(SpinUntilStopped, [&](int) { ++got; }));
        QVERIFY(!owner.worker.start([](const std::atomic<bool>&) { return 0; }, [&](int) { got += 100; }));
        owner.worker.requestStop();
        QTRY_COMPARE(got, 1);
        QVERIFY(!owner.worker.isRunning());
    }

    // The first result is queued already when the worker is stopped and
    // started again: only the second arrives.
    void staleResultIsDropped() {
        Owner owner;
        std::vector<int> got;
        std::atomic<bool> firstDone{false};
        QVERIFY(owner.worker.start(
            [&firstDone](const std::atomic<bool>&) {
                firstDone.store(true);
                return 1;
            },
            [&](int r) { got.push_back(r); }));
        while (!firstDone.load()) std::this_thread::yield();
        owner.worker.stop();  // joins: the first result is posted by now
        QVERIFY(!owner.worker.isRunning());
        const std::uint64_t first = owner.worker.serial();
        QVERIFY(owner.worker.start([](const std::atomic<bool>&) { return 2; }, [&](int r) { got.push_back(r); }));
        QVERIFY(owner.worker.serial() > first);
        QTRY_VERIFY(!got.empty());
        QCoreApplication::processEvents();
        QCOMPARE(got, std::vector<int>{2});
    }

    // A stop raises the flag and calls the work's own stop; the result of a
    // work asked to stop is still delivered, a stopped one's is not.
    void stopIsHonoured() {
        Owner owner;
        std::atomic<bool> ownStop{false};
        std::vector<int> got;
        QVERIFY(owner.worker.start(
            [&ownStop](const std::atomic<bool>& stop) {
                while (!stop.load() || !ownStop.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
                return 7;
            },
            [&](int r) { got.push_back(r); }, [&ownStop] { ownStop.store(true); }));
        owner.worker.requestStop();
        QTRY_COMPARE(got, std::vector<int>{7});

        QVERIFY(owner.worker.start(SpinUntilStopped, [&](int r) { got.push_back(r); }));
        owner.worker.stop();
        QVERIFY(!owner.worker.isRunning());
        QTest::qWait(20);
        QCOMPARE(got, std::vector<int>{7});
    }

    // The receiver goes while its work runs, or with its result queued: the
    // thread is joined, nothing is delivered to the dead receiver.
    void receiverDestroyedMidWork_data() {
        QTest::addColumn<bool>("resultQueued");
        QTest::newRow("work running") << false;
        QTest::newRow("result queued") << true;
    }
    void receiverDestroyedMidWork() {
        QFETCH(bool, resultQueued);
        auto owner = std::make_unique<Owner>();
        auto delivered = std::make_shared<int>(0);
        std::atomic<bool> ended{false};
        QVERIFY(owner->worker.start(
            [resultQueued, &ended](const std::atomic<bool>& stop) {
                const int turns = resultQueued ? 0 : SpinUntilStopped(stop);
                ended.store(true);
                return turns;
            },
            [delivered](int) { ++*delivered; }));
        if (resultQueued)
            while (!ended.load()) std::this_thread::yield();
        owner.reset();
        QVERIFY(ended.load());  // joined
        QTest::qWait(20);
        QCOMPARE(*delivered, 0);
    }

    // `done` may start the next work, and a work may return nothing.
    void doneStartsTheNext() {
        Owner owner;
        int rounds = 0;
        std::function<void()> next = [&] {
            if (++rounds < 3) owner.worker.start([](const std::atomic<bool>&) {}, next);
        };
        QVERIFY(owner.worker.start([](const std::atomic<bool>&) {}, next));
        QTRY_COMPARE(rounds, 3);
        QVERIFY(!owner.worker.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"

// The rule "Оптимум по Ms" on its worker: the same answer as the core
// computes it, a stop that ends the work at once (and only the work under
// way), no plant, and the field "Ms не более" refused by name.
#include <QSignalSpy>
#include <QTest>

#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "regulator_window/regulator_fields.h"
#include "regulator_window/regulator_ms_rule.h"

using namespace thermoreg;

class MsRuleJobTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<const PlantResponse> plant_;

private slots:
    void initTestCase() {
        plant_ = ComputePlantResponse(200, SensorPosition{}).response;
        QVERIFY(plant_);
    }

    void answersAsTheCore() {
        MsRuleJob job;
        QSignalSpy done(&job, &MsRuleJob::finished);
        MsRuleJob::Request r;
        r.plant = plant_;
        r.type = ControllerType::PID;
        r.td = 2;
        r.limit = 1.6;
        r.loop.seconds = 60;
        r.loop.sampleSteps = 5;
        r.loop.setpoint = 40;
        job.start(r);
        QVERIFY(job.isRunning());
        QVERIFY(done.wait(30000));
        QVERIFY(!job.isRunning());
        const auto& result = job.result();
        QVERIFY(!result.stopped);
        const SampledPlant sampled(*plant_, 5);
        const auto core = TuneUnderMs(&sampled, "", std::nullopt, ControllerType::PID, 2, 10, 1.6);
        QVERIFY(core.gains && result.outcome.gains);
        QCOMPARE(result.outcome.gains->kc, core.gains->kc);
        QCOMPARE(result.outcome.gains->ti, core.gains->ti);
        QCOMPARE(result.outcome.gains->td, 2.0);
        LoopSettings loop = r.loop;
        loop.gains = *core.gains;
        ClosedLoopRun run;
        QVERIFY(result.weight);
        QCOMPARE(*result.weight, LoopSetpointWeight(loop, run)->weight);
    }

    void stopsAtOnce() {
        MsRuleJob job;
        QSignalSpy done(&job, &MsRuleJob::finished);
        MsRuleJob::Request r;
        r.plant = plant_;
        r.loop.seconds = 10000;  // weight runs of minutes each
        job.start(r);
        QTest::qWait(300);
        job.requestStop();
        // Unstopped, the weight's runs take half a minute at least.
        QVERIFY(done.wait(10000));
        QVERIFY(job.result().stopped);
        QVERIFY(!job.result().weight);
    }

    // A stop asked for while idle is for no run: the next start weighs in full.
    void stopWhileIdleLeavesTheNextRun() {
        MsRuleJob job;
        QSignalSpy done(&job, &MsRuleJob::finished);
        MsRuleJob::Request r;
        r.plant = plant_;
        r.loop.seconds = 60;
        r.loop.sampleSteps = 5;
        job.requestStop();
        job.start(r);
        QVERIFY(done.wait(30000));
        QVERIFY(!job.result().stopped);
        QVERIFY(job.result().outcome.gains);
        QVERIFY(job.result().weight);
    }

    void noPlant() {
        MsRuleJob job;
        QSignalSpy done(&job, &MsRuleJob::finished);
        MsRuleJob::Request r;
        r.noPlantReason = QStringLiteral("тепло не доходит до датчика");
        job.start(r);
        QVERIFY(done.wait(10000));
        QVERIFY(!job.result().outcome.gains);
        QCOMPARE(QString::fromStdString(job.result().outcome.reason), r.noPlantReason);
    }

    void limitField() {
        QCOMPARE(ReadMsLimit("Ms не более", "1,6", ","), 1.6);
        QCOMPARE(ReadMsLimit("Ms не более", "2.5", ","), 2.5);
        for (const char* bad : {"1,09", "2,51", "abc", "", "nan"}) {
            try {
                ReadMsLimit("Ms не более", bad, ",");
                QFAIL(bad);
            } catch (const FieldError& e) {
                QCOMPARE(QString::fromStdString(e.Field()), QStringLiteral("Ms не более"));
                QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("«Ms не более»")), e.what());
            }
        }
    }
};

QTEST_MAIN(MsRuleJobTest)
#include "test_regulator_ms_rule.moc"

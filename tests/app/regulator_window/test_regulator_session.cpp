// The regulator window's session without any widget: loops run on a
// first-order-plus-delay plant through the session, their records those
// of the plant's own loop and their plant margins held against a plain
// frequency scan; the margins of runs since replaced dropped; the Ms optimum as the core finds it, its stop handing
// back what waited on it.
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <complex>

#include "control/ms_rule.h"
#include "control/plant_margins.h"
#include "plant/step_response_plant.h"
#include "regulator_window/regulator_session.h"

using namespace thermoreg;

namespace {

const FopdtModel kModel{0.6, 10, 50};

// A loop run on `plant` and made into the window's run.
RegulatorRun RunOn(const Plant& plant, PidGains gains, int sampleSteps) {
    LoopSettings s;
    s.gains = gains;
    s.sampleSteps = sampleSteps;
    s.seconds = 100;
    s.setpoint = 40;
    LoopRecord record(s, plant.FittedModel());
    ClosedLoopRun run;
    plant.RunLoop(run, record);
    return MakeRegulatorRun("run", std::move(record));
}

// max |1 / (1 + C P_m)| over (0, pi/hs]: a grid, then a finer grid about
// its peak, twice.
double ScannedMs(const SampledPlant& plant, const PidGains& gains, double filter) {
    const auto s = [&](double w) {
        return 1 / std::abs(1.0 + RegulatorResponse(gains, filter, plant.SamplePeriod(), w) * plant.At(w).p);
    };
    double lo = 0, hi = plant.Nyquist(), ms = 0;
    for (int round = 0; round < 3; ++round) {
        const int n = 1000;
        const double step = (hi - lo) / n;
        double best = lo;
        for (int i = 0; i <= n; ++i) {
            const double w = std::max(lo + step * i, 1e-9);
            if (const double v = s(w); v > ms) {
                ms = v;
                best = w;
            }
        }
        lo = std::max(best - step, 0.0);
        hi = std::min(best + step, plant.Nyquist());
    }
    return ms;
}

}  // namespace

class RegulatorSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Two loops through the session: the records the plant's own loop
    // makes, then the plant's margins of each at its sample period.
    void runsAndTheirMarginsOnThePlant() {
        auto plant = std::make_shared<const StepResponsePlant>(FopdtPlant(kModel));
        RegulatorSession session(plant);
        QSignalSpy ended(&session, &RegulatorSession::runsEnded);
        QSignalSpy atStep(&session, &RegulatorSession::plantAtStepReady);
        QSignalSpy margins(&session, &RegulatorSession::runMarginsReady);
        const PidGains gains{2, 40, 0};
        const RegulatorRun direct[] = {RunOn(*plant, gains, 10), RunOn(*plant, gains, 100)};
        std::vector<LoopJobs::Job> jobs;
        for (const RegulatorRun& d : direct) jobs.push_back({"run", d.record.Settings(), 0});
        session.startRuns(jobs, plant->FittedModel());
        QVERIFY(session.runsRunning());
        QVERIFY(ended.wait(30000));
        QCOMPARE(ended.at(0).at(0).value<std::string>(), std::string());
        QCOMPARE(ended.at(0).at(1).value<std::size_t>(), std::size_t(2));
        const auto& runs = session.runs();
        QCOMPARE(runs.size(), std::size_t(2));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            QVERIFY(runs[i].record.Completed());
            const int n = runs[i].record.Steps();
            QCOMPARE(n, direct[i].record.Steps());
            const auto y = runs[i].record.Y(n), yd = direct[i].record.Y(n);
            const auto u = runs[i].record.U(n), ud = direct[i].record.U(n);
            for (int j = 0; j < n; ++j)
                QVERIFY2(y[j] == yd[j] && u[j] == ud[j], qPrintable(QStringLiteral("step %1").arg(j)));
        }
        QVERIFY(session.runMarginsPending());
        QVERIFY(margins.wait(30000));
        QVERIFY(session.plantJob().hasResponse());
        // The plant alone is asked once its response is known: after the runs.
        QTRY_COMPARE_WITH_TIMEOUT(atStep.count(), 1, 30000);
        QVERIFY(session.plantAtStep());
        QCOMPARE(session.plantAtStep()->SamplePeriod(), 0.01);
        for (const RegulatorRun& run : runs) {
            QVERIFY(run.plant && run.plantMargins);
            QCOMPARE(run.plant->SamplePeriod(), run.record.Settings().sampleSteps * 0.01);
            const double scanned = ScannedMs(*run.plant, gains, run.record.Settings().filter);
            const double ms = run.plantMargins->ms;
            QVERIFY2(ms >= scanned - 1e-12 && ms < scanned * (1 + 1e-9),
                     qPrintable(QStringLiteral("Ms %1, scanned %2").arg(ms, 0, 'g', 17).arg(scanned, 0, 'g', 17)));
        }
        // A slower sample period adds delay: the loop is less robust.
        QVERIFY(runs[1].plantMargins->ms > runs[0].plantMargins->ms);
    }

    // Runs again before the first runs' margins came: those are dropped,
    // though the plant's worker answers in the order asked; a refused start
    // keeps the runs there are.
    void theMarginsOfReplacedRunsAreDropped() {
        auto plant = std::make_shared<const StepResponsePlant>(FopdtPlant(kModel));
        RegulatorSession session(plant);
        QSignalSpy ended(&session, &RegulatorSession::runsEnded);
        QSignalSpy margins(&session, &RegulatorSession::runMarginsReady);
        session.startRuns({{"a", RunOn(*plant, {2, 40, 0}, 1).record.Settings(), 0}}, kModel);
        QVERIFY(ended.wait(30000));
        // Usually none yet: the plant's response is still being made.
        const qsizetype before = margins.count();
        LoopSettings s = RunOn(*plant, {1, 30, 0}, 5).record.Settings();
        session.startRuns({{"b", s, 0}, {"c", s, 1}}, kModel);
        QVERIFY(ended.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(margins.count(), before + 1, 30000);
        QTest::qWait(200);  // nothing after it
        QCOMPARE(margins.count(), before + 1);
        QCOMPARE(session.runs().size(), std::size_t(2));
        for (const RegulatorRun& run : session.runs()) {
            QVERIFY(run.plantMargins && run.plant);
            QCOMPARE(run.plant->SamplePeriod(), 0.05);
        }
        s.gains.kc = -1;
        QVERIFY_THROWS_EXCEPTION(EInputError, session.startRuns({{"bad", s, 0}}, kModel));
        QCOMPARE(session.runs().size(), std::size_t(2));
        session.clearRuns();
        QVERIFY(session.runs().empty() && !session.runMarginsPending());
    }

    // A response the optimum's worker made is taken, not made again.
    void anOfferedResponseIsTaken() {
        auto plant = std::make_shared<const StepResponsePlant>(FopdtPlant(kModel));
        RegulatorSession session(plant);
        QVERIFY(!session.knownResponse());
        const auto given = plant->StepResponse().response;
        QVERIFY(given);
        session.offerResponse(given, QString());
        QSignalSpy known(&session, &RegulatorSession::responseKnown);
        session.startPlant();
        QVERIFY(known.wait(30000));
        QCOMPARE(session.plantJob().response().get(), given.get());
        QCOMPARE(session.knownResponse().get(), given.get());
    }

    void theOptimumAsTheCoreFindsIt() {
        auto plant = std::make_shared<const StepResponsePlant>(FopdtPlant(kModel));
        RegulatorSession session(plant);
        QSignalSpy done(&session, &RegulatorSession::optimumFinished);
        RegulatorSession::MsAsk ask;
        ask.purpose = RegulatorSession::MsPurpose::Simulate;
        ask.type = ControllerType::PI;
        ask.limit = 1.4;
        ask.loop.seconds = 200;
        ask.loop.sampleSteps = 20;
        ask.loop.setpoint = 40;
        session.startOptimum(ask, kModel);
        QVERIFY(session.optimumRunning());
        QCOMPARE(session.optimumPurpose(), RegulatorSession::MsPurpose::Simulate);
        QVERIFY(done.wait(30000));
        QVERIFY(!session.optimumRunning());
        const auto answer = done.at(0).at(0).value<RegulatorSession::MsAnswer>();
        QVERIFY(!answer.result.stopped);
        QCOMPARE(answer.ask.limit, 1.4);
        QCOMPARE(answer.ask.loop.sampleSteps, 20);
        // The response it made is the plant's from now on.
        QVERIFY(answer.result.plant);
        QCOMPARE(session.knownResponse().get(), answer.result.plant.get());
        const SampledPlant sampled(*plant->StepResponse().response, 20);
        const auto core = TuneUnderMs(&sampled, "", kModel, ControllerType::PI, std::nullopt, ask.loop.filter, 1.4);
        QVERIFY(core.gains && answer.result.outcome.gains);
        QCOMPARE(answer.result.outcome.gains->kc, core.gains->kc);
        QCOMPARE(answer.result.outcome.gains->ti, core.gains->ti);
        // Held to its limit, on the plant itself.
        const double scanned = ScannedMs(sampled, *core.gains, ask.loop.filter);
        QVERIFY2(scanned <= 1.4 * (1 + 1e-6), qPrintable(QString::number(scanned, 'g', 17) + " " + QString::number(PlantMs(sampled, *core.gains, ask.loop.filter), 'g', 17)));
        QVERIFY(answer.result.weight);
    }

    // Stopped at once: a stopped answer, which hands back the loops that
    // waited on it, and no response taken from a stopped run.
    void aStoppedOptimumHandsBackWhatWaited() {
        auto plant = std::make_shared<const StepResponsePlant>(FopdtPlant(kModel));
        RegulatorSession session(plant);
        QSignalSpy done(&session, &RegulatorSession::optimumFinished);
        RegulatorSession::MsAsk ask;
        ask.purpose = RegulatorSession::MsPurpose::Compare;
        ask.loop.seconds = 200;
        ask.waiting = {{"SIMC, ПИ", ask.loop, 0}, {"AMIGO, ПИ", ask.loop, 3}};
        session.startOptimum(ask, kModel);
        session.stopOptimum();
        QVERIFY(done.wait(30000));
        const auto answer = done.at(0).at(0).value<RegulatorSession::MsAnswer>();
        QVERIFY(answer.result.stopped);
        QCOMPARE(answer.ask.purpose, RegulatorSession::MsPurpose::Compare);
        QCOMPARE(answer.ask.waiting.size(), std::size_t(2));
        QCOMPARE(answer.ask.waiting[1].name, std::string("AMIGO, ПИ"));
        if (!answer.result.plant) QVERIFY(session.knownResponseReason().isEmpty());
    }
};

QTEST_GUILESS_MAIN(RegulatorSessionTest)
#include "test_regulator_session.moc"

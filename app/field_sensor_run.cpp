/*
 * Computes a curve on a worker thread and hands it over in the thread this object lives in.
 * start() builds the view and the run, and the worker posts a queued call when the run is
 * complete. That call joins the thread, takes the points and emits finished(). A joinable worker_
 * marks the object as busy.
 */
#include "field_sensor_run.h"

#include <QMetaObject>

namespace {

// Keeps the points; the texts are never asked for, the inputs come checked.
class CurveView final : public thermoreg::RunView {
public:
    std::string InputTemperatureText() override { return {}; }
    std::string CoordinateXText() override { return {}; }
    std::string CoordinateRText() override { return {}; }
    std::string CoordinateFText() override { return {}; }
    std::string TimeText() override { return {}; }
    void ClearSeries() override { points.clear(); }
    void AppendPoint(double x, double y) override { points.emplace_back(x, y); }
    void ClearLines() override {}
    void AppendLine(std::string_view) override {}
    void SetResultText(std::string_view) override {}
    void SetProgressMax(int maximum) override { points.reserve(std::size_t(maximum)); }
    void SetProgressPosition(int) override {}
    void AdvanceProgress(int) override {}

    std::vector<QPointF> points;
};

}  // namespace

FieldSensorRun::FieldSensorRun(QObject* parent) : QObject(parent) {}

FieldSensorRun::~FieldSensorRun() {
    if (!worker_.joinable()) return;
    run_->RequestStop();
    worker_.join();
}

QString FieldSensorRun::CurveName(const thermoreg::RunInputs& in) {
    return QStringLiteral("%1 град., X=%2 R=%3 F=%4, %5 с")
        .arg(in.inputTemperature)
        .arg(in.sensor.x)
        .arg(in.sensor.r)
        .arg(in.sensor.f)
        .arg(in.seconds);
}

bool FieldSensorRun::start(const thermoreg::RunInputs& inputs) {
    // The thread stays joinable after its function returns, so a new start is refused until the
    // queued call has joined it.
    if (worker_.joinable()) return false;
    auto view = std::make_unique<CurveView>();
    CurveView* points = view.get();
    run_ = std::make_unique<thermoreg::SimulationRun>(*view, ".");
    // Replaced after run_, so the old run is destroyed while the view it refers to still exists.
    view_ = std::move(view);
    worker_ = std::thread([this, inputs, points] {
        if (!run_->Run(inputs)) return;  // stopped: the window is going away
        QMetaObject::invokeMethod(
            this,
            [this, inputs, points] {
                // Joined before the signal, so a slot of finished() may call start() again.
                worker_.join();
                std::vector<QPointF> curve = std::move(points->points);
                emit finished(CurveName(inputs), curve);
            },
            Qt::QueuedConnection);
    });
    return true;
}

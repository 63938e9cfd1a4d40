/*
 * Draws control-loop runs on two linked charts, either finished (show) or still going on (start,
 * then grow as often as wanted). Both ways pass through add, which clears the charts, builds the
 * curves and keeps in drawn_ the ids the charts gave them. grow uses those ids to lengthen the
 * curves without rebuilding them. Curves hold spans into the records' memory, not copies, and
 * carry a shared owner for it. The constructor connects the charts so that right edge and time
 * range follow each other.
 */
#include "regulator_window/regulator_charts.h"

#include <QLayout>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>

#include "chart/curve_palette.h"
#include "chart/temperature_chart.h"

namespace thermoreg {

namespace {

const QColor kSetpointColour(0x30, 0x30, 0x30);

// Copies no samples: `owner` must keep the memory behind both spans alive for as long as the curve
// exists.
ChartCurve Curve(QString name, QColor colour, Qt::PenStyle style, qreal width, std::span<const double> times,
                 std::span<const double> values, std::shared_ptr<const void> owner) {
    ChartCurve c;
    c.name = std::move(name);
    c.colour = colour;
    c.style = style;
    c.width = width;
    c.times = times;
    c.values = values;
    c.owner = std::move(owner);
    return c;
}

// The setpoint as a curve over the run's times, for every step it plans.
ChartCurve SetpointCurve(const thermoreg::LoopRecord& rec, int n, const QString& name) {
    struct Column {
        std::shared_ptr<thermoreg::RunRecord> record;  // the times
        std::vector<double> values;
    };
    // Filled for the full capacity at once, so that growing needs no new memory. With a capacity
    // of 600 and n = 0 the span is empty, yet its data() points at the first of 600 values, and
    // grow() later takes a longer span from that pointer. The record is held as well because the
    // times belong to it.
    auto column = std::make_shared<Column>(
        Column{rec.Record(), std::vector<double>(std::size_t(rec.Record()->Capacity()), rec.Setpoint())});
    const std::span<const double> values = std::span<const double>(column->values).first(std::size_t(n));
    return Curve(name, kSetpointColour, Qt::DotLine, 2, rec.Times(n), values, std::move(column));
}

}  // namespace

RegulatorCharts::RegulatorCharts(QWidget* outputArea, QWidget* controlArea)
    : output_(new TemperatureChart(outputArea)), control_(new TemperatureChart(controlArea)) {
    output_->setObjectName(QStringLiteral("OutputChart"));
    control_->setObjectName(QStringLiteral("ControlChart"));
    const QString time = QStringLiteral("t, с");
    output_->setTitles(QStringLiteral("Температура датчика в замкнутом контуре"), time, QStringLiteral("T, град."));
    control_->setTitles(QStringLiteral("Выход регулятора u и температура грани"), time, QStringLiteral("u, град."));
    for (TemperatureChart* chart : {output_, control_}) {
        // A settled curve and the setpoint stay clear of the frame.
        chart->setValueMargin(0.05);
    }
    // Below, the curve's name says what it is (u, or u = грань), one run too.
    control_->setLegendFrom(1);
    // Both areas must have a layout before this constructor runs; the pointer is used unchecked.
    outputArea->layout()->addWidget(output_);
    controlArea->layout()->addWidget(control_);
    // One right edge for both plots (the left one is 5 % of the same
    // width), so their time ticks line up to the pixel, zoomed or not.
    const auto shareRightEdge = [this] {
        // The larger need goes to both charts: needs of 40 and 55 give 55 for each.
        const int room = std::max(output_->neededRightRoom(), control_->neededRightRoom());
        output_->setRightRoomAtLeast(room);
        control_->setRightRoomAtLeast(room);
    };
    // The lambda holds `this` while the connection lives as long as the chart, so this object must
    // stay in place while its charts can emit.
    QObject::connect(output_, &TemperatureChart::rightRoomChanged, output_, shareRightEdge);
    QObject::connect(control_, &TemperatureChart::rightRoomChanged, control_, shareRightEdge);
    shareRightEdge();
    // One time axis: a zoom or scroll in either chart moves the other's
    // time range with it (its temperature range stays), back to the full
    // view both.
    auto busy = std::make_shared<bool>(false);
    // Moving the other chart changes its view too, which would call back here. The flag, shared by
    // both connections, stops that echo; it is on the heap because it must outlive the
    // constructor.
    const auto follow = [busy](TemperatureChart* from, TemperatureChart* to) {
        QObject::connect(from, &TemperatureChart::viewChanged, to, [busy, from, to] {
            if (*busy) return;
            *busy = true;
            if (!from->isZoomed()) {
                if (to->isZoomed()) to->resetZoom();
            } else if (!to->isZoomed() || to->timeMin() != from->timeMin() || to->timeMax() != from->timeMax()) {
                // The other chart's own temperature range is handed back to it, so only its time
                // range changes. Nothing is done if it is already zoomed to the same times.
                to->zoomTo(from->timeMin(), from->timeMax(), to->temperatureMin(), to->temperatureMax());
            }
            *busy = false;
        });
    };
    follow(output_, control_);
    follow(control_, output_);
}

void RegulatorCharts::clear() {
    // The ids in drawn_ die with the curves, so both go together; a grow() after this finds
    // nothing to do.
    drawn_.clear();
    output_->removeCurves();
    control_->removeCurves();
}

void RegulatorCharts::show(const std::vector<thermoreg::RegulatorRun>& runs) {
    std::vector<Named> named;
    for (const thermoreg::RegulatorRun& r : runs)
        named.push_back({r.name + (r.record.Completed() ? "" : " (остановлен)"), r.colour, r.record});
    add(named, true);
}

void RegulatorCharts::start(const std::vector<Named>& runs) { add(runs, false); }

void RegulatorCharts::add(const std::vector<Named>& runs, bool published) {
    clear();
    const std::vector<QColor>& palette = CurvePalette();
    std::vector<double> setpoints;
    std::vector<ChartCurve> above, below;
    // Which curve of `above` / `below` each id will be.
    struct Places {
        int setpoint = -1, y = -1, model = -1, u = -1, face = -1;
    };
    // Ids exist only after addCurves, so until then each run remembers positions in the two lists,
    // -1 meaning no such curve.
    std::vector<Places> places;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const thermoreg::LoopRecord& rec = runs[i].record;
        // Runs going on start with empty curves. The same n goes into drawn_ as the steps shown,
        // so the first grow() draws all that has been published.
        const int n = published ? rec.Steps() : 0;
        const std::shared_ptr<const void> owner = rec.Record();
        // An index past the palette's end wraps round: with 8 colours, entry 9 gives entry 1.
        const QColor colour = palette[std::size_t(runs[i].colour) % palette.size()];
        const QString name = QString::fromStdString(runs[i].name);
        Places at;
        // Setpoints are compared exactly. Runs at 100, 100 and 120 give two curves, "Уставка" and
        // one named after the third run; the second run keeps -1 and draws none.
        if (std::find(setpoints.begin(), setpoints.end(), rec.Setpoint()) == setpoints.end()) {
            const QString caption = setpoints.empty() ? QStringLiteral("Уставка") : QStringLiteral("Уставка: ") + name;
            at.setpoint = int(above.size());
            above.push_back(SetpointCurve(rec, n, caption));
            setpoints.push_back(rec.Setpoint());
        }
        at.y = int(above.size());
        above.push_back(Curve(name + QStringLiteral(": датчик"), colour, Qt::SolidLine, 2, rec.Times(n), rec.Y(n), owner));
        if (rec.Model()) {
            at.model = int(above.size());
            above.push_back(
                Curve(name + QStringLiteral(": модель"), colour, Qt::DashLine, 1.5, rec.Times(n), rec.YModel(n), owner));
        }
        // Without a load the face follows u exactly: one curve says both.
        const bool load = rec.Settings().disturbance != 0;
        at.u = int(below.size());
        below.push_back(Curve(name + (load ? QStringLiteral(": u") : QStringLiteral(": u = грань")), colour,
                              Qt::SolidLine, 2, rec.Times(n), rec.U(n), owner));
        if (load) {
            at.face = int(below.size());
            below.push_back(
                Curve(name + QStringLiteral(": грань"), colour, Qt::DashDotLine, 1.5, rec.Times(n), rec.Face(n), owner));
        }
        places.push_back(at);
        drawn_.push_back({rec, 0, 0, 0, 0, 0, n});
    }
    // The positions kept above are used as indexes here, so the ids must come back one for each
    // curve and in the order given.
    const std::vector<TemperatureChart::CurveId> top = output_->addCurves(std::move(above));
    const std::vector<TemperatureChart::CurveId> bottom = control_->addCurves(std::move(below));
    // The limits are added on their own after the runs' curves, so they do not shift the positions
    // in `bottom`. Their ids are not kept, as grow() never lengthens them.
    addLimits(runs);
    const auto id = [](const std::vector<TemperatureChart::CurveId>& ids, int slot) { return slot < 0 ? 0 : ids[std::size_t(slot)]; };
    for (std::size_t i = 0; i < drawn_.size(); ++i) {
        drawn_[i].setpoint = id(top, places[i].setpoint);
        drawn_[i].y = id(top, places[i].y);
        drawn_[i].model = id(top, places[i].model);
        drawn_[i].u = id(bottom, places[i].u);
        drawn_[i].face = id(bottom, places[i].face);
    }
}

// u's limits, the same for every run (only the gains differ between them),
// as dotted lines over the whole run below; the load's moment on both.
void RegulatorCharts::addLimits(const std::vector<Named>& runs) {
    // Stays empty without runs or with a zero disturbance. Both markers are set either way, so the
    // moment of an earlier run is not carried over.
    std::optional<double> load;
    if (!runs.empty()) {
        const thermoreg::LoopSettings& s = runs.front().record.Settings();
        const double end = double(s.seconds);
        const auto line = [&](const QString& name, double u) {
            return ChartCurve::FromPoints(name, kSetpointColour, Qt::DotLine, 1.5, {QPointF(0, u), QPointF(end, u)});
        };
        control_->addCurves({line(QStringLiteral("umax"), s.umax), line(QStringLiteral("umin"), s.umin)});
        if (s.disturbance != 0) load = s.LoadTime();
    }
    output_->setMarker(load);
    control_->setMarker(load);
}

// Only what each record has published since the last call; the charts lay
// out once each.
void RegulatorCharts::grow() {
    std::vector<TemperatureChart::CurveSamples> above, below;
    for (Drawn& d : drawn_) {
        // Read once and used for every span of this run, so the curves get equal lengths even if
        // the record publishes more steps meanwhile.
        const int n = d.record.Steps();
        if (n == d.steps) continue;
        d.steps = n;
        // The spans run from the first sample to n, not just over the new ones: going from 50 to
        // 60 steps hands over 60 samples.
        const std::span<const double> t = d.record.Times(n);
        if (d.setpoint) {
            // The setpoint column is reached through the curve itself; n may pass the curve's
            // present length, since the column behind it was filled to the run's capacity.
            const ChartCurve* c = output_->curve(d.setpoint);
            above.push_back({d.setpoint, t, {c->values.data(), std::size_t(n)}});
        }
        above.push_back({d.y, t, d.record.Y(n)});
        if (d.model) above.push_back({d.model, t, d.record.YModel(n)});
        below.push_back({d.u, t, d.record.U(n)});
        if (d.face) below.push_back({d.face, t, d.record.Face(n)});
    }
    if (!above.empty()) output_->setCurveSamples(above);
    if (!below.empty()) control_->setCurveSamples(below);
}

QImage RegulatorCharts::render(qreal scale) const {
    const QImage top = output_->render(scale), bottom = control_->render(scale);
    // Images of 800 by 400 and 780 by 300 give one of 800 by 700. A new QImage is uninitialised,
    // so the white fill also covers the strip beside the narrower chart.
    QImage image(std::max(top.width(), bottom.width()), top.height() + bottom.height(),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, top);
    painter.drawImage(0, top.height(), bottom);
    return image;
}

}  // namespace thermoreg

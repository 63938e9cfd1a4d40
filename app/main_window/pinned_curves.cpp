/*
 * Keeps a list of pinned curves in step with the curves drawn on the chart. Runs and plain point
 * lists both end up in the span overload of pin(), which makes room, picks a colour, adds the
 * curve to the chart and records it under the chart's id. The list stores spans only, while the
 * samples are owned through the chart's curve, so an entry must not outlive its curve there.
 * Listeners learn of additions and removals through changed().
 */
#include "main_window/pinned_curves.h"

#include "chart/chart_arithmetic.h"
#include "chart/curve_palette.h"

#include <algorithm>

namespace thermoreg {

namespace {

constexpr qreal kPinnedWidth = 2;

}  // namespace

QString RunCurveName(const thermoreg::RunInputs& in) {
    // Thousands grouped as on the axes.
    return QStringLiteral("%1 град., X=%2 R=%3 F=%4, %5 с")
        .arg(thermoreg::chart::UserNumberText(in.inputTemperature))
        .arg(in.sensor.x)
        .arg(in.sensor.r)
        .arg(in.sensor.f)
        .arg(thermoreg::chart::UserNumberText(in.seconds));
}

PinnedCurves::PinnedCurves(TemperatureChart* chart, QObject* parent) : QObject(parent), chart_(chart) {}

PinnedCurves::~PinnedCurves() = default;

const std::vector<QColor>& PinnedCurves::Palette() { return CurvePalette(); }

// The first colour comes back a second time only when the whole palette is in use.
QColor PinnedCurves::FreeColour() const {
    for (const QColor& colour : Palette()) {
        const bool used =
            std::any_of(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.colour == colour; });
        if (!used) return colour;
    }
    return Palette().front();
}

// Room is made before the colour is chosen, so the colour of a dropped curve is free again for the
// new one. Dropping goes through unpin(), which emits changed() itself; pinning onto a full list
// therefore emits it twice.
PinnedCurves::CurveId PinnedCurves::pin(QString name, std::span<const double> times, std::span<const double> values,
                                        std::shared_ptr<const void> owner, Qt::PenStyle style) {
    while (count() >= kMaxPinned) unpin(pinned_.front().id);
    const QColor colour = FreeColour();
    const CurveId id = chart_->addCurve({name, colour, style, kPinnedWidth, times, values, std::move(owner)});
    pinned_.push_back({id, std::move(name), colour, times, values, nullptr, {}});
    emit changed();
    return id;
}

// The colour is left empty here because the other overload picks it; the curve built from the
// points only lends its name, spans and owner.
PinnedCurves::CurveId PinnedCurves::pin(QString name, const std::vector<QPointF>& points, Qt::PenStyle style) {
    ChartCurve c = ChartCurve::FromPoints(std::move(name), {}, style, kPinnedWidth, points);
    return pin(std::move(c.name), c.times, c.values, std::move(c.owner), style);
}

QString PinnedCurves::distinctName(const QString& base) const {
    const ChartCurve* current = chart_->curve(TemperatureChart::kSeries1);
    const auto taken = [&](const QString& name) {
        return (current && current->name == name) ||
               std::any_of(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.name == name; });
    };
    QString name = base;
    // Counting starts at 2 and stops at the first free name: with "A" and "A (2)" taken, the
    // result is "A (3)".
    for (int n = 2; taken(name); ++n) name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    return name;
}

PinnedCurves::CurveId PinnedCurves::pinRun(std::shared_ptr<const thermoreg::RunRecord> record, QString name) {
    // Taken before the record is moved or replaced by its copy, so that isPinned() can still
    // recognise the original run without keeping it alive.
    std::weak_ptr<const thermoreg::RunRecord> source = record;
    // Its field stays with the run, which the next run lets go.
    std::shared_ptr<const thermoreg::RunRecord> kept =
        record->Finished() && record->Snapshots().Capacity() > 0 ? record->WithoutField() : std::move(record);
    // Read once, so that times and values have the same length even when the run is pinned before
    // it has finished.
    const int steps = kept->Steps();
    if (name.isEmpty()) name = distinctName(RunCurveName(kept->Inputs()));
    const std::span<const double> times = kept->Times(steps), values = kept->Values(0, steps);
    const CurveId id = pin(std::move(name), times, values, kept);
    pinned_.back().record = std::move(kept);
    pinned_.back().source = std::move(source);
    return id;
}

// An unknown id changes nothing and emits nothing. Otherwise the signal comes last, when the list
// and the chart agree again.
bool PinnedCurves::unpin(CurveId id) {
    const auto it = std::find_if(pinned_.begin(), pinned_.end(), [id](const Pinned& p) { return p.id == id; });
    if (it == pinned_.end()) return false;
    pinned_.erase(it);
    chart_->removeCurve(id);
    emit changed();
    return true;
}

// One changed() for the whole lot, and none when there was nothing to remove.
void PinnedCurves::clear() {
    if (pinned_.empty()) return;
    for (const Pinned& p : pinned_) chart_->removeCurve(p.id);
    pinned_.clear();
    emit changed();
}

bool PinnedCurves::isPinned(const std::shared_ptr<const thermoreg::RunRecord>& record) const {
    // By owner, so that a run that is gone is never taken for a new one at
    // its old address.
    const auto same = [&record](const std::weak_ptr<const thermoreg::RunRecord>& p) {
        return !p.owner_before(record) && !record.owner_before(p);
    };
    // The null check comes first because a curve that is no run's has an empty source and a null
    // record, which would both match a null argument. The second test catches a caller that asks
    // about the kept copy itself.
    return record && std::any_of(pinned_.begin(), pinned_.end(), [&](const Pinned& p) {
        return same(p.source) || p.record == record;
    });
}

// Copies the spans, not the samples: an entry's times and values hold only as long as something
// keeps them alive, such as the curve on the chart.
std::vector<PinnedCurves::Entry> PinnedCurves::entries() const {
    std::vector<Entry> out;
    for (const Pinned& p : pinned_) out.push_back({p.id, p.name, p.times, p.values, p.colour, p.record});
    return out;
}

}  // namespace thermoreg

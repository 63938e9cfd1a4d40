/*
 * Lays the entries out from left to right, wrapping into rows, and finds the entry under a point.
 * Place creates an entry's items when it first meets a curve's id and reuses them afterwards; it
 * also stores the rectangles that At tests, so At answers for the latest Place. Place visits only
 * curves that still exist, so a removed curve's entry stays on the chart until Forget is called.
 */
#include "chart/chart_legend.h"

#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <cmath>

#include "chart/chart_style.h"

namespace thermoreg::chart {
namespace {

constexpr int kLegendSample = 24;  // the line drawn before an entry's name
constexpr int kLegendGap = 4;
constexpr int kLegendSpacing = 14;  // between entries

}  // namespace

ChartLegend::~ChartLegend() = default;  // the chart owns the items

double ChartLegend::Place(const ChartCurves& curves, double top, double width) {
    const bool shown = Shown(curves);
    const QFontMetricsF metrics(font_);
    const double rowHeight = std::ceil(metrics.height());
    const double left = std::round(chart_->size().width() * 0.05);
    double x = left, y = top;
    bool rowUsed = false;
    for (const StoredCurve& c : curves.All()) {
        Entry& e = entries_[c.id];
        if (!e.text) {
            e.line = new QGraphicsLineItem(chart_);
            e.text = new QGraphicsSimpleTextItem(chart_);
            e.text->setFont(font_);
            e.line->setZValue(10);
            e.text->setZValue(10);
        }
        if (!shown || !c.HasSamples()) {
            e.line->hide();
            e.text->hide();
            // An empty rectangle contains no point, so a hidden entry cannot be clicked.
            e.hit = {};
            continue;
        }
        e.text->setText(c.c.name);
        const double entry = kLegendSample + kLegendGap + e.text->boundingRect().width();
        // rowUsed keeps the first entry in the top row even if it is too wide. With a width of 300
        // and entries of 120, the second starts at 134 and the third, ending at 388, wraps.
        if (rowUsed && x + entry > left + width) {
            x = left;
            y += rowHeight;
        }
        QPen pen = CurvePen(c.c);
        // Flat ends keep a thick line from reaching beyond its sample length into the gap.
        pen.setCapStyle(Qt::FlatCap);
        // A hidden curve keeps its entry in another colour, so that a click can find it again.
        if (!c.visible)
            pen.setColor(kHiddenColor);
        e.line->setPen(pen);
        e.line->setLine(x, y + rowHeight / 2, x + kLegendSample, y + rowHeight / 2);
        e.text->setBrush(c.visible ? QColor(Qt::black) : kHiddenColor);
        e.text->setPos(x + kLegendSample + kLegendGap, y);
        e.hit = QRectF(x, y, entry, rowHeight);
        e.line->show();
        e.text->show();
        x += entry + kLegendSpacing;
        rowUsed = true;
    }
    // y is the top of the last row, hence one more row height: two rows of 15 give 30 plus the
    // gap.
    return shown ? y + rowHeight - top + kPlotBelowTitle : 0;
}

std::optional<TemperatureChart::CurveId> ChartLegend::At(QPointF at) const {
    for (const auto& [id, e] : entries_)
        if (e.hit.contains(at))
            return id;
    return std::nullopt;
}

void ChartLegend::Forget(TemperatureChart::CurveId id) {
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    // Deleting a graphics item also detaches it from its parent, so the chart will not delete it a
    // second time.
    delete it->second.line;
    delete it->second.text;
    entries_.erase(it);
}

}  // namespace thermoreg::chart

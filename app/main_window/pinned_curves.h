// Curves kept on the chart beside the current run: pinned runs and curves
// that other windows hand over. At most kMaxPinned; pinning one more drops
// the oldest. Each gets its own colour of the Okabe–Ito palette (told apart
// by colour-blind users too), the first that no other pinned curve has.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "run/run_record.h"
#include "chart/temperature_chart.h"

namespace thermoreg {

// A run's name in the legend and the CSV: "200 град., X=5 R=5 F=5, 500 с",
// thousands grouped as on the axes ("10 000 с" in a Russian locale).
QString RunCurveName(const thermoreg::RunInputs& inputs);

class PinnedCurves : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPinned = 8;
    using CurveId = TemperatureChart::CurveId;

    explicit PinnedCurves(TemperatureChart* chart, QObject* parent = nullptr);
    ~PinnedCurves() override;

    // The run's first sensor, named by its inputs, as far as it has steps.
    // A finished run is kept without its field (WithoutField): the curve
    // and the menu need its steps only.
    // Named `name`, or by its inputs made distinct (distinctName).
    CurveId pinRun(std::shared_ptr<const thermoreg::RunRecord> record, QString name = {});
    // `base`, or with " (2)", " (3)", ... where a curve on the chart (a
    // pinned one or Series1) has that name already: two runs with the same
    // inputs are told apart in the legend, the CSV and the menus.
    QString distinctName(const QString& base) const;
    // Any curve: `owner` keeps the samples (times ascending) alive.
    CurveId pin(QString name, std::span<const double> times, std::span<const double> values,
                std::shared_ptr<const void> owner, Qt::PenStyle style = Qt::SolidLine);
    // A copy of `points` (ascending x).
    CurveId pin(QString name, const std::vector<QPointF>& points, Qt::PenStyle style = Qt::SolidLine);
    // False when `id` is not pinned (any more).
    bool unpin(CurveId id);
    void clear();

    int count() const { return int(pinned_.size()); }
    // `record` is pinned (kept as itself or as its copy without the field).
    bool isPinned(const std::shared_ptr<const thermoreg::RunRecord>& record) const;

    // Oldest first, as the CSV's columns go.
    struct Entry {
        CurveId id;
        QString name;
        std::span<const double> times, values;
        QColor colour;
        std::shared_ptr<const thermoreg::RunRecord> record;  // as kept; null for a curve that is no run's
    };
    std::vector<Entry> entries() const;

    // The palette, in the order it is handed out.
    static const std::vector<QColor>& Palette();

signals:
    void changed();

private:
    struct Pinned {
        CurveId id;
        QString name;
        QColor colour;
        std::span<const double> times, values;  // kept alive by the chart's curve
        std::shared_ptr<const thermoreg::RunRecord> record;  // as kept
        std::weak_ptr<const thermoreg::RunRecord> source;    // the run pinned, which may be gone
    };
    QColor FreeColour() const;

    TemperatureChart* chart_;
    std::vector<Pinned> pinned_;  // oldest first
};

}  // namespace thermoreg

// The regulator window's frequency view: Bode (|·| in dB and the phase in
// degrees over log ω) of the plant itself (solid) and the fitted model
// (dashed), and of each run's loop L = C·P_m in its rule's colour with its
// gain crossover and both margins marked and written ("GM 4,38" at the
// phase crossover on |L|, "PM 58,8°" at the gain crossover on arg L); the
// two share ω. The plant's curves end where P_m is rounding noise (below
// 1e-12 of Σ|p_i|). Beside them the Nyquist plot of each L with −1, the
// unit circle and the circle of radius 1/Ms around −1; and, once a relay
// test has run, the point −1/N(a) it found beside the plant's exact ultimate
// point −1/Ku (for the default test about −0.0308 and −0.0297 on the real
// axis).
#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <complex>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/fopdt_model.h"
#include "control/plant_margins.h"
#include "regulator_window/regulator_results.h"

class QLabel;

namespace thermoreg {

class FrequencyChart;
class FrequencyLegend;
struct FrequencyMark;

// An entry of the view's legend: a stretch of the curve's line and its name.
struct FrequencyLegendEntry {
    QString name;
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    bool point = false;  // a mark, drawn as a dot, not a line
};

// What a relay test found, for the Nyquist plot: −1/N(a) ("релейный
// эксперимент") and, where the plant has one, its exact ultimate gain at
// the test's sample period, drawn as −1/Ku ("объект: точная точка").
struct RelayNyquistPoints {
    std::complex<double> relay;
    std::optional<double> plantUltimateGain;
};

class RegulatorFrequencyView : public QWidget {
    Q_OBJECT
public:
    explicit RegulatorFrequencyView(QWidget* parent = nullptr);

    // `plant`: sampled at the runs' period (none: not known yet, or no plant
    // response, `note` says which); the runs whose plant margins are known
    // are drawn.
    void show(const std::shared_ptr<const thermoreg::SampledPlant>& plant,
              const std::optional<thermoreg::FopdtModel>& model, const std::vector<thermoreg::RegulatorRun>& runs,
              const QString& note);

    // The relay test's points, kept and drawn by every show() until the next
    // call (none: not drawn).
    void setRelayPoints(const std::optional<RelayNyquistPoints>& points) { relayPoints_ = points; }
    const std::optional<RelayNyquistPoints>& relayPoints() const { return relayPoints_; }

    FrequencyChart* magnitudeChart() const { return magnitude_; }
    FrequencyChart* phaseChart() const { return phase_; }
    FrequencyChart* nyquistChart() const { return nyquist_; }
    QString note() const;
    // The names the legend shows, in its order.
    QStringList legendNames() const { return legendNames_; }
    // The line each legend entry shows, in the same order.
    const std::vector<Qt::PenStyle>& legendStyles() const { return legendStyles_; }

    // The three charts as they are laid out, at `scale` times their size.
    QImage render(qreal scale) const;

private:
    void setLegend(const std::vector<FrequencyLegendEntry>& entries);

    void addRelayPoints(std::vector<FrequencyMark>& marks, std::vector<FrequencyLegendEntry>& legend) const;

    std::optional<RelayNyquistPoints> relayPoints_;
    QLabel* note_;
    FrequencyLegend* legend_;
    QStringList legendNames_;
    std::vector<Qt::PenStyle> legendStyles_;
    FrequencyChart* magnitude_;
    FrequencyChart* phase_;
    FrequencyChart* nyquist_;
};

}  // namespace thermoreg

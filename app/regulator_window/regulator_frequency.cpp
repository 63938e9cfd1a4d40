#include "regulator_window/regulator_frequency.h"

#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "chart/curve_palette.h"
#include "chart/frequency_chart.h"

namespace thermoreg {

namespace {

using thermoreg::Complex;
constexpr double kPi = std::numbers::pi;
constexpr double kLowest = 1e-4;  // rad/s, as the runner's --bode
const QColor kPlantColour(0, 0, 0);
const QColor kGuideColour(128, 128, 128);

double Db(double magnitude) { return 20 * std::log10(magnitude); }
double Degrees(double radians) { return radians * 180 / kPi; }

FrequencyCurve Curve(QString name, QColor colour, Qt::PenStyle style, qreal width, std::vector<QPointF> points,
                     bool fits = true) {
    return {std::move(name), colour, style, width, std::move(points), fits};
}

std::vector<QPointF> Circle(QPointF centre, double radius) {
    std::vector<QPointF> points;
    for (int i = 0; i <= 180; ++i) {
        const double a = 2 * kPi * i / 180;
        points.emplace_back(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
    return points;
}

}  // namespace

RegulatorFrequencyView::RegulatorFrequencyView(QWidget* parent) : QWidget(parent) {
    const QString omega = QStringLiteral("ω, рад/с");
    magnitude_ = new FrequencyChart(FrequencyChart::Axes::LogFrequency, omega, QStringLiteral("|L|, дБ"));
    phase_ = new FrequencyChart(FrequencyChart::Axes::LogFrequency, omega, QStringLiteral("φ, °"));
    nyquist_ = new FrequencyChart(FrequencyChart::Axes::Plane, QStringLiteral("Re L"), QStringLiteral("Im L"));
    nyquist_->setPlaneRange(QRectF(QPointF(-3, -2.5), QPointF(1, 1.5)));
    magnitude_->setFloor(-120);
    // One legend for the three, above them, that wraps rather than cuts
    // names short: the colours are the same in each.
    magnitude_->setLegendShown(false);
    phase_->setLegendShown(false);
    nyquist_->setLegendShown(false);
    legend_ = new QLabel;
    legend_->setObjectName(QStringLiteral("FrequencyLegend"));
    legend_->setTextFormat(Qt::RichText);
    legend_->setWordWrap(true);
    magnitude_->setObjectName(QStringLiteral("MagnitudeChart"));
    phase_->setObjectName(QStringLiteral("PhaseChart"));
    nyquist_->setObjectName(QStringLiteral("NyquistChart"));
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("FrequencyNote"));
    note_->setWordWrap(true);

    auto* bode = new QSplitter(Qt::Vertical);
    bode->addWidget(magnitude_);
    bode->addWidget(phase_);
    auto* both = new QSplitter(Qt::Horizontal);
    both->setObjectName(QStringLiteral("FrequencySplitter"));
    both->addWidget(bode);
    both->addWidget(nyquist_);
    both->setStretchFactor(0, 3);
    both->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(note_);
    layout->addWidget(legend_);
    layout->addWidget(both, 1);
}

QString RegulatorFrequencyView::note() const { return note_->text(); }

void RegulatorFrequencyView::show(const std::shared_ptr<const thermoreg::SampledPlant>& plant,
                                  const std::optional<thermoreg::FopdtModel>& model,
                                  const std::vector<thermoreg::RegulatorRun>& runs, const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    std::vector<FrequencyCurve> mag, ph, ny;
    std::vector<FrequencyMark> magMarks, phMarks, nyMarks;
    std::vector<std::pair<QString, QColor>> legend;
    if (!plant) {
        magnitude_->clear(), phase_->clear(), nyquist_->clear();
        setLegend(legend);
        return;
    }
    std::vector<const thermoreg::PlantPoint*> points;
    for (const thermoreg::PlantPoint& p : plant->Scan())
        if (p.w >= kLowest) points.push_back(&p);
    {
        std::vector<QPointF> m, f, mm, mf;
        for (const thermoreg::PlantPoint* p : points) {
            m.emplace_back(p->w, Db(std::abs(p->p)));
            f.emplace_back(p->w, Degrees(p->phase));
            if (model) {
                mm.emplace_back(p->w, Db(std::abs(thermoreg::ModelResponse(*model, p->w))));
                mf.emplace_back(p->w, Degrees(thermoreg::ModelPhase(*model, p->w)));
            }
        }
        mag.push_back(Curve(QStringLiteral("объект"), kPlantColour, Qt::SolidLine, 2, std::move(m)));
        ph.push_back(Curve(QStringLiteral("объект"), kPlantColour, Qt::SolidLine, 2, std::move(f)));
        legend.emplace_back(QStringLiteral("объект"), kPlantColour);
        if (model) {
            legend.emplace_back(QStringLiteral("модель (штрихи)"), kPlantColour);
            mag.push_back(Curve(QStringLiteral("модель"), kPlantColour, Qt::DashLine, 1.5, std::move(mm), false));
            ph.push_back(Curve(QStringLiteral("модель"), kPlantColour, Qt::DashLine, 1.5, std::move(mf), false));
        }
    }
    const double w0 = points.empty() ? kLowest : points.front()->w, w1 = plant->Nyquist();
    mag.push_back(Curve({}, kGuideColour, Qt::DotLine, 1, {{w0, 0}, {w1, 0}}));
    ph.push_back(Curve({}, kGuideColour, Qt::DotLine, 1, {{w0, -180}, {w1, -180}}));
    ny.push_back(Curve(QStringLiteral("|L| = 1"), kGuideColour, Qt::DotLine, 1, Circle({0, 0}, 1)));
    nyMarks.push_back({Qt::black, QPointF(-1, 0), 9});

    const std::vector<QColor>& palette = CurvePalette();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const thermoreg::RegulatorRun& run = runs[i];
        if (!run.plant || !run.plantMargins || run.plant->SamplePeriod() != plant->SamplePeriod()) continue;
        const QColor colour = palette[i % palette.size()];
        const QString name = QString::fromStdString(run.name);
        legend.emplace_back(name, colour);
        const thermoreg::LoopSettings& s = run.record.Settings();
        std::vector<QPointF> m, f, n;
        thermoreg::RegulatorSweep c(s.gains, s.filter, plant->SamplePeriod());
        for (const thermoreg::PlantPoint* p : points) {
            const Complex l = c.At(p->w) * p->p;
            m.emplace_back(p->w, Db(std::abs(l)));
            f.emplace_back(p->w, Degrees(c.Phase() + p->phase));
            n.emplace_back(l.real(), l.imag());
        }
        mag.push_back(Curve(name + QStringLiteral(": L"), colour, Qt::SolidLine, 1.5, std::move(m)));
        ph.push_back(Curve(name + QStringLiteral(": L"), colour, Qt::SolidLine, 1.5, std::move(f)));
        ny.push_back(Curve(name + QStringLiteral(": L"), colour, Qt::SolidLine, 1.5, std::move(n)));
        const thermoreg::LoopMargins& mg = *run.plantMargins;
        // The gain crossover and the phase margin above −180°; the phase
        // crossover and the gain margin below 0 dB.
        if (mg.gainCrossover && mg.phaseMarginDegrees) {
            const double wc = *mg.gainCrossover, pm = *mg.phaseMarginDegrees;
            magMarks.push_back({colour, QPointF(wc, 0)});
            phMarks.push_back({colour, QPointF(wc, -180 + pm)});
            ph.push_back(Curve({}, colour, Qt::DashLine, 2, {{wc, -180}, {wc, -180 + pm}}));
        }
        if (mg.phaseCrossover && std::isfinite(mg.gainMargin)) {
            const double w180 = *mg.phaseCrossover;
            magMarks.push_back({colour, QPointF(w180, -Db(mg.gainMargin))});
            phMarks.push_back({colour, QPointF(w180, -180)});
            mag.push_back(Curve({}, colour, Qt::DashLine, 2, {{w180, 0}, {w180, -Db(mg.gainMargin)}}));
            nyMarks.push_back({colour, QPointF(-1 / mg.gainMargin, 0)});
        }
        if (mg.ms > 0 && std::isfinite(mg.ms))
            ny.push_back(Curve(name + QStringLiteral(": 1/Ms"), colour, Qt::DashLine, 1, Circle({-1, 0}, 1 / mg.ms)));
    }
    setLegend(legend);
    magnitude_->setCurves(std::move(mag), std::move(magMarks));
    phase_->setCurves(std::move(ph), std::move(phMarks));
    nyquist_->setCurves(std::move(ny), std::move(nyMarks));
}

void RegulatorFrequencyView::setLegend(const std::vector<std::pair<QString, QColor>>& entries) {
    legendNames_.clear();
    QString html;
    for (const auto& [name, colour] : entries) {
        legendNames_ << name;
        html += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2 &nbsp; ")
                    .arg(colour.name(), name.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")));
    }
    legend_->setText(html);
    legend_->setVisible(!entries.empty());
}

QImage RegulatorFrequencyView::render(qreal scale) const {
    if (!(scale > 0)) scale = 1;
    QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    const_cast<RegulatorFrequencyView*>(this)->QWidget::render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace thermoreg

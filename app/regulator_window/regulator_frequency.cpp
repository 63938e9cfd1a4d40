/*
 * Draws the plant, its model and the loops of the runs as two Bode charts and a Nyquist chart
 * under one shared legend. show() rebuilds the curves, marks and legend entries on each call: it
 * picks the plant's usable frequency points, multiplies the regulator's response into them for
 * each run it accepts, and hands the finished lists to the charts. The relay points are the one
 * input kept between calls; setting them draws nothing until the next show(). The legend is a
 * small widget of its own that wraps its entries to the width it is given.
 */
#include "regulator_window/regulator_frequency.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPaintEvent>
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
const QColor kRelayColour(0xd9, 0x5f, 0x02);

// A magnitude of 10 is 20 dB, 1 is 0 dB, and 0 gives minus infinity.
double Db(double magnitude) { return 20 * std::log10(magnitude); }
double Degrees(double radians) { return radians * 180 / kPi; }

FrequencyCurve Curve(QString name, QColor colour, Qt::PenStyle style, qreal width, std::vector<QPointF> points,
                     bool fits = true) {
    return {std::move(name), colour, style, width, std::move(points), fits};
}

// 181 points 2° apart; the last repeats the first angle, which closes the outline.
std::vector<QPointF> Circle(QPointF centre, double radius) {
    std::vector<QPointF> points;
    for (int i = 0; i <= 180; ++i) {
        const double a = 2 * kPi * i / 180;
        points.emplace_back(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
    return points;
}

// Where the plant's response is below this share of Σ|p_i|, P_m is rounding
// noise (its sum is exact to about 1e-15 of Σ|p_i|): from there on the
// plant's curves and the loops' are not drawn. For the default plant about
// −245 dB.
constexpr double kNoiseShare = 1e-12;

// Three significant digits in the system's locale: 4.3832 reads "4,38" where the decimal sign is a
// comma.
QString Figure(double v) { return QLocale::system().toString(v, 'g', 3); }

}  // namespace

// One row (or more, wrapped) of entries, each a stretch of its curve's
// line, as drawn, and its name.
class FrequencyLegend : public QWidget {
public:
    using Entry = FrequencyLegendEntry;
    explicit FrequencyLegend(QWidget* parent = nullptr) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag a layout does not ask heightForWidth, and wrapped rows would get no
        // room.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setEntries(std::vector<Entry> entries) {
        entries_ = std::move(entries);
        // New names can change the number of rows, so the layout has to ask for the height again;
        // update() alone would only repaint.
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(layOut(width).size()) ? rows(width) * rowHeight() + 4 : 0; }
    // Before the first layout the width may be 0, which would put each entry on a row of its own;
    // 400 stands in for it.
    QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }
    QSize minimumSizeHint() const override { return {100, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The same layOut that heightForWidth counts rows with, so the painting fits the height
        // asked for. It gives one rectangle per entry in the same order, which is why index i
        // serves both.
        const std::vector<QRect> places = layOut(width());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const QRect r = places[i];
            const int mid = r.center().y();
            if (entries_[i].point) {
                painter.setPen(QPen(Qt::black, 1));
                painter.setBrush(entries_[i].colour);
                painter.drawEllipse(QPointF(r.left() + kSample / 2.0, mid), 4, 4);
                painter.setBrush(Qt::NoBrush);
            } else {
                painter.setPen(QPen(entries_[i].colour, 2, entries_[i].style, Qt::FlatCap));
                painter.drawLine(r.left(), mid, r.left() + kSample, mid);
            }
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(r.left() + kSample + 4, r.top(), r.width() - kSample - 4, r.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, entries_[i].name);
        }
    }

private:
    static constexpr int kSample = 28, kGap = 16;
    int rowHeight() const { return fontMetrics().height() + 4; }
    int rows(int width) const {
        int n = 0;
        // The row index is read back from the rectangle's top: with rows 20 px high, a top of 20
        // is the second row, so n becomes 2.
        for (const QRect& r : layOut(width)) n = std::max(n, r.top() / rowHeight() + 1);
        return n;
    }
    std::vector<QRect> layOut(int width) const {
        std::vector<QRect> places;
        int x = 2, y = 0;
        for (const Entry& e : entries_) {
            const int w = kSample + 4 + fontMetrics().horizontalAdvance(e.name);
            // The x > 2 test keeps an entry wider than the widget at the start of its row instead
            // of leaving an empty row above it. At width 200 with entries 90 wide, the first
            // starts at 2 and the second at 108, ending at 198; the third would start at 214 and
            // wraps.
            if (x > 2 && x + w > width) x = 2, y += rowHeight();
            places.emplace_back(x, y, w, rowHeight());
            x += w + kGap;
        }
        return places;
    }
    std::vector<Entry> entries_;
};

RegulatorFrequencyView::RegulatorFrequencyView(QWidget* parent) : QWidget(parent) {
    const QString omega = QStringLiteral("ω, рад/с");
    magnitude_ = new FrequencyChart(FrequencyChart::Axes::LogFrequency, omega, QStringLiteral("|P|, |L|, дБ"));
    phase_ = new FrequencyChart(FrequencyChart::Axes::LogFrequency, omega, QStringLiteral("arg P, arg L, °"));
    nyquist_ = new FrequencyChart(FrequencyChart::Axes::Plane, QStringLiteral("Re L"), QStringLiteral("Im L"));
    // A square of 4 by 4, real part −3 to 1 and imaginary part −2.5 to 1.5, which puts the point
    // −1 midway across.
    nyquist_->setPlaneRange(QRectF(QPointF(-3, -2.5), QPointF(1, 1.5)));
    magnitude_->setFloor(-120);
    // One legend for the three, above them, that wraps rather than cuts
    // names short: the colours are the same in each.
    magnitude_->setLegendShown(false);
    phase_->setLegendShown(false);
    nyquist_->setLegendShown(false);
    legend_ = new FrequencyLegend;
    legend_->setObjectName(QStringLiteral("FrequencyLegend"));
    // One ω for both Bode charts: a zoom or a pan in either moves the other's.
    const auto follow = [](FrequencyChart* from, FrequencyChart* to) {
        // The charts are connected in both directions, so this relies on setXRange staying silent
        // when the range does not change; otherwise the two would keep signalling each other.
        connect(from, &FrequencyChart::viewChanged, to, [from, to] {
            const QRectF r = from->range();
            // When one chart returns to its full view, the other is reset too rather than left
            // zoomed onto the same range. The ends are then set by hand only if the two full views
            // differ.
            if (!from->isZoomed() && to->isZoomed()) {
                to->resetZoom();
                if (to->range().left() == r.left() && to->range().right() == r.right()) return;
            }
            to->setXRange(r.left(), r.right());
        });
    };
    follow(magnitude_, phase_);
    follow(phase_, magnitude_);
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
    // Only the charts have a stretch factor, so they take the spare height while the note and the
    // legend keep to what they need.
    layout->addWidget(both, 1);
}

QString RegulatorFrequencyView::note() const { return note_->text(); }

// Declaring show with these parameters hides QWidget::show() for callers of this type; showing the
// widget needs setVisible or a qualified call. Without a plant the model and the runs are ignored,
// and at most the relay points are drawn, with the unit circle for scale.
void RegulatorFrequencyView::show(const std::shared_ptr<const thermoreg::SampledPlant>& plant,
                                  const std::optional<thermoreg::FopdtModel>& model,
                                  const std::vector<thermoreg::RegulatorRun>& runs, const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    std::vector<FrequencyCurve> mag, ph, ny;
    std::vector<FrequencyMark> magMarks, phMarks, nyMarks;
    std::vector<FrequencyLegend::Entry> legend;
    if (!plant) {
        magnitude_->clear(), phase_->clear();
        // The relay test's points need no plant of the window's.
        addRelayPoints(nyMarks, legend);
        if (nyMarks.empty())
            nyquist_->clear();
        else
            nyquist_->setCurves({Curve({}, kGuideColour, Qt::DotLine, 1, Circle({0, 0}, 1))}, std::move(nyMarks));
        setLegend(legend);
        return;
    }
    // The band up to where P_m becomes rounding noise.
    double pulseSum = 0;
    // The limit scales with the plant: if the absolute values sum to 2, points below 2e-12 count
    // as noise.
    for (const double p : plant->Pulse()) pulseSum += std::abs(p);
    const double noise = pulseSum * kNoiseShare;
    // These point into the plant's scan rather than copy it, so Scan() must hand out storage that
    // the plant keeps.
    std::vector<const thermoreg::PlantPoint*> points;
    bool cut = false;
    for (const thermoreg::PlantPoint& p : plant->Scan()) {
        if (p.w < kLowest) continue;
        // The scan ends at the first point below the limit, even if later ones rise above it
        // again, so the curves stay in one piece.
        if (std::abs(p.p) < noise) {
            cut = true;
            break;
        }
        points.push_back(&p);
    }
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
        legend.push_back({cut ? QStringLiteral("объект P (до уровня шума округления)") : QStringLiteral("объект P"),
                          kPlantColour, Qt::SolidLine});
        if (model) {
            legend.push_back({QStringLiteral("модель"), kPlantColour, Qt::DashLine});
            mag.push_back(Curve(QStringLiteral("модель"), kPlantColour, Qt::DashLine, 1.5, std::move(mm), false));
            ph.push_back(Curve(QStringLiteral("модель"), kPlantColour, Qt::DashLine, 1.5, std::move(mf), false));
        }
    }
    // The first and last points serve as the ends of the guide lines, which needs the scan in
    // ascending ω. With no points left, the guides run from kLowest to the Nyquist frequency.
    const double w0 = points.empty() ? kLowest : points.front()->w, w1 = points.empty() ? plant->Nyquist() : points.back()->w;
    mag.push_back(Curve({}, kGuideColour, Qt::DotLine, 1, {{w0, 0}, {w1, 0}}));
    ph.push_back(Curve({}, kGuideColour, Qt::DotLine, 1, {{w0, -180}, {w1, -180}}));
    ny.push_back(Curve(QStringLiteral("|L| = 1"), kGuideColour, Qt::DotLine, 1, Circle({0, 0}, 1)));
    nyMarks.push_back({Qt::black, QPointF(-1, 0), 9});

    const std::vector<QColor>& palette = CurvePalette();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const thermoreg::RegulatorRun& run = runs[i];
        // A run at another sample period cannot use these points, because its loop is the
        // regulator's response times the plant's at the same period.
        if (!run.plant || !run.plantMargins || run.plant->SamplePeriod() != plant->SamplePeriod()) continue;
        // The remainder keeps the index inside the palette: with 8 colours, run colour 9 takes
        // entry 1. The palette must not be empty.
        const QColor colour = palette[std::size_t(run.colour) % palette.size()];
        const QString name = QString::fromStdString(run.name);
        legend.push_back({name + QStringLiteral(": L"), colour, Qt::SolidLine});
        const thermoreg::LoopSettings& s = run.record.Settings();
        std::vector<QPointF> m, f, n;
        thermoreg::RegulatorSweep c(s.gains, s.filter, plant->SamplePeriod());
        for (const thermoreg::PlantPoint* p : points) {
            // At() comes before Phase(), which takes no frequency and belongs to the point just
            // evaluated.
            const Complex l = c.At(p->w) * p->p;
            m.emplace_back(p->w, Db(std::abs(l)));
            // The two phases are added instead of taking the angle of l, which would fold into
            // ±180°: −100° and −120° give −220° here, where the angle would read 140°.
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
            // A margin of 58.8° puts the mark at −121.2°, and the dashed segment below joins it to
            // the −180° line.
            phMarks.push_back({colour, QPointF(wc, -180 + pm), 8, QStringLiteral("PM %1°").arg(Figure(pm))});
            ph.push_back(Curve({}, colour, Qt::DashLine, 2, {{wc, -180}, {wc, -180 + pm}}));
        }
        // An infinite gain margin has no place on the charts, so it gets neither mark nor segment.
        if (mg.phaseCrossover && std::isfinite(mg.gainMargin)) {
            const double w180 = *mg.phaseCrossover;
            // At the phase crossover |L| is 1/GM: a margin of 4.38 puts the mark at about −12.8 dB
            // here and at −0.228 on the Nyquist plot's real axis.
            magMarks.push_back({colour, QPointF(w180, -Db(mg.gainMargin)), 8, QStringLiteral("GM %1").arg(Figure(mg.gainMargin))});
            phMarks.push_back({colour, QPointF(w180, -180)});
            mag.push_back(Curve({}, colour, Qt::DashLine, 2, {{w180, 0}, {w180, -Db(mg.gainMargin)}}));
            nyMarks.push_back({colour, QPointF(-1 / mg.gainMargin, 0)});
        }
        // Ms is the largest |1/(1 + L)|, so the curve of L comes no closer to −1 than 1/Ms; an Ms
        // of 2 gives a circle of radius 0.5.
        if (mg.ms > 0 && std::isfinite(mg.ms))
            ny.push_back(Curve(name + QStringLiteral(": 1/Ms"), colour, Qt::DashLine, 1, Circle({-1, 0}, 1 / mg.ms)));
    }
    addRelayPoints(nyMarks, legend);
    setLegend(legend);
    // The lists are moved out here, so anything that adds to them has to come earlier.
    magnitude_->setCurves(std::move(mag), std::move(magMarks));
    phase_->setCurves(std::move(ph), std::move(phMarks));
    nyquist_->setCurves(std::move(ny), std::move(nyMarks));
}

void RegulatorFrequencyView::addRelayPoints(std::vector<FrequencyMark>& marks,
                                            std::vector<FrequencyLegendEntry>& legend) const {
    if (!relayPoints_) return;
    const RelayNyquistPoints& p = *relayPoints_;
    marks.push_back({kRelayColour, QPointF(p.relay.real(), p.relay.imag()), 9, QStringLiteral("−1/N(a)")});
    legend.push_back({QStringLiteral("релейный эксперимент"), kRelayColour, Qt::SolidLine, true});
    // The gain is a divisor, so zero, negative and infinite values are left out. A gain of 33.7
    // lands at about −0.0297.
    if (p.plantUltimateGain && *p.plantUltimateGain > 0 && std::isfinite(*p.plantUltimateGain)) {
        marks.push_back({kPlantColour, QPointF(-1 / *p.plantUltimateGain, 0), 9, QStringLiteral("−1/Ku")});
        legend.push_back({QStringLiteral("объект: точная точка"), kPlantColour, Qt::SolidLine, true});
    }
}

// Names and styles are stored in step, one of each per entry, for the accessors. An empty legend
// is hidden and so takes no room in the layout.
void RegulatorFrequencyView::setLegend(const std::vector<FrequencyLegend::Entry>& entries) {
    legendNames_.clear();
    legendStyles_.clear();
    for (const FrequencyLegend::Entry& e : entries) {
        legendNames_ << e.name;
        legendStyles_.push_back(e.style);
    }
    legend_->setEntries(entries);
    legend_->setVisible(!entries.empty());
}

QImage RegulatorFrequencyView::render(qreal scale) const {
    // Written as a negation so that NaN falls back to 1 as well as zero and negative scales.
    if (!(scale > 0)) scale = 1;
    QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the widget paints in its own coordinates and still fills the image: 800
    // by 600 at scale 2 gives 1600 by 1200 pixels. It goes back to 1 afterwards, so the returned
    // image measures in plain pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    // The base class's render is not const, hence the cast, and this class's own render hides it,
    // hence the qualified name.
    const_cast<RegulatorFrequencyView*>(this)->QWidget::render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace thermoreg

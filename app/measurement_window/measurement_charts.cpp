/*
 * Feeds three stacked charts from one shared record and keeps their time ranges, right edges and
 * shaded spans alike. showRecord has to come first: showModel and showResponse draw nothing unless
 * their values match the record in length. The model's and the response's curves lie on the output
 * chart and are held by handles, where 0 stands for none, so each can be replaced without touching
 * the other. Data goes to the charts together with a shared owner.
 */
#include "measurement_window/measurement_charts.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "chart/temperature_chart.h"

namespace thermoreg {

namespace {

const QColor kRecordColour(0, 0, 121);
const QColor kModelColour(255, 140, 0);
const QColor kResidualColour(0x00, 0x72, 0xB2);
const QColor kInputColour(0x00, 0x9E, 0x73);
const QColor kResponseColour(0xCC, 0x79, 0xA7);

}  // namespace

MeasurementCharts::MeasurementCharts(QWidget* parent)
    : QObject(parent), output_(new TemperatureChart(parent)), residual_(new TemperatureChart(parent)),
      input_(new TemperatureChart(parent)) {
    output_->setObjectName(QStringLiteral("OutputChart"));
    residual_->setObjectName(QStringLiteral("ResidualChart"));
    input_->setObjectName(QStringLiteral("InputChart"));
    const QString time = QStringLiteral("t, с");
    output_->setTitles(QStringLiteral("Выход объекта y и модель"), time, QStringLiteral("y"));
    residual_->setTitles(QStringLiteral("Остатки y − модель на выбранном участке"), time, QStringLiteral("e"));
    input_->setTitles(QStringLiteral("Вход u"), time, QStringLiteral("u"));
    for (TemperatureChart* chart : {output_, residual_, input_}) {
        chart->setValueMargin(0.05);
        chart->setLabelsGrouped(false);
        chart->setSpanSelection(true);
        connect(chart, &TemperatureChart::spanSelected, this, &MeasurementCharts::spanSelected);
    }
    output_->setLegendFrom(2);
    // The chart that needs the most room on the right decides for all three; otherwise their plots
    // would end at different places and equal times would not line up.
    const auto shareRightEdge = [this] {
        const int room =
            std::max({output_->neededRightRoom(), residual_->neededRightRoom(), input_->neededRightRoom()});
        for (TemperatureChart* chart : {output_, residual_, input_}) chart->setRightRoomAtLeast(room);
    };
    for (TemperatureChart* chart : {output_, residual_, input_})
        connect(chart, &TemperatureChart::rightRoomChanged, this, shareRightEdge);
    // Called once directly, because the titles and settings above were applied before the signals
    // were connected.
    shareRightEdge();
}

void MeasurementCharts::showRecord(std::shared_ptr<const thermoreg::MeasuredRecord> record) {
    // The curves are taken off while record_ still holds the times they were given; only then is
    // the record replaced.
    clearModel();
    showResponse(nullptr);
    record_ = std::move(record);
    if (!record_ || record_->Size() == 0) {
        for (TemperatureChart* chart : {output_, residual_, input_}) {
            chart->clearSeries();
            chart->setTimeRange(std::nullopt);
        }
        return;
    }
    // The residual chart gets the whole range too, although its series may cover just the fitted
    // part.
    const std::pair<double, double> range{record_->time.front(), record_->time.back()};
    for (TemperatureChart* chart : {output_, residual_, input_}) chart->setTimeRange(range);
    output_->setSeries(record_->time, record_->output, record_, QStringLiteral("Измерения y (объект)"));
    input_->setSeries(record_->time, record_->input, record_, QStringLiteral("Вход u"));
}

void MeasurementCharts::showModel(std::shared_ptr<const std::vector<double>> model, std::size_t first,
                                  std::size_t last, const QString& name) {
    clearModel();
    // The old model is already gone here, so values that do not fit the record leave the chart
    // without a model curve.
    if (!record_ || !model || model->size() != record_->Size()) return;
    ChartCurve curve;
    curve.name = name;
    curve.colour = kModelColour;
    curve.style = Qt::DashLine;
    curve.width = 2;
    curve.times = record_->time;
    curve.values = *model;
    curve.owner = model;
    curve.overSeries1 = true;
    modelCurve_ = output_->addCurve(std::move(curve));

    // A part that reaches past the record is cut to it. An empty part leaves the model's curve up
    // and the residuals blank.
    last = std::min(last, record_->Size());
    if (first >= last) return;
    struct Residuals {
        std::shared_ptr<const thermoreg::MeasuredRecord> record;  // the times
        std::vector<double> values;
    };
    auto residuals = std::make_shared<Residuals>();
    residuals->record = record_;
    residuals->values.resize(last - first);
    // Residuals count from the start of the part: with first 100 and last 400 there are 300, and
    // values[0] belongs to sample 100.
    for (std::size_t i = first; i < last; ++i) residuals->values[i - first] = record_->output[i] - (*model)[i];
    // Both spans are made before residuals is moved into setSeries, since the order in which
    // arguments are evaluated is not fixed. The moved pointer keeps the record and the values
    // alive together.
    const std::span<const double> times = std::span<const double>(record_->time).subspan(first, last - first);
    const std::span<const double> values = residuals->values;
    residual_->setSeries(times, values, std::move(residuals), QStringLiteral("Остатки"));
}

void MeasurementCharts::showResponse(std::shared_ptr<const std::vector<double>> values, const QString& name) {
    // Removal comes before the checks, so passing null is the way to take the response away.
    if (responseCurve_) output_->removeCurve(responseCurve_);
    responseCurve_ = 0;
    if (!record_ || !values || values->size() != record_->Size()) return;
    ChartCurve curve;
    curve.name = name;
    curve.colour = kResponseColour;
    curve.style = Qt::DotLine;
    curve.width = 2;
    curve.times = record_->time;
    curve.values = *values;
    curve.owner = std::move(values);
    curve.overSeries1 = true;
    responseCurve_ = output_->addCurve(std::move(curve));
}

void MeasurementCharts::clearModel() {
    if (modelCurve_) output_->removeCurve(modelCurve_);
    modelCurve_ = 0;
    residual_->clearSeries();
}

void MeasurementCharts::setSpan(std::optional<std::pair<double, double>> span) {
    for (TemperatureChart* chart : {output_, residual_, input_}) chart->setSpan(span);
}

QImage MeasurementCharts::render(qreal scale) const {
    const QImage top = output_->render(scale), middle = residual_->render(scale), bottom = input_->render(scale);
    QImage image(std::max({top.width(), middle.width(), bottom.width()}), top.height() + middle.height() + bottom.height(),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and a chart narrower than the widest one would leave a
    // strip of them.
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawImage(0, 0, top);
    p.drawImage(0, top.height(), middle);
    p.drawImage(0, top.height() + middle.height(), bottom);
    return image;
}

}  // namespace thermoreg

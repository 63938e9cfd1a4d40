/*
 * Shows the snapshots of a run as a slice that can be stepped through, played and saved, and
 * starts further runs for the curve of a chosen cell. The slider's value is the one record of
 * which snapshot is current; updateFrame() carries it to the map, the scale, the time label, the
 * buttons and the time signals. snapshots_ points into record_, or into the record of fieldRun_
 * when the run shown kept no field, so it must change together with its owner. While a run goes
 * on, refresh() has to be called to take in new snapshots. Cells are 0-based in here and 1-based
 * in the run's inputs, the texts and cellChosen().
 */
#include "field_window/field_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "chart/chart_arithmetic.h"
#include "field_window/field_heat_map.h"
#include "field_window/field_sensor_run.h"
#include "field/field_text.h"
#include "common/file_save.h"
#include "text/temperature_text.h"

namespace thermoreg {

using thermoreg::FieldPlane;
using thermoreg::FieldSlice;
using thermoreg::GridCell;

namespace {

// A whole run plays in about ten seconds, at most a hundred frames a second.
constexpr int kPlayMs = 10000;
constexpr int kShortestFrameMs = 10;

// One dialog for all windows, made at first use; setSaveFileDialog() therefore changes it for
// every one of them.
SavePathDialog& SaveDialog() {
    static SavePathDialog dialog;
    return dialog;
}

// Run inputs count from 1, grid cells from 0: sensor 5, 5, 5 is cell 4, 4, 4.
GridCell ZeroBased(const thermoreg::SensorPosition& s) { return {s.x - 1, s.r - 1, s.f - 1}; }

}  // namespace

void FieldWindow::setSaveFileDialog(SaveFileDialog dialog) { SaveDialog().replace(std::move(dialog)); }

// sensor_ is taken from inputs_, so inputs_ has to be declared before it in the class: members are
// initialised in that order, not in the order written here.
FieldWindow::FieldWindow(std::function<void(const QString&)> showError, QWidget* parent)
    : QWidget(parent, Qt::Window),
      showError_(std::move(showError)),
      sensor_(ZeroBased(inputs_.sensor)),
      separator_(thermoreg::UserDecimalSeparator()),
      sensorRun_(std::make_unique<FieldSensorRun>()),
      fieldRun_(std::make_unique<FieldSensorRun>()) {
    setWindowTitle(QString::fromUtf16(kFieldWindowTitle));

    map_ = new FieldHeatMap(this);
    map_->setDecimalSeparator(QString::fromStdString(separator_));
    plane_ = new QComboBox(this);
    // Each item carries its plane as data, and setPlane() looks items up by it, so their order in
    // the list does not matter.
    plane_->addItem(QStringLiteral("X–R при F датчика"), int(FieldPlane::XR));
    plane_->addItem(QStringLiteral("X–F при R датчика"), int(FieldPlane::XF));
    plane_->addItem(QStringLiteral("R–F при X датчика"), int(FieldPlane::RF));
    ownRangeBox_ = new QCheckBox(QStringLiteral("Шкала по кадру"), this);
    ownRangeBox_->setToolTip(QStringLiteral("От наименьшей до наибольшей температуры кадра вместо 0 … вход"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 0);
    play_ = new QPushButton(QStringLiteral("Пуск"), this);
    time_ = new QLabel(this);
    time_->setMinimumWidth(160);
    hover_ = new QLabel(this);
    hover_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long value must not widen the window under the pointer.
    hover_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hover_->setMinimumHeight(hover_->fontMetrics().height());
    addCurve_ = new QPushButton(QString::fromUtf16(kAddCurveButton), this);
    addCurve_->setEnabled(false);
    addCurve_->setToolTip(QStringLiteral("Сначала щёлкните по ячейке"));
    savePng_ = new QPushButton(QStringLiteral("Сохранить PNG…"), this);
    saveCsv_ = new QPushButton(QStringLiteral("Сохранить CSV…"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Срез:"), this));
    top->addWidget(plane_);
    top->addWidget(ownRangeBox_);
    top->addStretch();
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(play_);
    timeRow->addWidget(slider_, 1);
    timeRow->addWidget(time_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(addCurve_);
    bottom->addStretch();
    bottom->addWidget(savePng_);
    bottom->addWidget(saveCsv_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(map_, 1);
    layout->addLayout(timeRow);
    layout->addWidget(hover_);
    layout->addLayout(bottom);

    // The slider's signal is the usual way to a new frame. Code that changes range and value
    // together blocks it and calls updateFrame() itself.
    connect(slider_, &QSlider::valueChanged, this, [this] { updateFrame(); });
    connect(plane_, &QComboBox::currentIndexChanged, this,
            [this] { setPlane(FieldPlane(plane_->currentData().toInt())); });
    connect(ownRangeBox_, &QCheckBox::toggled, this, [this](bool on) { setOwnRange(on); });
    connect(play_, &QPushButton::clicked, this, [this] { setPlaying(!isPlaying()); });
    connect(&playTimer_, &QTimer::timeout, this, [this] { advancePlay(); });
    connect(map_, &FieldHeatMap::cellHovered, this, [this](int x, int r, int f) { showHover({x, r, f}); });
    connect(map_, &FieldHeatMap::hoverLeft, hover_, &QLabel::clear);
    connect(map_, &FieldHeatMap::cellClicked, this, [this](int x, int r, int f) { chooseCell({x, r, f}); });
    connect(addCurve_, &QPushButton::clicked, this, [this] { addCurve(); });
    connect(sensorRun_.get(), &FieldSensorRun::finished, this,
            [this](std::shared_ptr<const thermoreg::RunRecord> record) {
                // The worker is marked idle before this signal comes, so the button's state is
                // worked out without the run just ended.
                updateAddCurve();
                emit curveReady(std::move(record));
            });
    // The snapshots of a field computed again come in as the main window's
    // do during a run.
    recomputeTimer_.setInterval(33);
    connect(&recomputeTimer_, &QTimer::timeout, this, [this] { refresh(); });
    connect(fieldRun_.get(), &FieldSensorRun::finished, this, [this] {
        // The last refresh() takes in snapshots added since the timer's last tick, and the title
        // then loses its note because the run is no longer going on.
        recomputeTimer_.stop();
        refresh();
        updateTitle();
    });
    connect(savePng_, &QPushButton::clicked, this, [this] {
        const QString path = askPath(QStringLiteral("Сохранить поле в PNG"), QStringLiteral("png"),
                                     QStringLiteral("Изображения PNG (*.png)"));
        if (!path.isEmpty()) savePngTo(path);
    });
    connect(saveCsv_, &QPushButton::clicked, this, [this] {
        const QString path = askPath(QStringLiteral("Сохранить поле в CSV"), QStringLiteral("csv"),
                                     QStringLiteral("Файлы CSV (*.csv)"));
        if (!path.isEmpty()) saveCsvTo(path);
    });

    map_->setSlice(FieldSlice(FieldPlane::XR, sensor_));
    map_->setSensor(sensor_);
    // With no run yet this shows an empty map and turns off playing and saving.
    updateFrame();
    resize(720, 680);
}

FieldWindow::~FieldWindow() = default;

void FieldWindow::setRun(std::shared_ptr<const thermoreg::RunRecord> record, const QString& name) {
    setPlaying(false);
    if (!record) {
        clearRun();
        return;
    }
    // This may free the snapshots that snapshots_ points to, so nothing may read through it until
    // it is set again below.
    stopRecompute();
    record_ = std::move(record);
    runName_ = name;
    inputs_ = record_->Inputs();
    snapshots_ = &record_->Snapshots();
    // Only a finished run that took steps and has no room for snapshots is computed again; one
    // still going on is left alone. The second run keeps the field but not every step.
    if (record_->Finished() && record_->Steps() > 0 && snapshots_->Capacity() == 0) {
        fieldRun_->start(inputs_, thermoreg::RecordKeeps{.everyStep = false, .field = true});
        // start() cannot refuse, since stopRecompute() has just ended any earlier run, and it
        // makes the record before it returns. The pointer is therefore good at once, while the
        // snapshots come in later.
        snapshots_ = &fieldRun_->record()->Snapshots();
        recomputeTimer_.start();
    }
    updateTitle();
    separator_ = thermoreg::UserDecimalSeparator();
    map_->setDecimalSeparator(QString::fromStdString(separator_));
    // The sensor goes first, because setSlice() puts the keyboard's cell by it. The plane chosen
    // for the last run is kept.
    sensor_ = ZeroBased(inputs_.sensor);
    map_->setSensor(sensor_);
    map_->setSlice(FieldSlice(map_->slice().Plane(), sensor_));
    // Another run, so the same cell's curve may be added again once a cell is chosen.
    added_.reset();
    cellChosen_ = false;
    updateAddCurve();
    hover_->clear();
    const QSignalBlocker block(slider_);
    // A slider at 0 of 0 counts as standing at the newest snapshot, so refresh() goes straight to
    // the end: 501 snapshots give a range of 0 to 500 and the value 500.
    slider_->setRange(0, 0);
    slider_->setValue(0);
    refresh();
    // refresh() draws nothing when there are no snapshots or when the newest index equals the one
    // shown for the last run, so the frame is always set here.
    updateFrame();
}

bool FieldWindow::isRecomputing() const { return fieldRun_->isRunning(); }

void FieldWindow::stopRecompute() {
    recomputeTimer_.stop();
    // Waits for the thread and lets go of the record; updateTitle() after it then finds no run
    // going on.
    fieldRun_->stop();
    updateTitle();
}

// The run it shows, as the legend names it: several runs look alike.
void FieldWindow::updateTitle() {
    QString title = QString::fromUtf16(kFieldWindowTitle);
    if (record_ && !runName_.isEmpty()) title += QStringLiteral(" — ") + runName_;
    if (isRecomputing()) title += QStringLiteral(" — расчёт поля…");
    setWindowTitle(title);
}

void FieldWindow::clearRun() {
    stopRecompute();
    setPlaying(false);
    // The pointer goes before the record it may point into. inputs_ stays, so the empty map keeps
    // the scale of the last run's input.
    snapshots_ = nullptr;
    record_.reset();
    runName_.clear();
    updateTitle();
    updateAddCurve();
    const QSignalBlocker block(slider_);
    slider_->setRange(0, 0);
    updateFrame();
}

void FieldWindow::refresh() {
    if (!snapshots_) return;
    const int count = snapshots_->Count();
    if (count == 0) return;
    // Following the newest snapshot unless the user has gone back.
    const bool follow = slider_->value() == slider_->maximum() && !isPlaying();
    {
        const QSignalBlocker block(slider_);
        // `follow` had to be read before this: raising the maximum alone would look as if the user
        // had gone back. From 9 of 9 with 12 snapshots it goes to 11 of 11; from 4 of 9 it stays
        // at 4, with only the range growing.
        slider_->setMaximum(count - 1);
        if (follow) slider_->setValue(count - 1);
    }
    if (follow && shown_ != count - 1) updateFrame();
}

// -1 stands for no frame, and callers test for it before they touch snapshots_.
int FieldWindow::currentIndex() const {
    if (!snapshots_ || snapshots_->Count() == 0) return -1;
    return slider_->value();
}

void FieldWindow::showIndex(int index) {
    if (!snapshots_) return;
    const int last = snapshots_->Count() - 1;
    if (last < 0) return;
    index = std::clamp(index, 0, last);
    // The slider may lag behind the snapshots until the next refresh(), and setValue() would cut
    // the index to the old maximum.
    if (slider_->maximum() < last) {
        const QSignalBlocker block(slider_);
        slider_->setMaximum(last);
    }
    // setValue() signals only a change, so an unchanged index is drawn by hand; otherwise the
    // signal does it, once.
    if (slider_->value() == index) updateFrame();
    else slider_->setValue(index);
}

double FieldWindow::currentTime() const {
    const int index = currentIndex();
    return index < 0 ? 0.0 : thermoreg::StepTime(snapshots_->Step(index));
}

QString FieldWindow::timeText() const {
    if (currentIndex() < 0) return QStringLiteral("t = —");
    // Thousands grouped as on the charts' axes.
    return QStringLiteral("t = %1 с из %2 с")
        .arg(thermoreg::chart::UserNumberText(currentTime()), thermoreg::chart::UserNumberText(inputs_.seconds));
}

void FieldWindow::updateFrame() {
    const int index = currentIndex();
    shown_ = index;
    // The map keeps this pointer and reads it when it paints. setRun() and clearRun() must
    // therefore come here before they return to the event loop, or a paint would read a grid that
    // is gone.
    map_->setFrame(index < 0 ? nullptr : snapshots_->Grid(index).data());
    updateScale();
    time_->setText(timeText());
    const bool haveFrame = index >= 0;
    savePng_->setEnabled(haveFrame);
    saveCsv_->setEnabled(haveFrame);
    play_->setEnabled(haveFrame);
    // A hidden window reports no time even when its frame changes; showEvent() makes up for it
    // when the window appears.
    if (haveFrame && isVisible()) emit timeShown(currentTime());
    else emit timeHidden();
}

void FieldWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (currentIndex() >= 0) emit timeShown(currentTime());
}

void FieldWindow::hideEvent(QHideEvent* event) {
    // Playing would otherwise go on behind a window nobody sees.
    setPlaying(false);
    emit timeHidden();
    QWidget::hideEvent(event);
}

// A field computed again is for the eyes only: closing the window ends that
// work, and the run is computed anew when it is opened again.
void FieldWindow::closeEvent(QCloseEvent* event) {
    // A run that has its field stays, so the window can be shown again as it was.
    if (isRecomputing()) clearRun();
    QWidget::closeEvent(event);
}

void FieldWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// With its own range the scale depends on both frame and slice, so it is worked out again after a
// change of either: updateFrame(), setPlane() and chooseCell() all call this.
void FieldWindow::updateScale() {
    const int index = currentIndex();
    if (ownRange_ && index >= 0) {
        // Held cells outside it are drawn clipped.
        const auto range = map_->slice().ComputedRange(snapshots_->Grid(index));
        map_->setScale(range.low, range.high);
        return;
    }
    const double input = inputs_.inputTemperature;
    // Keeps low at or below high for an input under zero: -20 gives -20 to 0, and 100 gives 0 to
    // 100.
    map_->setScale(std::min(0.0, input), std::max(0.0, input));
}

// The list and the map must agree. A call from code changes the list first, and the list's signal
// calls this again, now with the right item, to set the slice.
void FieldWindow::setPlane(FieldPlane plane) {
    const int item = plane_->findData(int(plane));
    if (plane_->currentIndex() != item) {
        plane_->setCurrentIndex(item);  // comes back here through the signal
        return;
    }
    map_->setSlice(FieldSlice(plane, sensor_));
    updateScale();
}

void FieldWindow::setOwnRange(bool own) {
    ownRange_ = own;
    // setChecked() comes back here through toggled(); by then the box agrees, so the second call
    // goes no deeper.
    if (ownRangeBox_->isChecked() != own) ownRangeBox_->setChecked(own);
    updateScale();
}

void FieldWindow::setPlaying(bool playing) {
    // Asking to play without a frame ends here too, so the timer does not run with nothing to
    // show.
    if (!playing || currentIndex() < 0) {
        playTimer_.stop();
        play_->setText(QStringLiteral("Пуск"));
        return;
    }
    // Pressed at the last frame, it plays again from the start.
    if (slider_->value() >= snapshots_->Count() - 1) showIndex(0);
    // Uses the capacity, not the count, so the pace is the same while a run is still filling its
    // snapshots. Room for 501 gives 19 ms a frame; 5001 would give 1 ms and is held at 10, so it
    // takes 50 s or more.
    playTimer_.start(std::max(kShortestFrameMs, kPlayMs / std::max(1, snapshots_->Capacity())));
    play_->setText(QStringLiteral("Пауза"));
}

void FieldWindow::advancePlay() {
    const int index = currentIndex();
    // Playing that catches up with a run still going on stops as well, at its newest snapshot.
    if (index < 0 || index + 1 >= snapshots_->Count()) {
        setPlaying(false);
        return;
    }
    showIndex(index + 1);
}

void FieldWindow::chooseCell(GridCell cell) {
    sensor_ = cell;
    map_->setSensor(cell);
    // A cell clicked on the map lies on the slice already shown, so the cells stay the same; its
    // other coordinates count once the plane is changed.
    map_->setSlice(FieldSlice(map_->slice().Plane(), cell));
    updateScale();
    cellChosen_ = true;
    updateAddCurve();
    emit cellChosen(cell.x + 1, cell.r + 1, cell.f + 1);
}

bool FieldWindow::addCurve() {
    // added_ is empty until a curve is started, and an empty optional equals no cell, so the first
    // one passes.
    if (!snapshots_ || added_ == sensor_) return false;
    thermoreg::RunInputs inputs = inputs_;
    // Only the sensor differs from the run shown; the other inputs are the same.
    inputs.sensor = {sensor_.x + 1, sensor_.r + 1, sensor_.f + 1};
    if (!sensorRun_->start(inputs)) return false;
    // Set only after start() has agreed: a refusal while another curve is computed must not mark
    // this cell as done.
    added_ = sensor_;
    updateAddCurve();
    return true;
}

void FieldWindow::updateAddCurve() {
    const bool added = added_ == sensor_;
    addCurve_->setEnabled(cellChosen_ && !added && !sensorRun_->isRunning() && snapshots_ != nullptr);
    const bool running = sensorRun_->isRunning();
    // The first reason that holds wins: no cell chosen, then a curve being computed, then a curve
    // already there. With none of them the hint is empty.
    addCurve_->setToolTip(!cellChosen_ ? QStringLiteral("Сначала щёлкните по ячейке")
                          : running    ? (added ? QStringLiteral("Кривая этой точки вычисляется")
                                                : QStringLiteral("Вычисляется кривая другой точки"))
                          : added      ? QStringLiteral("Кривая этой точки уже добавлена; выберите другую ячейку")
                                       : QString());
}

void FieldWindow::showHover(GridCell cell) {
    const int index = currentIndex();
    QString text = QStringLiteral("X = %1, R = %2, F = %3").arg(cell.x + 1).arg(cell.r + 1).arg(cell.f + 1);
    // Without a frame the coordinates are shown alone.
    if (index >= 0)
        text += QStringLiteral(": T = ") +
                QString::fromStdString(thermoreg::TemperatureText(snapshots_->Grid(index)[cell.Index()], separator_)) +
                QStringLiteral(" град.");
    hover_->setText(text);
}

QString FieldWindow::hoverText() const { return hover_->text(); }

QString FieldWindow::askPath(const QString& caption, const QString& extension, const QString& filter) {
    // The time in the name is written with a point whatever the user's separator is.
    const QString name = QStringLiteral("field_t%1.%2")
                             .arg(QString::fromStdString(thermoreg::TemperatureText(currentTime(), ".")), extension);
    return SaveDialog().ask(this, caption, name, filter);
}

bool FieldWindow::reportSave(const QString& path, const std::optional<QString>& failure) {
    return SavePathDialog::finish(path, failure, [this](const QString& message) {
        // The callback may be empty; a failure then shows only in the returned value.
        if (showError_) showError_(QString::fromStdString(thermoreg::ErrorBoxText(message.toStdString())));
    });
}

QString FieldWindow::sliceText() const {
    // The cell the slice passes through gives the one fixed coordinate: f = 4 in the X–R plane
    // reads as F = 5.
    const GridCell t = map_->slice().Through();
    switch (map_->slice().Plane()) {
        case FieldPlane::XR: return QStringLiteral("срез X–R при F = %1").arg(t.f + 1);
        case FieldPlane::XF: return QStringLiteral("срез X–F при R = %1").arg(t.r + 1);
        case FieldPlane::RF: return QStringLiteral("срез R–F при X = %1").arg(t.x + 1);
    }
    return {};
}

// Names the sensor the run was made with, already 1-based, and not a cell chosen since.
QString FieldWindow::inputsText() const {
    return QStringLiteral("Входное воздействие %1 град., датчик X=%2 R=%3 F=%4, время %5 с")
        .arg(thermoreg::chart::UserNumberText(inputs_.inputTemperature))
        .arg(inputs_.sensor.x)
        .arg(inputs_.sensor.r)
        .arg(inputs_.sensor.f)
        .arg(thermoreg::chart::UserNumberText(inputs_.seconds));
}

QString FieldWindow::pngCaption() const {
    return inputsText() + u'\n' + timeText() + QStringLiteral(", ") + sliceText();
}

// A picture read later, away from the window, says which run, time and
// slice it shows: caption lines over the map.
QImage FieldWindow::renderPng(qreal scale) const {
    const QFontMetrics metrics(font());
    const QString caption = pngCaption();
    const int width = map_->width();
    // Measured with the width, flags and font used for drawing below, so the wrapped caption fits
    // its band; 100000 only leaves the height open. The 8 is spare room.
    const int band =
        metrics.boundingRect(QRect(0, 0, width - 8, 100000), Qt::AlignCenter | Qt::TextWordWrap, caption).height() + 8;
    const QSize size = map_->size() + QSize(0, band);
    QImage image(size * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size), palette().window());
    painter.setFont(font());
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(4, 0, size.width() - 8, band), Qt::AlignCenter | Qt::TextWordWrap, caption);
    // The map is rendered at the same scale and so lands pixel for pixel. With a map of 640 by 520
    // and a band of 48, scale 2 makes a picture of 1280 by 1136.
    painter.drawImage(QPoint(0, band), map_->renderImage(map_->size(), scale));
    return image;
}

bool FieldWindow::savePngTo(const QString& path) {
    if (currentIndex() < 0) return false;
    // Two pixels per unit of the layout each way, whatever the screen's own ratio.
    return reportSave(path, thermoreg::SavePng(path, renderPng(2)));
}

bool FieldWindow::saveCsvTo(const QString& path) {
    const int index = currentIndex();
    if (index < 0) return false;
    // The text is made from the whole grid of this snapshot, not only the slice shown.
    const std::string text = thermoreg::FieldCsvText(snapshots_->Grid(index));
    return reportSave(path, thermoreg::SaveFile(path, QByteArray(text.data(), qsizetype(text.size()))));
}

}  // namespace thermoreg

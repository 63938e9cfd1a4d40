// The window "Поле температуры": the whole body's temperature over a run,
// one slice at a time, from the snapshots the run keeps.
//
// It follows the newest snapshot while a run goes on; the slider and
// play / pause go over the snapshots taken. A click on a cell chooses it as
// the sensor (the main window's lists follow), "Добавить кривую этой точки"
// computes that sensor's curve for the chart.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "field/field_slice.h"
#include "common/save_path_dialog.h"
#include "run/simulation_run.h"

class QCheckBox;
class QImage;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
namespace thermoreg {

class FieldHeatMap;
class FieldSensorRun;

inline constexpr char16_t kFieldWindowTitle[] = u"Поле температуры";
inline constexpr char16_t kAddCurveButton[] = u"Добавить кривую этой точки";

class FieldWindow : public QWidget {
    Q_OBJECT
public:
    // `showError` shows a message in an error box (titled with this
    // window's name: the caller's box says whose it is). Esc closes it.
    explicit FieldWindow(std::function<void(const QString&)> showError, QWidget* parent = nullptr);
    ~FieldWindow() override;

    // The run to show, from its record (shared with the run, which may still
    // be taking snapshots). A finished run kept without its field (a pinned
    // one) is run again on a worker for it: the run is deterministic, and
    // its snapshots come as they are taken.
    // `name` names the run in the title (as the main chart's legend does).
    void setRun(std::shared_ptr<const thermoreg::RunRecord> record, const QString& name = {});
    // The field is being computed again.
    bool isRecomputing() const;
    const std::shared_ptr<const thermoreg::RunRecord>& record() const { return record_; }
    // Forgets the run (no cells shown).
    void clearRun();

    // The snapshot shown, -1 when none.
    int currentIndex() const;
    void showIndex(int index);
    // Model time of the snapshot shown.
    double currentTime() const;

    void setPlane(thermoreg::FieldPlane plane);
    // The scale from the frame's own smallest to largest value instead of
    // from 0 to the input temperature.
    void setOwnRange(bool own);
    bool isPlaying() const { return playTimer_.isActive(); }
    void setPlaying(bool playing);

    // The chosen sensor, 0-based: the run's until a cell is clicked.
    thermoreg::GridCell sensor() const { return sensor_; }
    void chooseCell(thermoreg::GridCell cell);
    // Runs the chosen sensor headless; false while one is being computed.
    bool addCurve();

    FieldHeatMap* heatMap() const { return map_; }
    QString hoverText() const;
    QString timeText() const;

    // The PNG: the map at `scale` under the lines of pngCaption(), so that
    // the picture says what it shows away from the window.
    QImage renderPng(qreal scale) const;
    // Two lines: the run's inputs; its time and slice.
    QString pngCaption() const;
    bool savePngTo(const QString& path);
    bool saveCsvTo(const QString& path);

    // Replaces the platform's save dialog (tests); an empty function restores
    // it. Returns the chosen path, empty when cancelled.
    using SaveFileDialog = SavePathDialog::Replacement;
    static void setSaveFileDialog(SaveFileDialog dialog);

public slots:
    // Takes the snapshots published since the last call (the progress tick).
    void refresh();

signals:
    // The model time shown changed (the chart's marker follows it), or no
    // time is shown: no snapshot yet, or the window was closed.
    void timeShown(double seconds);
    void timeHidden();
    // A cell was clicked: its coordinates, 1-based as the lists.
    void cellChosen(int x, int r, int f);
    // "Добавить кривую этой точки" has its curve: the completed run of the
    // chosen sensor with this run's other inputs.
    void curveReady(std::shared_ptr<const thermoreg::RunRecord> record);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stopRecompute();
    void updateTitle();
    QString inputsText() const;
    QString sliceText() const;
    void updateFrame();
    void updateScale();
    void showHover(thermoreg::GridCell cell);
    void updateAddCurve();
    void advancePlay();
    // True when saved; else the failure's box, and false.
    bool reportSave(const QString& path, const std::optional<QString>& failure);
    QString askPath(const QString& caption, const QString& name, const QString& filter);

    std::function<void(const QString&)> showError_;
    thermoreg::RunInputs inputs_;
    std::shared_ptr<const thermoreg::RunRecord> record_;
    QString runName_;  // record_'s, for the title
    const thermoreg::FieldSnapshots* snapshots_ = nullptr;  // the record's
    thermoreg::GridCell sensor_;
    // The cell whose curve was last added from this run (or is being
    // computed): a second click would pin the same curve again.
    std::optional<thermoreg::GridCell> added_;
    bool cellChosen_ = false;  // since the run was shown
    std::string separator_;
    bool ownRange_ = false;
    int shown_ = -1;  // the snapshot on the map

    FieldHeatMap* map_;
    QComboBox* plane_;
    QCheckBox* ownRangeBox_;
    QSlider* slider_;
    QPushButton* play_;
    QLabel* time_;
    QLabel* hover_;
    QPushButton* addCurve_;
    QPushButton* savePng_;
    QPushButton* saveCsv_;
    QTimer playTimer_;
    std::unique_ptr<FieldSensorRun> sensorRun_;
    std::unique_ptr<FieldSensorRun> fieldRun_;  // the field of a run that did not keep it
    QTimer recomputeTimer_;
};

}  // namespace thermoreg

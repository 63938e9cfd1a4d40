// Unit1: the program's window.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/application_title.h"
#include "common/worker.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QProgressBar;
class QPushButton;

namespace Ui {
class TForm1;
}
namespace thermoreg {
class RecordList;
class TemperatureChart;
class ChartMenu;
class FieldWindow;
class RegulatorWindow;
class MeasurementWindow;
class RunRecord;
class SimulationRun;
class WindowRunView;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* Button2;
    QPushButton* Button3;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit3;
    QLabel* Label4;
    RecordList* Memo1;
    QComboBox* ComboBox1;
    QLabel* Label5;
    QComboBox* ComboBox2;
    QLabel* Label6;
    QComboBox* ComboBox3;
    QLabel* Label7;
    QLabel* Label8;
    TemperatureChart* Chart1;
    QLineSeries* Series1;
    QProgressBar* ProgressBar1;
    QLabel* Label9;

    // Replaces the modal error box (tests); an empty function restores it.
    using ErrorBoxHandler = std::function<void(const QString& caption, const QString& text)>;
    static void setErrorBoxHandler(ErrorBoxHandler handler);

    // True from an accepted click on "Вычислить" until the run has ended.
    bool isRunning() const { return view_ != nullptr; }

    // The record of the last run started (running, stopped or completed),
    // null before the first; it outlives the run. GUI thread.
    std::shared_ptr<const thermoreg::RunRecord> record() const { return record_; }

    // The chart's context menu (characteristics, model, pinned curves, saving).
    ChartMenu* chartMenu() const { return chartMenu_.get(); }

    // "Поле температуры": opened (made the first time) on the current run,
    // or on `record` (a pinned run).
    FieldWindow* showFieldWindow(std::shared_ptr<const thermoreg::RunRecord> record = nullptr);
    FieldWindow* fieldWindow() const;  // null until first opened
    // "Синтез регулятора": a new window for the chart menu's completed run,
    // beside the others.
    RegulatorWindow* showRegulatorWindow();
    RegulatorWindow* regulatorWindow() const;  // the last one opened, while open
    // "Данные измерений": a new window reading `path` on a worker, shown
    // once read; a refused file is said in the measurement window's
    // message box (MeasurementWindow::setMessageBoxHandler) and the window
    // goes. "Открыть измерения…" asks the path; a file dropped on the
    // window opens the same way.
    MeasurementWindow* openMeasurements(const QString& path);
    MeasurementWindow* measurementWindow() const;  // the last one opened, while open
    // "Сохранить как измерения…": the completed run as a logged step test.
    bool saveRunAsMeasurements();

public slots:
    void Button2Click();
    void Button3Click();

signals:
    // Once for every click on "Вычислить", when it has ended: completed,
    // refused or stopped, with every output in place.
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void placeOnScreen();
    void followAreaSize();
    void stopRun();
    void completeRun();
    void showRecord();
    void setInputsEnabled(bool enabled);
    // The error box; `windowName` titles another window's box (the
    // application's title otherwise), shown over `over`.
    void showErrorBox(const QString& text, const QString& windowName = {}, QWidget* over = nullptr);

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<thermoreg::WindowRunView> view_;
    std::unique_ptr<thermoreg::SimulationRun> run_;
    std::shared_ptr<thermoreg::RunRecord> record_;  // of the last run started; the worker writes it
    // The run's; its result is the error it met, if any. Stopped in the
    // destructor, before anything the run touches goes.
    Worker worker_{this};
    std::string workerError_;  // of the last run, from its result
    QTimer progressTimer_;
    int shownSteps_ = 0;     // steps of the run already on the chart
    std::string separator_;  // of the run's numbers
    QWidget* focusBeforeRun_ = nullptr;
    std::unique_ptr<ChartMenu> chartMenu_;
    QPointer<FieldWindow> fieldWindow_;
    QPointer<RegulatorWindow> regulatorWindow_;
    QPointer<MeasurementWindow> measurementWindow_;
    QSize formArea_;     // the client area as the form has it
    QRect chartPlace_;   // Chart1 at the form's size
    std::vector<std::pair<QWidget*, QPoint>> bottomRow_;  // Label9, Button2, ProgressBar1 at the form's size
};

extern TForm1* Form1;

}  // namespace thermoreg

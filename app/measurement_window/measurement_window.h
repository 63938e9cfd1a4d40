// "Данные измерений — FILE": a measured record (time, input, output), a part
// of it chosen, a model identified on it (fopdt, sopdt, ipdt or the best by
// AIC) with its parameters' 95 % intervals, fit figures and residual test,
// the parameters editable with the curve following; the record's own step
// response beside the model where it holds one.
//
// The file is read on a worker, and so is the fit; "Остановить" and closing
// the window end the fit at once. A refused file is told in Russian with its
// line (openRefused) and changes nothing: a window whose first file is
// refused is never shown, one that shows a record keeps it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/save_path_dialog.h"
#include "common/worker.h"
#include "identification/identification.h"
#include "record/record_reader.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace thermoreg {

class RegulatorWindow;

class MeasurementCharts;

// The "Модель" list: the three kinds in ModelKind's order, then this.
inline constexpr int kAutoModelIndex = 3;

class MeasurementWindow : public QWidget {
    Q_OBJECT
public:
    explicit MeasurementWindow(QWidget* parent = nullptr);
    ~MeasurementWindow() override;  // the workers stop and join

    // Reads `path` with `columns` on a worker; recordOpened() or
    // openRefused() follows.
    void openFile(const QString& path, const thermoreg::RecordColumns& columns = {});
    bool isLoading() const;
    const QString& path() const { return path_; }
    const std::shared_ptr<const thermoreg::MeasuredRecord>& record() const { return record_; }
    const thermoreg::RecordColumns& columns() const { return columns_; }
    // The record's own step response at its samples, in its units, where
    // it holds one step from rest to a settled end (measured/record_response.h).
    const std::shared_ptr<const std::vector<double>>& responseCurve() const { return response_; }

    // The part fitted: none where the whole record is.
    const thermoreg::FitWindow& part() const { return part_; }
    void setPart(double from, double to);
    void wholeRecord();  // "Весь ряд"

    bool isFitting() const;
    // The last fit as it came, and the model as shown (edited or not).
    const std::optional<thermoreg::Identification>& identification() const { return fit_; }
    const std::optional<thermoreg::ZohModel<double>>& shownModel() const { return model_; }
    // The figures of the model as shown, over the part it was fitted on.
    const std::optional<thermoreg::FitFigures>& shownFigures() const { return figures_; }
    QString summaryText() const;
    QString warningText() const;  // empty when the residuals are white

    const MeasurementCharts& charts() const { return *charts_; }
    QImage renderCharts(qreal scale) const;

    bool saveCsv();
    bool saveCsvTo(const QString& path);
    bool savePng();
    bool savePngTo(const QString& path);

    // "Синтез регулятора…": the regulator window on this plant (the
    // record's response where it holds one, else the model shown;
    // measured_plant.h), beside this one; null, and a message, where
    // there is none.
    RegulatorWindow* openRegulatorWindow();

    // Replace the modal message box, the save and the open dialogs (tests);
    // an empty function restores them.
    using MessageBoxHandler = std::function<void(const QString& caption, const QString& text)>;
    static void setMessageBoxHandler(MessageBoxHandler handler);
    using SaveFileDialog = SavePathDialog::Replacement;
    static void setSaveFileDialog(SaveFileDialog dialog);
    using OpenFileDialog = std::function<QString(QWidget* parent)>;
    static void setOpenFileDialog(OpenFileDialog dialog);
    // "Открыть измерения…": the path chosen, empty when cancelled.
    static QString askOpenPath(QWidget* parent);
    // Its default size where the screen's free area holds it with its
    // frame, else as large as it holds, at its top left corner.
    void placeOnScreen();
    // The window's message box (or its replacement).
    static void showMessage(QWidget* parent, const QString& text);

public slots:
    void fit();      // "Оценить"
    void stopFit();  // "Остановить": the fit ends, the last result stays

signals:
    void recordOpened();
    void openRefused(const QString& message);
    // Once for every "Оценить" when it has ended: fitted, refused or stopped.
    void fitFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // Esc closes, as the other windows
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void fitPanelWidth();
    void loadFinished();
    void fitEnded();
    void columnChosen();
    void partEdited();
    void parameterEdited();
    void showPart();
    void showFit();
    void showModelCurve();
    void setBusy(bool busy);

    QString path_;
    thermoreg::RecordColumns columns_;
    std::shared_ptr<const thermoreg::MeasuredRecord> record_;
    std::size_t columnCount_ = 0;
    thermoreg::FitWindow part_;
    thermoreg::FitWindow fittedPart_;
    std::optional<thermoreg::Identification> fit_;
    bool fitByAic_ = false;
    std::optional<thermoreg::ZohModel<double>> model_;
    std::optional<thermoreg::FitFigures> figures_;
    std::shared_ptr<const std::vector<double>> modelValues_;
    std::shared_ptr<const std::vector<double>> response_;

    // What the workers leave for the GUI thread, read after their end.
    struct Load;
    struct Fit;
    std::shared_ptr<Load> load_;
    std::shared_ptr<Fit> fitting_;
    // The record's reading and the fit (common/worker.h); stopped and joined
    // in the destructor, before anything else goes.
    Worker loader_{this};
    Worker fitter_{this};

    MeasurementCharts* charts_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QComboBox* timeBox_ = nullptr;
    QComboBox* inputBox_ = nullptr;
    QComboBox* outputBox_ = nullptr;
    QLineEdit* fromEdit_ = nullptr;
    QLineEdit* toEdit_ = nullptr;
    QPushButton* wholeButton_ = nullptr;
    QComboBox* modelBox_ = nullptr;
    QPushButton* fitButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QLabel* warningLabel_ = nullptr;
    QGridLayout* parameterGrid_ = nullptr;
    std::vector<QLineEdit*> parameterEdits_;
    QPushButton* csvButton_ = nullptr;
    QPushButton* pngButton_ = nullptr;
    QPushButton* regulatorButton_ = nullptr;
    bool filling_ = false;  // the window sets the combo boxes, not the user
};

}  // namespace thermoreg

/*
 * Saves a completed run as a step-test CSV: the logging settings are asked first, then the path,
 * then the run is sampled and written. SaveRunAsRecord drives that sequence and returns at the
 * first cancelled dialog, while WriteRunRecord samples and writes without asking and can be called
 * alone. The settings replacement and the save dialog are function-local statics, so whatever is
 * set in them holds for the whole process until it is set again.
 */
#include "measurement_window/record_from_run.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "common/file_save.h"
#include "measurement_window/measurement_text.h"
#include "regulator_window/regulator_fields.h"
#include "run/run_record.h"
#include "run/simulation_run.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

// Returned by reference, so that SetStepTestSettingsDialog writes the very object
// AskStepTestSettings reads.
StepTestSettingsDialog& SettingsHook() {
    static StepTestSettingsDialog dialog;
    return dialog;
}

}  // namespace

SavePathDialog& MeasurementSaveDialog() {
    static SavePathDialog dialog;
    return dialog;
}

void SetStepTestSettingsDialog(StepTestSettingsDialog dialog) { SettingsHook() = std::move(dialog); }

std::optional<thermoreg::StepTestSettings> AskStepTestSettings(QWidget* parent) {
    // An empty std::function tests false, which is how setting an empty one brings the real dialog
    // back.
    if (SettingsHook()) return SettingsHook()(parent);
    const std::string separator = thermoreg::UserDecimalSeparator();
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Сохранить как измерения"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = new QLabel(QStringLiteral("Запись скачка, как её пишет регистратор: t, u, y.\n"
                                           "Скачок входа в момент 10 с."),
                            &dialog);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    auto* sample = new QLineEdit(QStringLiteral("1"), &dialog);
    auto* noise = new QLineEdit(QStringLiteral("0"), &dialog);
    auto* quantum = new QLineEdit(QStringLiteral("0"), &dialog);
    sample->setObjectName(QStringLiteral("SampleEdit"));
    noise->setObjectName(QStringLiteral("NoiseEdit"));
    quantum->setObjectName(QStringLiteral("QuantumEdit"));
    form->addRow(QStringLiteral("Период опроса, с:"), sample);
    form->addRow(QStringLiteral("Шум (СКО), град.:"), noise);
    form->addRow(QStringLiteral("Квант, град.:"), quantum);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Сохранить…"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(buttons);
    // Filled from the lambda below by reference. That holds because exec() blocks until the dialog
    // closes, so every captured local outlives the connection.
    std::optional<thermoreg::StepTestSettings> settings;
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        try {
            // A refused field throws FieldError before accept() is reached, which keeps the dialog
            // open with what was typed.
            settings = thermoreg::ReadStepTestSettings(sample->text().toStdString(), noise->text().toStdString(),
                                                       quantum->text().toStdString(), separator);
            dialog.accept();
        } catch (const thermoreg::FieldError& e) {
            // The label is made at the first refusal and found by name afterwards, so later
            // refusals replace its text instead of stacking labels.
            QLabel* error = dialog.findChild<QLabel*>(QStringLiteral("SettingsError"));
            if (!error) {
                error = new QLabel(&dialog);
                error->setObjectName(QStringLiteral("SettingsError"));
                error->setStyleSheet(QStringLiteral("color: #B00000;"));
                error->setWordWrap(true);
                // The button box is the last item: with note, form and buttons count() is 3, so
                // the label goes in at index 2, just above the buttons.
                layout->insertWidget(layout->count() - 1, error);
            }
            error->setText(QString::fromStdString(e.what()));
        }
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return settings;
}

std::optional<QString> WriteRunRecord(const QString& path, const thermoreg::RunRecord& run,
                                      const thermoreg::StepTestSettings& settings) {
    // The samples are all computed before SaveFile is called, so its callback only formats and
    // writes.
    const std::vector<thermoreg::StepTestSample> log =
        thermoreg::LogStepTest(run.Values(0), double(run.Inputs().inputTemperature), settings);
    return thermoreg::SaveFile(path, [&log](QSaveFile& file) {
        // The first piece that fails ends the writing with false; no later line is tried.
        if (!thermoreg::WritePiece(file, thermoreg::StepTestCsvHeader())) return false;
        for (const thermoreg::StepTestSample& sample : log)
            if (!thermoreg::WritePiece(file, thermoreg::StepTestCsvLine(sample))) return false;
        return true;
    });
}

bool SaveRunAsRecord(QWidget* parent, const thermoreg::RunRecord& run,
                     const std::function<void(const QString&)>& showError) {
    // An unfinished run, or one without steps, returns false before any dialog and without calling
    // showError.
    if (!run.Completed() || run.Steps() == 0) return false;
    const std::optional<thermoreg::StepTestSettings> settings = AskStepTestSettings(parent);
    if (!settings) return false;
    const QString path = MeasurementSaveDialog().ask(parent, QStringLiteral("Сохранить как измерения"),
                                                     QStringLiteral("step-test.csv"),
                                                     QStringLiteral("CSV (*.csv);;Все файлы (*)"));
    if (path.isEmpty()) return false;
    // The record is written while the arguments are evaluated, so finish() receives the outcome,
    // not a task to run.
    return SavePathDialog::finish(path, WriteRunRecord(path, run, *settings), [&showError](const QString& message) {
        showError(QString::fromStdString(thermoreg::ErrorBoxText(message.toStdString())));
    });
}

}  // namespace thermoreg

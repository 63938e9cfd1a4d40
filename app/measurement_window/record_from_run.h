// "Сохранить как измерения…": a completed run of the body written as a
// logger writes a step test (t,u,y, as `thermoreg-run --record`): u = 0
// before the step at 10 s and the input temperature after, the sensor read
// every sample period with Gaussian noise (seed 1) and quantised. Opening it
// gives the body's curve as a measured plant, whose truth is known.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "common/save_path_dialog.h"
#include "record/step_test_log.h"

class QWidget;

namespace thermoreg {

class RunRecord;

// The save dialog the measurement window and this save share.
SavePathDialog& MeasurementSaveDialog();

// A small modal dialog asking the sample period (1 s), the noise (0) and
// the quantum (0); a refused field says why and the dialog stays. None when
// cancelled. Replaceable in tests (an empty function restores it).
using StepTestSettingsDialog = std::function<std::optional<thermoreg::StepTestSettings>(QWidget* parent)>;
void SetStepTestSettingsDialog(StepTestSettingsDialog dialog);
std::optional<thermoreg::StepTestSettings> AskStepTestSettings(QWidget* parent);

// Asks the settings and the path, then writes the record. False when
// cancelled or failed (`showError` has said why).
bool SaveRunAsRecord(QWidget* parent, const thermoreg::RunRecord& run,
                     const std::function<void(const QString&)>& showError);
// Writes the record to `path` without asking.
std::optional<QString> WriteRunRecord(const QString& path, const thermoreg::RunRecord& run,
                                      const thermoreg::StepTestSettings& settings);

}  // namespace thermoreg

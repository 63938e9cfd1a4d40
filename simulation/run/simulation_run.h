// One computation run: read and check the inputs, clear the outputs, step the
// model and report the sensor after every step.
//
// The run talks to its window (or console) only through RunView. Every input
// is converted and checked before any output is touched, in the order input
// temperature, R, X, F, time, so a typo costs nothing:
//
//   "abc" in the input field   -> EConvertError "'abc' is not a valid integer value"
//   "12" as X                  -> ERangeError "Координата X должна быть в пределах от 1 до 11"
//   "0" as the time            -> ERangeError "Время расчета должно быть в пределах от 1 до 10000 сек"
//
// With "200", X = R = F = "5" and "500" s the run takes 50,000 steps of 0.01 s,
// its first four lines read "0", the fifth "2.498396672E-9", and its last line
// and result "119.639900960597".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_record.h"
#include "model/temperature_grid.h"
#include "text/temperature_text.h"
#include "text/text_to_int.h"

namespace thermoreg {

// The texts of one sensor's coordinates.
struct SensorTexts {
    std::string x, r, f;
};

// What the run needs of its window. The texts are what the fields show.
class RunView {
public:
    virtual ~RunView() = default;

    virtual std::string InputTemperatureText() = 0;  // Edit1
    virtual std::string CoordinateXText() = 0;       // ComboBox1
    virtual std::string CoordinateRText() = 0;       // ComboBox2
    virtual std::string CoordinateFText() = 0;       // ComboBox3
    virtual std::string TimeText() = 0;              // Edit2
    // Cells to read besides the window's sensor (the runner's further
    // --sensor options); at most kMaxSensors - 1.
    virtual std::vector<SensorTexts> MoreSensorTexts() { return {}; }

    virtual void ClearSeries() = 0;                    // Series1
    virtual void AppendPoint(double x, double y) = 0;  // Series1, at the end
    virtual void ClearLines() = 0;                     // Memo1
    virtual void AppendLine(std::string_view line) = 0;
    virtual void SetResultText(std::string_view text) = 0;  // Edit3
    virtual void SetProgressMax(int maximum) = 0;           // ProgressBar1
    virtual void SetProgressPosition(int position) = 0;
    virtual void AdvanceProgress(int amount) = 0;
};

// Reads every input through the view and checks it; throws EConvertError or
// ERangeError, having changed nothing. Further sensors are checked after the
// first, each as it, and before the time.
RunInputs ReadRunInputs(RunView& view);

// The range checks ReadRunInputs makes, for a sensor and a run time that did
// not come from texts: ERangeError with the fields' messages.
void CheckSensorPosition(const SensorPosition& sensor);
std::int32_t CheckSeconds(std::int32_t seconds);

// The message as the error box shows it: a "." is added when the message is
// not empty and its last character sorts after "." ("...value" -> "...value.").
std::string ErrorBoxText(std::string_view message);

class SimulationRun {
public:
    // `separator`: the decimal separator of the printed values; "." in place
    // of one that DecimalSeparatorProblem refuses.
    explicit SimulationRun(RunView& view, std::string separator = UserDecimalSeparator());

    // Reads and checks the inputs, then runs into a new record (Record()).
    // True when every step was taken, false when RequestStop cut it short
    // (the result text then stays empty).
    bool Run();
    bool Run(const RunInputs& inputs);
    // Runs the record's inputs into `record`, which has not been run before
    // (checked, as are the inputs: ERangeError as from the fields).
    // A caller that reads the record while the run goes on (another thread)
    // makes it, keeps a copy of the pointer and passes it here.
    bool Run(std::shared_ptr<RunRecord> record);

    // The record of the run in progress or of the last run, null before the
    // first. The pointer itself is not synchronised: read it on the thread
    // that runs, or after that thread is joined.
    const std::shared_ptr<RunRecord>& Record() const { return record_; }

    // May be called from any thread. The run in progress stops before its
    // next step; a request made between runs stops the next run at its
    // start. Each request stops one run: Run clears it when it returns.
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }

private:
    bool Steps(RunRecord& record);

    RunView& view_;
    std::string separator_;
    std::atomic<bool> stop_{false};
    std::shared_ptr<RunRecord> record_;
    ThermalModel model_;
};

}  // namespace thermoreg

/*
 * Takes a simulation from the view's texts to a finished record. The texts become RunInputs, a
 * RunRecord is built from them, and Steps advances the model, writing each step to the record
 * first and to the view second. The three Run overloads end in the one that takes a record, which
 * checks the ranges again for callers that bypass the texts. The view's outputs and record_ stay
 * as they were until those checks pass.
 */
#include "run/simulation_run.h"

#include <stdexcept>

#include "model/extended_float.h"

namespace thermoreg {

namespace {

// Both bounds are allowed: with last = 11, 0 and 12 throw. The message starts from a std::string
// because adding a char to a bare literal would move a pointer instead of appending the letter.
std::int32_t CheckCoordinate(std::int32_t value, char axis, std::int32_t last) {
    if (value < 1 || value > last)
        throw ERangeError(std::string("Координата ") + axis + " должна быть в пределах от 1 до " +
                          std::to_string(last));
    return value;
}

std::int32_t CheckedCoordinate(const std::string& text, char axis, std::int32_t last) {
    return CheckCoordinate(StrToInt(text), axis, last);
}

// R is converted before X and F whatever order the texts were fetched in, so when both R and X are
// bad, R's error is the one thrown.
SensorPosition CheckedSensor(const SensorTexts& texts) {
    SensorPosition s;
    s.r = CheckedCoordinate(texts.r, 'R', kRows);
    s.x = CheckedCoordinate(texts.x, 'X', kPlanes);
    s.f = CheckedCoordinate(texts.f, 'F', kColumns);
    return s;
}

void CheckSensorCount(std::size_t count) {
    if (count > std::size_t(kMaxSensors))
        throw ERangeError("Датчиков может быть не больше " + std::to_string(kMaxSensors));
}

// The same checks on numbers, for inputs that did not come from texts.
void CheckRunInputs(const RunInputs& in) {
    CheckSensorCount(std::size_t(in.SensorCount()));
    for (int i = 0; i < in.SensorCount(); ++i) CheckSensorPosition(in.Sensor(i));
    CheckSeconds(in.seconds);
}

// Clears a stop request however the run ends: a request is used up by the
// run it stops.
class StopClearer {
public:
    explicit StopClearer(std::atomic<bool>& stop) : stop_(stop) {}
    ~StopClearer() { stop_.store(false, std::memory_order_relaxed); }
    StopClearer(const StopClearer&) = delete;
    StopClearer& operator=(const StopClearer&) = delete;

private:
    std::atomic<bool>& stop_;
};

}  // namespace

void CheckSensorPosition(const SensorPosition& s) {
    CheckCoordinate(s.r, 'R', kRows);
    CheckCoordinate(s.x, 'X', kPlanes);
    CheckCoordinate(s.f, 'F', kColumns);
}

std::int32_t CheckSeconds(std::int32_t seconds) {
    if (seconds < kMinSeconds || seconds > kMaxSeconds)
        throw ERangeError("Время расчета должно быть в пределах от " + std::to_string(kMinSeconds) + " до " +
                          std::to_string(kMaxSeconds) + " сек");
    return seconds;
}

RunInputs ReadRunInputs(RunView& view) {
    RunInputs in;
    in.inputTemperature = StrToInt(view.InputTemperatureText());
    // The order follows the fields of SensorTexts (x, r, f); all are strings, so a swap would
    // compile silently.
    in.sensor = CheckedSensor({view.CoordinateXText(), view.CoordinateRText(), view.CoordinateFText()});
    const std::vector<SensorTexts> more = view.MoreSensorTexts();
    CheckSensorCount(1 + more.size());
    for (const SensorTexts& texts : more) in.moreSensors.push_back(CheckedSensor(texts));
    in.seconds = CheckSeconds(StrToInt(view.TimeText()));
    return in;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as unsigned, the bytes of a Cyrillic ending lie above '.', so "... сек" gains a
    // period; as signed chars they would be negative. A final ')' sorts lower and gains none.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

SimulationRun::SimulationRun(RunView& view, std::string separator)
    : view_(view), separator_(DecimalSeparatorProblem(separator).empty() ? std::move(separator) : std::string(".")) {}

bool SimulationRun::Run() {
    // Covers the reading too: if ReadRunInputs throws, the other overloads and their own guard are
    // never reached.
    StopClearer clear(stop_);
    return Run(ReadRunInputs(view_));
}

bool SimulationRun::Run(const RunInputs& inputs) { return Run(std::make_shared<RunRecord>(inputs)); }

bool SimulationRun::Run(std::shared_ptr<RunRecord> record) {
    StopClearer clear(stop_);
    // With more than one step already published, Publish(1) would throw in the middle of the run.
    if (!record || record->Steps() != 0 || record->Finished())
        throw std::invalid_argument("a run needs a fresh record");
    CheckRunInputs(record->Inputs());
    // Set after the checks, so a refused run leaves the previous record in place.
    record_ = std::move(record);
    const bool completed = Steps(*record_);
    record_->Finish(completed);
    return completed;
}

bool SimulationRun::Steps(RunRecord& record) {
    const RunInputs& in = record.Inputs();
    const int steps = record.Capacity();
    view_.ClearSeries();
    view_.ClearLines();
    view_.SetResultText("");
    view_.SetProgressMax(steps);
    view_.SetProgressPosition(0);

    model_.Reset();
    // 0-based cells; the first is the window's.
    int cells[kMaxSensors][3];
    const int sensors = in.SensorCount();
    for (int s = 0; s < sensors; ++s) {
        const SensorPosition& p = in.Sensor(s);
        // Cell takes plane, row, column: X = 11, R = 1, F = 5 becomes 10, 0, 4.
        cells[s][0] = p.x - 1, cells[s][1] = p.r - 1, cells[s][2] = p.f - 1;
    }
    FieldSnapshots& field = record.Snapshots();
    char line[kTemperatureTextMax];
    std::size_t length = 0;
    for (int n = 1; n <= steps; ++n) {
        if (stop_.load(std::memory_order_relaxed)) return false;
        model_.TimeStep(in.inputTemperature);
        const double t = StepTime(n);
        for (int s = 0; s < sensors; ++s)
            record.SetValue(s, n - 1, model_.Cell(cells[s][0], cells[s][1], cells[s][2]));
        if (n == field.NextStep()) field.Take(model_.Temperatures());
        // Has to follow the values and the snapshot: a reader that sees n steps published may read
        // both for step n.
        record.Publish(n);
        const double value = model_.Cell(cells[0][0], cells[0][1], cells[0][2]);
        view_.AppendPoint(t, value);
        length = FormatTemperature(value, separator_, line);
        view_.AppendLine({line, length});
        view_.AdvanceProgress(1);
    }
    view_.SetResultText({line, length});
    return true;
}

}  // namespace thermoreg

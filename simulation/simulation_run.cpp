/*
 * Runs the model for one sensor and reports each step to the view. ReadRunInputs turns the texts
 * into checked numbers, and only then does Run clear the outputs, reset the model and loop: step,
 * read the cell, plot it, print it. The last printed line becomes the result.
 */
#include "simulation_run.h"

#include "extended_float.h"

namespace thermoreg {

namespace {

std::int32_t CheckedCoordinate(const std::string& text, char axis, std::int32_t last) {
    const std::int32_t value = StrToInt(text);
    if (value < 1 || value > last)
        throw ERangeError(std::string("Координата ") + axis + " должна быть в пределах от 1 до " +
                          std::to_string(last));
    return value;
}

}  // namespace

// n * 0.01 with 0.01 in the 64-bit-significand format, in software so that
// every target forms the same time.
double StepTime(int n) {
    // n converts to double exactly, and each time is formed from n itself rather than by adding up
    // steps, so no error accumulates.
    constexpr ExtendedFloat kHundredth = ExtendedFloat::FromBits(0x3ff8, 0xa3d70a3d70a3d70a);
    return double(ExtendedFloat(double(n)) * kHundredth);
}

RunInputs ReadRunInputs(RunView& view) {
    RunInputs in;
    in.inputTemperature = StrToInt(view.InputTemperatureText());
    in.sensor.r = CheckedCoordinate(view.CoordinateRText(), 'R', kRows);
    in.sensor.x = CheckedCoordinate(view.CoordinateXText(), 'X', kPlanes);
    in.sensor.f = CheckedCoordinate(view.CoordinateFText(), 'F', kColumns);
    in.seconds = StrToInt(view.TimeText());
    if (in.seconds < kMinSeconds || in.seconds > kMaxSeconds)
        throw ERangeError("Время расчета должно быть в пределах от " + std::to_string(kMinSeconds) + " до " +
                          std::to_string(kMaxSeconds) + " сек");
    return in;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // A message ending in a digit, such as "до 11", gains a period; one ending in '.' or '!' does
    // not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

SimulationRun::SimulationRun(RunView& view, std::string separator)
    : view_(view), separator_(IsSingleCharacter(separator) ? std::move(separator) : std::string(".")) {}

bool SimulationRun::Run() { return Run(ReadRunInputs(view_)); }

bool SimulationRun::Run(const RunInputs& in) {
    const int steps = in.Steps();
    view_.ClearSeries();
    view_.ClearLines();
    view_.SetResultText("");
    view_.SetProgressMax(steps);
    view_.SetProgressPosition(0);

    model_.Reset();
    // The inputs are taken as already checked. Coordinates count from 1 and cells from 0, so X = 1
    // reads plane 0.
    const int x = in.sensor.x - 1, r = in.sensor.r - 1, f = in.sensor.f - 1;
    char line[kTemperatureTextMax];
    std::size_t length = 0;
    for (int n = 1; n <= steps; ++n) {
        // Tested before the step, so a stop leaves the lines printed so far in place and the
        // result text empty.
        if (stop_.load(std::memory_order_relaxed)) return false;
        model_.TimeStep(in.inputTemperature);
        const double value = model_.Cell(x, r, f);
        view_.AppendPoint(StepTime(n), value);
        length = FormatTemperature(value, separator_, line);
        view_.AppendLine({line, length});
        view_.AdvanceProgress(1);
    }
    view_.SetResultText({line, length});
    return true;
}

}  // namespace thermoreg

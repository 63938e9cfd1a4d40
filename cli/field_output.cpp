/*
 * Turns a time typed by the user into a step number, computes the grid at that step and writes it
 * as text or CSV. The grid is not taken from a finished run: FieldOutputText simulates from the
 * first step on a model of its own, so its cost grows with the step asked for. FieldStep yields a
 * step from 1 to runSteps, or throws.
 */
#include "field_output.h"

#include <cstring>
#include <memory>

#include "field/field_text.h"
#include "option_text.h"
#include "stop_signals.h"

namespace thermoreg {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void RefuseRange(int runSteps) {
    throw ERangeError("Время поля должно быть в пределах от 0.01 до " + TemperatureText(StepTime(runSteps)) +
                      " сек");
}

}  // namespace

int FieldStep(std::string_view text, int runSteps) {
    // Digits, then optionally "." or "," and digits; nothing else.
    const std::size_t point = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto digits = [](std::string_view s) {
        for (char c : s)
            if (!IsDigit(c)) return false;
        // An empty part is not a number, so ".5" and "5." are refused.
        return !s.empty();
    };
    // A negative time is a number, but before the run.
    if (text.size() > 1 && text[0] == '-' && IsDigit(text[1])) RefuseRange(runSteps);
    if (!digits(whole) || (point != std::string_view::npos && !digits(fraction)))
        throw EInputError("Время поля должно быть числом секунд: '" + EchoValue(text) + "'");
    if (fraction.size() > 2 && fraction.find_first_not_of('0', 2) != std::string_view::npos)
        throw ERangeError("Время поля должно быть кратно шагу 0.01 сек: '" + EchoValue(text) + "'");

    // Whole seconds past the longest run are outside whatever their length.
    const std::size_t significant = whole.find_first_not_of('0');
    // At most seven significant digits keep the sum below well inside a long long; leading zeros
    // do not count.
    if (significant != std::string_view::npos && whole.size() - significant > 7) RefuseRange(runSteps);
    long long step = 0;
    for (char c : whole) step = step * 10 + (c - '0');
    step *= kStepsPerSecond;
    // The first fraction digit is worth ten steps, the second one step: "1,25" gives 100 + 20 + 5
    // = step 125, and "1.5" gives step 150.
    if (fraction.size() > 0) step += (fraction[0] - '0') * 10;
    if (fraction.size() > 1) step += fraction[1] - '0';
    if (step < 1 || step > runSteps) RefuseRange(runSteps);
    return int(step);
}

std::string FieldOutputText(const RunInputs& inputs, int step, bool csv, std::string_view separator) {
    auto model = std::make_unique<ThermalModel>();
    for (int n = 1; n <= step; ++n) {
        if (CaughtSignal() != 0) return {};  // nothing to write: the runner dies of it
        model->TimeStep(inputs.inputTemperature);
    }
    const FieldView grid(&model->Temperatures().v[0][0][0], kCells);
    return csv ? FieldCsvText(grid) : FieldLinesText(grid, separator);
}

int PutField(const RunInputs& inputs, int step, bool csv, std::string_view separator, LineWriter& out) {
    const std::string text = FieldOutputText(inputs, step, csv, separator);
    // The empty text left by a caught signal writes nothing, and the result is still 0 unless the
    // writer had failed before.
    if (!out.Put(text) || !out.Flush()) {
        std::fprintf(stderr, "thermoreg-run: writing the field: %s\n", std::strerror(out.Error()));
        return 1;
    }
    return 0;
}

}  // namespace thermoreg

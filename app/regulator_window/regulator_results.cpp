/*
 * Turns a loop's record into what a results table shows: numbers, cell texts and the reasons for
 * cells without a plain number. MakeRegulatorRun works out the model-side figures once and stores
 * them in the run; the plant's margins stay empty until RegulatorSession::marginsCame writes them.
 * The column table holds one reader per column, and ResultValues calls each on a run.
 * ResultReasons starts from those same values, so a reason and its cell judge the same number.
 * ResultText formats a number for a cell and also inside a reason, and GroupThousands works on
 * such a finished text.
 */
#include "regulator_window/regulator_results.h"

#include <cmath>
#include <charconv>

namespace thermoreg {

RegulatorRun MakeRegulatorRun(std::string name, LoopRecord record) {
    // The values follow the order of RegulatorRun's members, so a member added in the middle
    // shifts them. `record` is moved from here: everything below must read run.record.
    RegulatorRun run{std::move(name), 0, std::move(record), std::nullopt, {}, {}, std::nullopt, nullptr};
    const LoopSettings& s = run.record.Settings();
    // Margins can be absent in two ways: there is no fitted model, or ComputeMargins gives none
    // for these gains. ResultReasons tells the two apart by asking Model() again.
    if (run.record.Model()) run.margins = ComputeMargins(s.gains, *run.record.Model(), s.filter);
    run.figures = ComputeLoopFigures(run.record);
    run.predicted = ComputePredictionFigures(run.record);
    return run;
}

namespace {

using C = ResultColumn;
using S = ResultSource;
using Value = std::optional<double>;

// The type of the member pointer picks the overload: this one wraps a plain double, the next
// passes on a field that may itself be empty. Both give none where there are no margins at all.
Value Of(const std::optional<LoopMargins>& m, double LoopMargins::*field) {
    return m ? Value((*m).*field) : std::nullopt;
}
Value Of(const std::optional<LoopMargins>& m, std::optional<double> LoopMargins::*field) {
    return m ? (*m).*field : std::nullopt;
}

// Runs at compile time. The null check also catches a forgotten row: the array's length is fixed,
// so a missing entry leaves a last element with a null `value`.
constexpr bool InColumnOrder(const std::array<ResultColumnEntry, kResultColumns>& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (std::size_t(table[i].column) != i || !table[i].value) return false;
    return true;
}

}  // namespace

namespace {

// Each lambda becomes a plain function pointer, so it may capture nothing and must return exactly
// std::optional<double>; that is why plain numbers are wrapped in Value. A wrapped NaN still
// counts as present, so readers of these values have to test for NaN too.
constexpr std::array<ResultColumnEntry, kResultColumns> kColumnTable = {{
    {C::Overshoot, "Перерегулирование, %", S::Grid, [](const RegulatorRun& r) { return r.figures.overshootPercent; }},
    {C::SettlingTime, "Время регулирования, с", S::Grid, [](const RegulatorRun& r) { return r.figures.settlingTime; }},
    {C::Iae, "IAE, град.·с", S::Grid, [](const RegulatorRun& r) { return Value(r.figures.iae); }},
    {C::Kc, "Kc", S::Regulator, [](const RegulatorRun& r) { return Value(r.record.Settings().gains.kc); }},
    {C::Ti, "Ti, с", S::Regulator, [](const RegulatorRun& r) { return Value(r.record.Settings().gains.ti); }},
    {C::Td, "Td, с", S::Regulator, [](const RegulatorRun& r) { return Value(r.record.Settings().gains.td); }},
    {C::Weight, "b", S::Regulator, [](const RegulatorRun& r) { return Value(r.record.Settings().setpointWeight); }},
    {C::RiseTime, "Время нарастания, с", S::Grid, [](const RegulatorRun& r) { return r.figures.riseTime; }},
    {C::Ise, "ISE, град.²·с", S::Grid, [](const RegulatorRun& r) { return Value(r.figures.ise); }},
    {C::Itae, "ITAE, град.·с²", S::Grid, [](const RegulatorRun& r) { return Value(r.figures.itae); }},
    {C::PeakU, "Наибольшее u, град.", S::Grid, [](const RegulatorRun& r) { return Value(r.figures.peakU); }},
    {C::TimeAtLimit, "Время на пределе, с", S::Grid, [](const RegulatorRun& r) { return Value(r.figures.timeAtLimit); }},
    {C::SteadyError, "Статическая ошибка, град.", S::Grid, [](const RegulatorRun& r) { return Value(r.figures.steadyError); }},
    {C::ModelGainMargin, "Запас по усилению (модель)", S::Model,
     [](const RegulatorRun& r) { return Of(r.margins, &LoopMargins::gainMargin); }},
    {C::ModelPhaseMargin, "Запас по фазе, ° (модель)", S::Model,
     [](const RegulatorRun& r) { return Of(r.margins, &LoopMargins::phaseMarginDegrees); }},
    {C::ModelDelayMargin, "Запас по запаздыванию, с (модель)", S::Model,
     [](const RegulatorRun& r) { return Of(r.margins, &LoopMargins::delayMargin); }},
    {C::ModelMs, "Ms (модель)", S::Model, [](const RegulatorRun& r) { return Of(r.margins, &LoopMargins::ms); }},
    {C::PlantGainMargin, "Запас по усилению (объект)", S::Plant,
     [](const RegulatorRun& r) { return Of(r.plantMargins, &LoopMargins::gainMargin); }},
    {C::PlantPhaseMargin, "Запас по фазе, ° (объект)", S::Plant,
     [](const RegulatorRun& r) { return Of(r.plantMargins, &LoopMargins::phaseMarginDegrees); }},
    {C::PlantDelayMargin, "Запас по запаздыванию, с (объект)", S::Plant,
     [](const RegulatorRun& r) { return Of(r.plantMargins, &LoopMargins::delayMargin); }},
    {C::PlantMs, "Ms (объект)", S::Plant, [](const RegulatorRun& r) { return Of(r.plantMargins, &LoopMargins::ms); }},
    {C::PredictedOvershoot, "Перерегулирование (модель), %", S::Prediction,
     [](const RegulatorRun& r) { return Value(r.predicted.overshootPercent); }},
    {C::PredictedSettlingTime, "Время регулирования (модель), с", S::Prediction,
     [](const RegulatorRun& r) { return Value(r.predicted.settlingTime); }},
    {C::PredictedIae, "IAE (модель), град.·с", S::Prediction, [](const RegulatorRun& r) { return Value(r.predicted.iae); }},
    {C::ModelError, "Ошибка модели, град.", S::Prediction, [](const RegulatorRun& r) { return Value(r.predicted.error); }},
}};
// Code indexes the table and the arrays made from it by std::size_t(column), so a row out of place
// would put a figure under another column's caption.
static_assert(InColumnOrder(kColumnTable), "kResultColumnTable out of the order of ResultColumn");

}  // namespace

// The constexpr copy above exists for the static_assert; this one has external linkage through the
// header's extern declaration. Its initializer is a constant, so it is ready before any dynamic
// initialization reads it.
const std::array<ResultColumnEntry, kResultColumns> kResultColumnTable = kColumnTable;

std::array<std::optional<double>, kResultColumns> ResultValues(const RegulatorRun& run) {
    std::array<std::optional<double>, kResultColumns> values;
    for (const ResultColumnEntry& c : kResultColumnTable) values[std::size_t(c.column)] = c.value(run);
    return values;
}

std::array<std::string, kResultColumns> ResultReasons(const RegulatorRun& run, std::string_view separator) {
    std::array<std::string, kResultColumns> reasons;
    const auto values = ResultValues(run);
    // Returns a reference, so a reason is written by assigning to why(c); a column never assigned
    // keeps its empty string.
    const auto why = [&](C c) -> std::string& { return reasons[std::size_t(c)]; };
    const auto value = [&](C c) { return values[std::size_t(c)]; };
    const LoopSettings& s = run.record.Settings();
    const bool noSetpoint = s.setpoint == 0;
    const std::string zeroSetpoint = "уставка равна 0: доля от неё не определена";
    const std::string noModel = "модель объекта не определена";
    const std::string noCrossing = "|L| нигде не равен 1 (0 дБ): нет частоты среза";
    // Treats NaN like an absent value, as ResultText does when it prints "—". Infinity is not
    // "none", so the infinite cases below have their own tests.
    const auto none = [&](C c) { return !value(c) || std::isnan(*value(c)); };
    // The grid's loop.
    if (none(C::Overshoot)) why(C::Overshoot) = noSetpoint ? zeroSetpoint : "нет шагов";
    if (none(C::SettlingTime)) {
        if (noSetpoint) {
            why(C::SettlingTime) = zeroSetpoint;
        } else {
            const std::optional<double>& e = run.figures.steadyError;
            // The setpoint is not 0 in this branch, so the division is defined. The sign drops
            // out: an error of -4 on a setpoint of 50 gives 8 %. With no error known the share is
            // 0, which leads to the last, general reason; a NaN share fails both comparisons and
            // ends there too.
            const double share = e ? std::fabs(*e / s.setpoint) * 100 : 0;
            // An infinite Ti marks a loop without integral action. It is tested before the next
            // case, which has the same share condition and would otherwise blame the length of the
            // run.
            if (e && share > 2 && std::isinf(s.gains.ti))
                why(C::SettlingTime) = "П-регулятор: контур устанавливается со статической ошибкой " +
                                       ResultText(share, separator) + " % уставки, вне полосы ±2 %";
            else if (e && share > 2)
                why(C::SettlingTime) = "к концу прогона ошибка " + ResultText(share, separator) +
                                       " % уставки, вне полосы ±2 %: прогон короче переходного процесса";
            else
                why(C::SettlingTime) = "к концу прогона датчик не вошёл в полосу ±2 % уставки";
        }
    }
    if (none(C::RiseTime)) why(C::RiseTime) = noSetpoint ? zeroSetpoint : "датчик не достиг 90 % уставки";
    for (C c : {C::Iae, C::Ise, C::Itae, C::PeakU, C::TimeAtLimit, C::SteadyError})
        if (none(c)) why(c) = "нет шагов";
    // This cell shows "∞" rather than "—", yet still gets a reason.
    if (value(C::Ti) && std::isinf(*value(C::Ti))) why(C::Ti) = "без интегральной составляющей (П-регулятор)";
    // The model's margins.
    if (!run.margins) {
        for (C c : {C::ModelGainMargin, C::ModelPhaseMargin, C::ModelDelayMargin, C::ModelMs})
            why(c) = run.record.Model() ? "запасы не вычисляются для этих коэффициентов" : noModel;
    } else {
        // An infinite gain margin is a value, so none() would miss it. The phase and delay margins
        // are empty where |L| has no crossing, hence the different test.
        if (std::isinf(run.margins->gainMargin)) why(C::ModelGainMargin) = "фаза L не достигает −180°";
        if (none(C::ModelPhaseMargin)) why(C::ModelPhaseMargin) = noCrossing;
        if (none(C::ModelDelayMargin)) why(C::ModelDelayMargin) = noCrossing;
    }
    if (run.plantMargins) {
        if (std::isinf(run.plantMargins->gainMargin)) why(C::PlantGainMargin) = "фаза L не достигает −180°";
        if (none(C::PlantPhaseMargin)) why(C::PlantPhaseMargin) = noCrossing;
        if (none(C::PlantDelayMargin)) why(C::PlantDelayMargin) = noCrossing;
    }
    // What the model predicted.
    for (const ResultColumnEntry& entry : kResultColumnTable) {
        const C c = entry.column;
        if (entry.source != S::Prediction || !none(c)) continue;
        // The order of the cases matters: a missing model explains every empty prediction, so it
        // comes first. IAE and the model error are not shares of the setpoint, so a zero setpoint
        // does not explain them and they fall through to "нет шагов".
        why(c) = !run.record.Model()                                      ? noModel
                 : noSetpoint && c != C::PredictedIae && c != C::ModelError ? zeroSetpoint
                 : c == C::PredictedSettlingTime ? "к концу прогона модель не вошла в полосу ±2 % уставки"
                                                 : "нет шагов";
    }
    return reasons;
}

std::string ResultText(const std::optional<double>& value, std::string_view separator) {
    if (!value || std::isnan(*value)) return "—";
    if (std::isinf(*value)) return *value > 0 ? "∞" : "−∞";
    // to_chars: the C locale's separator (QApplication sets the user's) plays
    // no part. Large values are whole numbers rather than "1.2345e+05".
    char buffer[400];
    // From 1e15 on the general format takes over again, to keep cells short: 123456.7 gives
    // "123457", but 2.5e15 with a comma gives "2,5e+15".
    const bool whole = std::fabs(*value) >= 1e5 && std::fabs(*value) < 1e15;
    const auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, std::round(*value),
                                                 std::chars_format::fixed, 0)
                                 : std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::general, 5);
    // If the conversion failed, the range is empty and so is the text.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

std::string GroupThousands(std::string text, std::string_view group) {
    // A text with an exponent is returned whole. One without digits, such as "—", needs no test:
    // start and end both reach its length and the loop below does not run.
    if (group.empty() || text.find_first_of("eE") != std::string::npos) return text;
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    std::size_t start = 0;
    while (start < text.size() && !digit(start)) ++start;
    // The digits end at the decimal separator, so the fraction is never grouped. In "-1234,5"
    // start is 1 and end is 5.
    std::size_t end = start;
    while (end < text.size() && digit(end)) ++end;
    // Goes from right to left, so an insertion does not shift the places still to come, whatever
    // the length of `group`. For "1234567" it inserts at 4, then at 1, giving "1 234 567"; the
    // bound start + 4 keeps a digit before each group and leaves "123" alone.
    for (std::size_t at = end; at >= start + 4; at -= 3) text.insert(at - 3, group);
    return text;
}

}  // namespace thermoreg

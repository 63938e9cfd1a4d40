#include "regulator_window/regulator_results.h"

#include <cmath>
#include <charconv>

namespace thermoreg {

RegulatorRun MakeRegulatorRun(std::string name, LoopRecord record) {
    RegulatorRun run{std::move(name), 0, std::move(record), std::nullopt, {}, {}, std::nullopt, nullptr};
    const LoopSettings& s = run.record.Settings();
    if (run.record.Model()) run.margins = ComputeMargins(s.gains, *run.record.Model(), s.filter);
    run.figures = ComputeLoopFigures(run.record);
    run.predicted = ComputePredictionFigures(run.record);
    return run;
}

std::array<std::optional<double>, kResultColumns> ResultValues(const RegulatorRun& run) {
    const PidGains& g = run.record.Settings().gains;
    const std::optional<LoopMargins>& m = run.margins;
    const std::optional<LoopMargins>& pm = run.plantMargins;
    const LoopFigures& f = run.figures;
    const PredictionFigures& p = run.predicted;
    return {f.overshootPercent,
            f.settlingTime,
            f.iae,
            g.kc,
            g.ti,
            g.td,
            run.record.Settings().setpointWeight,
            f.riseTime,
            f.ise,
            f.itae,
            f.peakU,
            f.timeAtLimit,
            f.steadyError,
            m ? std::optional<double>(m->gainMargin) : std::nullopt,
            m ? m->phaseMarginDegrees : std::nullopt,
            m ? m->delayMargin : std::nullopt,
            m ? std::optional<double>(m->ms) : std::nullopt,
            pm ? std::optional<double>(pm->gainMargin) : std::nullopt,
            pm ? pm->phaseMarginDegrees : std::nullopt,
            pm ? pm->delayMargin : std::nullopt,
            pm ? std::optional<double>(pm->ms) : std::nullopt,
            p.overshootPercent,
            p.settlingTime,
            p.iae,
            p.error};
}

std::array<std::string, kResultColumns> ResultReasons(const RegulatorRun& run, std::string_view separator) {
    std::array<std::string, kResultColumns> why;
    const auto values = ResultValues(run);
    const LoopSettings& s = run.record.Settings();
    const bool noSetpoint = s.setpoint == 0;
    const std::string zeroSetpoint = "уставка равна 0: доля от неё не определена";
    const std::string noModel = "модель объекта не определена";
    const std::string noCrossing = "|L| нигде не равен 1 (0 дБ): нет частоты среза";
    const auto none = [&](std::size_t c) { return !values[c] || std::isnan(*values[c]); };
    // The grid's loop.
    if (none(0)) why[0] = noSetpoint ? zeroSetpoint : "нет шагов";
    if (none(1)) {
        if (noSetpoint) {
            why[1] = zeroSetpoint;
        } else {
            const std::optional<double>& e = run.figures.steadyError;
            const double share = e ? std::fabs(*e / s.setpoint) * 100 : 0;
            if (e && share > 2 && std::isinf(s.gains.ti))
                why[1] = "П-регулятор: контур устанавливается со статической ошибкой " +
                         ResultText(share, separator) + " % уставки, вне полосы ±2 %";
            else if (e && share > 2)
                why[1] = "к концу прогона ошибка " + ResultText(share, separator) +
                         " % уставки, вне полосы ±2 %: прогон короче переходного процесса";
            else
                why[1] = "к концу прогона датчик не вошёл в полосу ±2 % уставки";
        }
    }
    if (none(7)) why[7] = noSetpoint ? zeroSetpoint : "датчик не достиг 90 % уставки";
    for (std::size_t c : {2, 8, 9, 10, 11, 12})
        if (none(c)) why[c] = "нет шагов";
    if (values[4] && std::isinf(*values[4])) why[4] = "без интегральной составляющей (П-регулятор)";
    // The model's margins.
    if (!run.margins) {
        for (std::size_t c = 13; c < 17; ++c) why[c] = run.record.Model() ? "запасы не вычисляются для этих коэффициентов" : noModel;
    } else {
        if (std::isinf(run.margins->gainMargin)) why[13] = "фаза L не достигает −180°";
        if (none(14)) why[14] = noCrossing;
        if (none(15)) why[15] = noCrossing;
    }
    if (run.plantMargins) {
        if (std::isinf(run.plantMargins->gainMargin)) why[17] = "фаза L не достигает −180°";
        if (none(18)) why[18] = noCrossing;
        if (none(19)) why[19] = noCrossing;
    }
    // What the model predicted.
    for (std::size_t c = 21; c < kResultColumns; ++c)
        if (none(c)) why[c] = !run.record.Model() ? noModel
                              : noSetpoint && c != 23 && c != 24 ? zeroSetpoint
                              : c == 22 ? "к концу прогона модель не вошла в полосу ±2 % уставки"
                                        : "нет шагов";
    return why;
}

std::string ResultText(const std::optional<double>& value, std::string_view separator) {
    if (!value || std::isnan(*value)) return "—";
    if (std::isinf(*value)) return *value > 0 ? "∞" : "−∞";
    // to_chars: the C locale's separator (QApplication sets the user's) plays
    // no part. Large values are whole numbers rather than "1.2345e+05".
    char buffer[400];
    const bool whole = std::fabs(*value) >= 1e5 && std::fabs(*value) < 1e15;
    const auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, std::round(*value),
                                                 std::chars_format::fixed, 0)
                                 : std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::general, 5);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

std::string GroupThousands(std::string text, std::string_view group) {
    if (group.empty() || text.find_first_of("eE") != std::string::npos) return text;
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    std::size_t start = 0;
    while (start < text.size() && !digit(start)) ++start;
    std::size_t end = start;
    while (end < text.size() && digit(end)) ++end;
    for (std::size_t at = end; at >= start + 4; at -= 3) text.insert(at - 3, group);
    return text;
}

}  // namespace thermoreg

/*
 * Turns one closed-loop record into a results-table row: the record is measured once, the
 * measurements are laid out as optional numbers in column order, and each number is turned into
 * cell text. The margins on the plant itself are not worked out here; they stay empty until the
 * window fills them in, and the row is then rebuilt from the same run.
 */
#include "regulator_window/regulator_results.h"

#include <cmath>
#include <charconv>

namespace thermoreg {

// The record is moved into the run first, so the settings and the figures are read from
// run.record; the parameter is already moved from.
RegulatorRun MakeRegulatorRun(std::string name, LoopRecord record) {
    RegulatorRun run{std::move(name), std::move(record), std::nullopt, {}, {}, std::nullopt, nullptr};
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
    // Position is the only link to kResultCaptions: the plant's four margins must stay at indices
    // 7 to 10, where kPlantMarginColumn points.
    return {g.kc,
            g.ti,
            g.td,
            m ? std::optional<double>(m->gainMargin) : std::nullopt,
            m ? m->phaseMarginDegrees : std::nullopt,
            m ? m->delayMargin : std::nullopt,
            m ? std::optional<double>(m->ms) : std::nullopt,
            pm ? std::optional<double>(pm->gainMargin) : std::nullopt,
            pm ? pm->phaseMarginDegrees : std::nullopt,
            pm ? pm->delayMargin : std::nullopt,
            pm ? std::optional<double>(pm->ms) : std::nullopt,
            f.iae,
            f.ise,
            f.itae,
            f.overshootPercent,
            f.riseTime,
            f.settlingTime,
            f.peakU,
            f.timeAtLimit,
            f.steadyError,
            p.overshootPercent,
            p.settlingTime,
            p.iae,
            p.error};
}

std::string ResultText(const std::optional<double>& value, std::string_view separator) {
    if (!value || std::isnan(*value)) return "—";
    if (std::isinf(*value)) return *value > 0 ? "∞" : "−∞";
    // to_chars: the C locale's separator (QApplication sets the user's) plays
    // no part. Large values are whole numbers rather than "1.2345e+05".
    char buffer[400];
    // 123456.7 becomes "123457", while 12.34567 goes through the general format and becomes
    // "12.346" before its separator is replaced.
    const bool whole = std::fabs(*value) >= 1e5 && std::fabs(*value) < 1e15;
    const auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, std::round(*value),
                                                 std::chars_format::fixed, 0)
                                 : std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::general, 5);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

}  // namespace thermoreg

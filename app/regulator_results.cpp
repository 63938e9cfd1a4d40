/*
 * Turns a closed-loop record into margins and figures, a row of table values, CSV columns and
 * display text. MakeRegulatorRun() computes the margins and figures once and keeps them beside the
 * record. ResultValues() lists them in a fixed column order with gaps as empty optionals, which
 * ResultText() shows as a dash.
 */
#include "regulator_results.h"

#include <cmath>
#include <vector>

#include "csv.h"
#include <charconv>

namespace thermoreg {

RegulatorRun MakeRegulatorRun(std::string name, LoopRecord record) {
    RegulatorRun run{std::move(name), std::move(record), std::nullopt, {}};
    // Taken from run.record, since the record argument has already been moved from.
    const LoopSettings& s = run.record.Settings();
    // The margins need a fitted model; without one they stay empty and the four margin columns
    // have no value.
    if (run.record.Model()) run.margins = ComputeMargins(s.gains, *run.record.Model(), s.filter);
    run.figures = ComputeLoopFigures(run.record);
    return run;
}

std::array<std::optional<double>, kResultColumns> ResultValues(const RegulatorRun& run) {
    const PidGains& g = run.record.Settings().gains;
    const std::optional<LoopMargins>& m = run.margins;
    const LoopFigures& f = run.figures;
    return {g.kc,
            g.ti,
            g.td,
            m ? std::optional<double>(m->gainMargin) : std::nullopt,
            m ? m->phaseMarginDegrees : std::nullopt,
            m ? m->delayMargin : std::nullopt,
            m ? std::optional<double>(m->ms) : std::nullopt,
            f.iae,
            f.ise,
            f.itae,
            f.overshootPercent,
            f.riseTime,
            f.settlingTime,
            f.peakU,
            f.timeAtLimit,
            f.steadyError};
}

bool WriteLoopRunCsv(const LoopRecord& record, const std::function<bool(std::string_view)>& write) {
    // Read once, so that the setpoint column gets as many rows as the others.
    const int n = record.Steps();
    const std::span<const double> t = record.Times(n);
    const std::vector<double> r(std::size_t(n), record.Setpoint());
    const std::vector<CsvSeries> series = {{"r", t, r},
                                           {"y", t, record.Y(n)},
                                           {"u", t, record.U(n)},
                                           {"face", t, record.Face(n)},
                                           {"y_model", t, record.YModel(n)}};
    return WriteCsv(series, write);
}

std::string ResultText(const std::optional<double>& value, std::string_view separator) {
    if (!value || std::isnan(*value)) return "—";
    if (std::isinf(*value)) return *value > 0 ? "∞" : "−∞";
    // to_chars: the C locale's separator (QApplication sets the user's) plays no part.
    char buffer[40];
    // Five significant digits: with a comma as separator 12.34567 gives 12,346 and 1234567 gives
    // 1,2346e+06.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::general, 5);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

}  // namespace thermoreg

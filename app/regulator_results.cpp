#include "regulator_results.h"

#include <cmath>
#include <charconv>

namespace thermoreg {

RegulatorRun MakeRegulatorRun(std::string name, LoopRecord record) {
    RegulatorRun run{std::move(name), std::move(record), std::nullopt, {}};
    const LoopSettings& s = run.record.settings;
    if (run.record.model) run.margins = ComputeMargins(s.gains, *run.record.model, s.filter);
    run.figures = ComputeLoopFigures(run.record);
    return run;
}

std::array<std::optional<double>, kResultColumns> ResultValues(const RegulatorRun& run) {
    const PidGains& g = run.record.settings.gains;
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

std::string ResultText(const std::optional<double>& value, std::string_view separator) {
    if (!value || std::isnan(*value)) return "—";
    if (std::isinf(*value)) return *value > 0 ? "∞" : "−∞";
    // to_chars: the C locale's separator (QApplication sets the user's) plays no part.
    char buffer[40];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::general, 5);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return text;
}

}  // namespace thermoreg

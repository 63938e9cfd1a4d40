/*
 * Formats fitted parameters and figures for the panel and the CSV, and checks typed step-test
 * settings. ModelParameters gives one ordered list that both FitSummary and FitCsv walk, so the
 * two name the same parameters. Text for people goes through FixedText or ParameterLine with the
 * user's separator, while the CSV takes the shortest exact form with a point. FiguresOf computes
 * the quality figures again for a model whose parameters have changed.
 */
#include "measurement_window/measurement_text.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "regulator_window/regulator_fields.h"

namespace thermoreg {

namespace {

// to_chars without a precision writes the fewest digits that read back as the same double, with a
// point whatever the locale. That form fits in 32 characters.
std::string Shortest(double value) {
    char buffer[32];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? ptr : buffer);
}

QString Separated(std::string text, std::string_view separator) {
    if (const std::size_t at = text.find('.'); at != std::string::npos) text.replace(at, 1, separator);
    return QString::fromStdString(text);
}

// Four significant digits, without an exponent for ordinary magnitudes.
QString Significant(double value, std::string_view separator) {
    // Infinity and NaN have no digits to show, and log10 below could not take a zero.
    if (!std::isfinite(value)) return QStringLiteral("—");
    if (value == 0) return QStringLiteral("0");
    const int magnitude = int(std::floor(std::log10(std::abs(value))));
    // Very small and very large values get an exponent, still with four digits: 0.000012346
    // becomes 1.235e-05.
    if (magnitude < -4 || magnitude > 9) {
        char buffer[40];
        const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
        return Separated(std::string(buffer, ec == std::errc() ? ptr : buffer), separator);
    }
    // Decimals follow from the magnitude: 12.3456 has magnitude 1, so 2 decimals and "12.35". From
    // 10000 up the count is held at 0 and the whole integer part is written.
    return FixedText(value, std::clamp(3 - magnitude, 0, 15), separator);
}

// Gives a half-open index range that includes samples lying exactly on either limit; the times
// must ascend. With times 0, 1, 2, 3, 4 and a part from 1 to 3 the result is 1 and 4. Limits in
// the wrong order give an empty range, so the subtraction in FiguresOf cannot wrap around.
std::pair<std::size_t, std::size_t> PartIndices(const MeasuredRecord& record, const FitWindow& window) {
    const std::vector<double>& t = record.time;
    std::size_t i0 = 0, i1 = t.size();
    if (window.from) i0 = std::size_t(std::lower_bound(t.begin(), t.end(), *window.from) - t.begin());
    if (window.to) i1 = std::size_t(std::upper_bound(t.begin(), t.end(), *window.to) - t.begin());
    return {i0, std::max(i0, i1)};
}

}  // namespace

QString ModelKindCaption(ModelKind kind) {
    switch (kind) {
    case ModelKind::Fopdt: return QStringLiteral("первого порядка с запаздыванием");
    case ModelKind::Sopdt: return QStringLiteral("второго порядка с запаздыванием");
    case ModelKind::Ipdt: return QStringLiteral("интегрирующая с запаздыванием");
    }
    return {};
}

QString FixedText(double value, int decimals, std::string_view separator) {
    decimals = std::clamp(decimals, 0, 15);
    // Room for the largest double in fixed form: 309 digits before the point, a sign, the point
    // and 15 decimals.
    char buffer[400];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, ec == std::errc() ? ptr : buffer);
    // "-0,000" says nothing a "0,000" does not.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return Separated(std::move(text), separator);
}

QString ParameterLine(const QString& name, double value, const std::optional<double>& half, const QString& unit,
                      std::string_view separator) {
    QString text = name + QStringLiteral(" = ");
    const QString tail = unit.isEmpty() ? QString() : u' ' + unit;
    // Tested before the logarithm below, which has no finite value for a half-width of 0.
    if (half && *half == 0) return text + Separated(Shortest(value), separator) + tail + QStringLiteral(" (точно)");
    if (!half || !std::isfinite(*half) || !std::isfinite(value))
        return text + Significant(value, separator) + tail + QStringLiteral(" (интервал не определён)");
    // One significant digit of the half-width, rounded up where the first
    // rounding carries (0.0096 -> 0.01).
    int decimals = -int(std::floor(std::log10(*half)));
    if (std::round(*half * std::pow(10.0, decimals)) >= 10) --decimals;
    // A half-width of 25 gives -1 decimals, held at 0, so it is shown as "25" and not rounded to
    // tens.
    decimals = std::clamp(decimals, 0, 15);
    return text + FixedText(value, decimals, separator) + QStringLiteral(" ± ") + FixedText(*half, decimals, separator) +
           tail;
}

// The order is a contract with the window: it makes one field per entry and later pairs fields
// with entries by index. The keys choose which model member an edited value goes to, and the unit
// "с" marks the values checked as times.
std::vector<ModelParameter> ModelParameters(const IdentifiedModel& id) {
    const ZohModel<double>& m = id.model;
    const QString seconds = QStringLiteral("с");
    std::vector<ModelParameter> p;
    p.push_back({QStringLiteral("K"), m.kind == ModelKind::Ipdt ? QStringLiteral("1/с") : QString(), "gain", m.gain,
                 id.gainCi});
    if (m.kind == ModelKind::Fopdt) p.push_back({QStringLiteral("τ"), seconds, "time_constant", m.tau1, id.tau1Ci});
    if (m.kind == ModelKind::Sopdt) {
        p.push_back({QStringLiteral("τ1"), seconds, "time_constant_1", m.tau1, id.tau1Ci});
        p.push_back({QStringLiteral("τ2"), seconds, "time_constant_2", m.tau2, id.tau2Ci});
    }
    p.push_back({QStringLiteral("θ"), seconds, "delay", m.delay, id.delayCi});
    p.push_back({QStringLiteral("u0"), QString(), "u0", m.u0, id.u0Ci});
    p.push_back({QStringLiteral("y0"), QString(), "y0", m.y0, id.y0Ci});
    return p;
}

FitFigures FiguresOf(const ZohModel<double>& model, const MeasuredRecord& record, const FitWindow& window) {
    FitFigures f;
    const auto [i0, i1] = PartIndices(record, window);
    f.samples = i1 - i0;
    f.parameters = model.kind == ModelKind::Sopdt ? 6 : 5;
    // An empty part returns here, before the divisions by n; the remaining figures keep their
    // defaults.
    if (f.samples == 0) return f;
    std::vector<double> e;
    e.reserve(f.samples);
    // Simulation starts at the record's first sample even for a later part, because the output
    // there depends on the earlier input. Residuals are kept from i0 on.
    SimulateZoh(model, record.time, record.input, i1, [&](std::size_t i, double v) {
        if (i >= i0) e.push_back(record.output[i] - v);
    });
    const double n = double(f.samples);
    double ssr = 0;
    for (const double r : e) ssr += r * r;
    const double mean = std::accumulate(record.output.begin() + std::ptrdiff_t(i0),
                                        record.output.begin() + std::ptrdiff_t(i1), 0.0) / n;
    double spread = 0;
    for (std::size_t i = i0; i < i1; ++i) spread += (record.output[i] - mean) * (record.output[i] - mean);
    f.rmse = std::sqrt(ssr / n);
    // The share of the spread the model explains: ssr 4 and spread 100 give 100 * (1 - 2/10) = 80.
    // A constant output has no spread, and fit stays empty.
    if (spread > 0) f.fit = 100 * (1 - std::sqrt(ssr) / std::sqrt(spread));
    double lag = 0;
    // Residuals 1, 1, -1, -1 give lag 1 - 1 + 1 = 1 and ssr 4, a correlation of 0.25.
    for (std::size_t k = 0; k + 1 < e.size(); ++k) lag += e[k] * e[k + 1];
    f.residualCorrelation = ssr > 0 ? lag / ssr : 0;
    // The 95 % bound for uncorrelated residuals narrows with the sample count: 0.098 for 400
    // samples.
    f.residualsWhite = std::abs(f.residualCorrelation) <= 1.96 / std::sqrt(n);
    // The floor keeps the logarithm finite when the model meets the samples exactly.
    f.aic = n * std::log(std::max(ssr / n, std::numeric_limits<double>::min())) + 2 * double(f.parameters);
    return f;
}

QString FitSummary(const Identification& fit, bool chosenByAic, std::string_view separator) {
    QStringList lines;
    QString kind = QStringLiteral("Модель ") + ModelKindCaption(fit.identified.model.kind);
    if (chosenByAic) kind += QStringLiteral(" (выбрана по AIC)");
    lines << kind;
    for (const ModelParameter& p : ModelParameters(fit.identified))
        lines << ParameterLine(p.name, p.value, p.half, p.unit, separator);
    const FitFigures& f = fit.figures;
    lines << QStringLiteral("RMSE = ") + Significant(f.rmse, separator);
    lines << QStringLiteral("Соответствие = ") + (f.fit ? FixedText(*f.fit, 1, separator) + QStringLiteral(" %")
                                                         : QStringLiteral("—"));
    lines << QStringLiteral("Отсчётов: ") + QString::number(f.samples);
    lines << QStringLiteral("Корреляция остатков на шаге 1: ") + FixedText(f.residualCorrelation, 3, separator) +
                 (f.residualsWhite ? QStringLiteral(" (остатки белые)") : QStringLiteral(" (остатки не белые)"));
    lines << QStringLiteral("AIC = ") + FixedText(f.aic, 1, separator);
    return lines.join(u'\n');
}

std::string FitCsv(const Identification& fit, const std::string& file, const FitWindow& window) {
    std::string csv = "name,value,half_width_95\n";
    const auto line = [&csv](const std::string& name, const std::string& value, const std::string& half) {
        csv += name + ',' + value + ',' + half + '\n';
    };
    // A file name with a comma or a quote is quoted, as CSV has it.
    std::string quoted = file;
    if (quoted.find_first_of(",\"\n\r") != std::string::npos) {
        std::string q = "\"";
        // Quotes inside the name are doubled, so a"b.csv is written as "a""b.csv".
        for (const char c : quoted) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted = q + '"';
    }
    line("file", quoted, "");
    // A limit that was not set leaves an empty value, which differs from a limit of 0.
    line("from", window.from ? Shortest(*window.from) : "", "");
    line("to", window.to ? Shortest(*window.to) : "", "");
    line("model", std::string(ModelKindName(fit.identified.model.kind)), "");
    for (const ModelParameter& p : ModelParameters(fit.identified))
        line(p.key, Shortest(p.value), p.half ? Shortest(*p.half) : "");
    const FitFigures& f = fit.figures;
    line("rmse", Shortest(f.rmse), "");
    line("fit", f.fit ? Shortest(*f.fit) : "", "");
    line("samples", std::to_string(f.samples), "");
    line("residual_correlation", Shortest(f.residualCorrelation), "");
    line("residuals_white", f.residualsWhite ? "yes" : "no", "");
    line("aic", Shortest(f.aic), "");
    return csv;
}

StepTestSettings ReadStepTestSettings(std::string_view sample, std::string_view noise, std::string_view quantum,
                                      std::string_view separator) {
    StepTestSettings s;
    const std::string sampleName = "Период опроса, с", noiseName = "Шум (СКО)", quantumName = "Квант";
    const double period = ReadDecimal(sampleName, sample, separator);
    const double steps = std::round(period * 100);
    // The product need not be exact: 0.29 * 100 falls just short of 29 in doubles, hence the small
    // tolerance. 0.015 s gives 1.5 steps and is refused. The negated range test refuses NaN as
    // well.
    if (!(steps >= 1 && steps <= 1000) || std::abs(period * 100 - steps) > 1e-9 * std::max(1.0, steps))
        throw FieldError(sampleName, "Период опроса должен быть целым числом шагов 0" + std::string(separator) +
                                         "01 с от 0" + std::string(separator) + "01 до 10 с");
    s.sampleSteps = int(steps);
    s.noise = ReadDecimal(noiseName, noise, separator);
    if (!(s.noise >= 0 && s.noise <= 1e12)) throw FieldError(noiseName, "Шум должен лежать между 0 и 1e12");
    s.quantum = ReadDecimal(quantumName, quantum, separator);
    if (!(s.quantum >= 0 && s.quantum <= 1e12)) throw FieldError(quantumName, "Квант должен лежать между 0 и 1e12");
    return s;
}

QString PartTimeText(double t, double span, std::string_view separator) {
    // A span of 500 s has magnitude 2 and gives 1 decimal, a span of 3600 s gives none. A record
    // without extent falls back to 3.
    const int decimals = span > 0 ? std::clamp(3 - int(std::floor(std::log10(span))), 0, 15) : 3;
    return FixedText(t, decimals, separator);
}

}  // namespace thermoreg

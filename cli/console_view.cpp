/*
 * Feeds a simulation run its input texts from the command line and turns the run's callbacks into
 * lines, a final value, CSV or step characteristics. Each callback returns at once unless its
 * format is the chosen one, so the run may call them all. With one sensor the values come from the
 * callback's arguments; with several they are read from the attached record, which therefore has
 * to be attached before the run starts. Output is buffered in the LineWriter until Finish or the
 * destructor flushes it.
 */
#include "console_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include "text/csv.h"
#include "analysis/step_response.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

std::string Coordinates(const SensorPosition& s, char between) {
    // Position 5, 5, 5 gives "5_5_5" for a column name and "5 5 5" for a heading.
    return std::to_string(s.x) + between + std::to_string(s.r) + between + std::to_string(s.f);
}

}  // namespace

bool ProgressBarWanted(int outFd, int errFd) {
    if (!isatty(errFd)) return false;
    if (!isatty(outFd)) return true;
    struct stat out {}, err {};
    if (fstat(outFd, &out) != 0 || fstat(errFd, &err) != 0) return false;
    // Both are terminals here, so their device numbers decide: equal means one screen, where a bar
    // would break into the lines. When fstat fails the answer above is no bar.
    return out.st_rdev != err.st_rdev;
}

RecordKeeps RecordKeepsFor(OutputFormat format) {
    return {.everyStep = format == OutputFormat::Analyze, .field = false};
}

ConsoleView::ConsoleView(FieldTexts fields, OutputFormat format, LineWriter& out, std::FILE* progress,
                         std::string separator)
    : fields_(std::move(fields)), format_(format), out_(out), progress_(progress), separator_(std::move(separator)) {}

// Covers a view dropped without Finish; the result is lost here, so a caller that must report a
// failed write has to call Finish.
ConsoleView::~ConsoleView() { out_.Flush(); }

void ConsoleView::AppendPoint(double x, double y) {
    if (format_ != OutputFormat::Csv) return;
    char row[CsvRowMax(kMaxSensors)];
    const RunRecord* record = record_.get();
    // Here y is the single sensor's value. For more sensors y is ignored and the record's latest
    // values make the row.
    if (record == nullptr || record->SensorCount() == 1) {
        out_.Put({row, FormatCsvLine(x, y, row)});
        return;
    }
    double values[kMaxSensors];
    const int sensors = record->SensorCount();
    for (int s = 0; s < sensors; ++s) values[s] = record->LastValue(s);
    out_.Put({row, FormatCsvRow(x, {values, std::size_t(sensors)}, row)});
}

void ConsoleView::AppendLine(std::string_view line) {
    if (format_ != OutputFormat::Lines) return;
    char text[kMaxSensors * (kTemperatureTextMax + 1)];
    // The first sensor's text is the line passed in, cut to kTemperatureTextMax. That cap keeps
    // the buffer sum right: each sensor takes at most that length plus one character, a tab or the
    // final newline.
    std::size_t used = line.copy(text, kTemperatureTextMax);
    if (const RunRecord* record = record_.get()) {
        const int sensors = record->SensorCount();
        for (int s = 1; s < sensors; ++s) {
            text[used++] = '\t';
            used += FormatTemperature(record->LastValue(s), separator_, text + used);
        }
    }
    text[used++] = '\n';
    out_.Put({text, used});
}

void ConsoleView::SetResultText(std::string_view text) {
    if (format_ != OutputFormat::Final || text.empty()) return;
    if (Sensors() == 1) {
        out_.Put(std::string(text) + "\n");
        return;
    }
    for (int s = 0; s < Sensors(); ++s) out_.Put(TemperatureText(record_->LastValue(s), separator_) + "\n");
}

// The header is written here because the run announces its maximum before the first row.
void ConsoleView::SetProgressMax(int maximum) {
    if (format_ == OutputFormat::Csv) {
        if (Sensors() == 1) {
            out_.Put(kCsvHeader);
        } else {
            std::vector<std::string> names;
            for (int s = 0; s < Sensors(); ++s) names.push_back("T_" + Coordinates(record_->Inputs().Sensor(s), '_'));
            // The views point into `names`, so they are made after its last push_back; growth of
            // the vector would leave earlier views dangling.
            const std::vector<std::string_view> views(names.begin(), names.end());
            out_.Put(CsvHeader(views));
        }
    }
    progress_.Start(maximum);
}

void ConsoleView::PutCharacteristics(double input) {
    for (int s = 0; s < Sensors(); ++s) {
        if (Sensors() > 1) out_.Put("sensor " + Coordinates(record_->Inputs().Sensor(s), ' ') + "\n");
        // With no record attached the analysis gets empty spans.
        const auto values = record_ ? record_->Values(s) : std::span<const double>();
        const auto times = record_ ? record_->Times() : std::span<const double>();
        out_.Put(CharacteristicsText(AnalyzeStepResponse(times, values, input), "."));
    }
}

bool ConsoleView::Finish() {
    progress_.Finish();
    return out_.Flush();
}

}  // namespace thermoreg

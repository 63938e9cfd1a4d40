#include "console_view.h"

#include <cstring>

#include "csv.h"
#include "step_response.h"

namespace thermoreg {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

ConsoleView::ConsoleView(FieldTexts fields, OutputFormat format, std::FILE* out, std::FILE* progress)
    : fields_(std::move(fields)), format_(format), out_(out), progress_(progress), buffer_(kBufferSize) {}

ConsoleView::~ConsoleView() { Flush(); }

void ConsoleView::Put(std::string_view text) {
    if (used_ + text.size() > buffer_.size()) Flush();
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

void ConsoleView::Flush() {
    if (used_ > 0) std::fwrite(buffer_.data(), 1, used_, out_);
    used_ = 0;
}

void ConsoleView::ClearSeries() {
    times_.clear();
    values_.clear();
}

void ConsoleView::AppendPoint(double x, double y) {
    if (format_ == OutputFormat::Analyze) {
        times_.push_back(x);
        values_.push_back(y);
        return;
    }
    if (format_ != OutputFormat::Csv) return;
    char line[kCsvLineMax];
    Put({line, FormatCsvLine(x, y, line)});
}

void ConsoleView::AppendLine(std::string_view line) {
    if (format_ != OutputFormat::Lines) return;
    Put(line);
    Put("\n");
}

void ConsoleView::SetResultText(std::string_view text) {
    if (format_ != OutputFormat::Final || text.empty()) return;
    Put(text);
    Put("\n");
}

void ConsoleView::SetProgressMax(int maximum) {
    maximum_ = maximum;
    if (format_ == OutputFormat::Csv) Put(kCsvHeader);
    if (format_ == OutputFormat::Analyze) {
        times_.reserve(std::size_t(maximum));
        values_.reserve(std::size_t(maximum));
    }
    started_ = lastDrawn_ = std::chrono::steady_clock::now();
}

void ConsoleView::AdvanceProgress(int amount) {
    position_ += amount;
    // The clock is asked only every 1024 steps; the bar waits a second so
    // that short runs draw nothing.
    if (progress_ == nullptr || (position_ & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < kQuietStart || now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    DrawProgress();
}

void ConsoleView::DrawProgress() {
    constexpr int kWidth = 40;
    const int filled = maximum_ > 0 ? int(std::int64_t(position_) * kWidth / maximum_) : kWidth;
    const int percent = maximum_ > 0 ? int(std::int64_t(position_) * 100 / maximum_) : 100;
    std::fprintf(progress_, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kWidth - filled, "", percent);
    std::fflush(progress_);
    drawn_ = true;
}

void ConsoleView::PutCharacteristics(double input) {
    Put(CharacteristicsText(AnalyzeStepResponse(times_, values_, input), "."));
}

bool ConsoleView::Finish() {
    if (drawn_) {
        DrawProgress();
        std::fputc('\n', progress_);
        drawn_ = false;
    }
    Flush();
    return std::fflush(out_) == 0 && !std::ferror(out_);
}

}  // namespace thermoreg

/*
 * Formats sample pairs into one fixed buffer and hands it to the caller's writer whenever the next
 * line might not fit, so memory use does not grow with the series.
 */
#include "csv.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace thermoreg {

namespace {

constexpr std::size_t kChunk = 1 << 16;
// Room enough for any double in shortest form, so to_chars cannot fail; two such fields and two
// separators take 62 bytes, within kCsvLineMax.
constexpr std::size_t kNumberMax = 30;

}  // namespace

std::size_t FormatCsvLine(double t, double y, char* out) {
    char* p = std::to_chars(out, out + kNumberMax, t).ptr;
    *p++ = ',';
    p = std::to_chars(p, p + kNumberMax, y).ptr;
    *p++ = '\n';
    return std::size_t(p - out);
}

bool WriteCsv(std::span<const double> times, std::span<const double> values,
              const std::function<bool(std::string_view)>& write) {
    std::vector<char> buffer(kChunk);
    std::size_t used = kCsvHeader.copy(buffer.data(), kCsvHeader.size());
    // The longer span's tail is dropped; empty spans still give the header.
    const std::size_t n = std::min(times.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (used + kCsvLineMax > buffer.size()) {
            if (!write({buffer.data(), used})) return false;
            used = 0;
        }
        used += FormatCsvLine(times[i], values[i], buffer.data() + used);
    }
    return write({buffer.data(), used});
}

std::string CsvText(std::span<const double> times, std::span<const double> values) {
    std::string text;
    WriteCsv(times, values, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace thermoreg

/*
 * Writes curves as CSV by merging their sample times into one t column. WriteCsv gathers the
 * header and rows in a buffer and hands it to write when the next row might not fit. The CsvText
 * overloads collect the same pieces in a string, and the overloads for one curve wrap their spans
 * in a CsvSeries named T.
 */
#include "text/csv.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace thermoreg {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// The shortest form of a double fits in kCsvNumberMax characters, so the error code is not looked
// at.
char* PutNumber(char* p, double v) { return std::to_chars(p, p + kCsvNumberMax, v).ptr; }

void AppendName(std::string& out, std::string_view name) {
    if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += name;
        return;
    }
    out += '"';
    for (char c : name) {
        // The name a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::size_t FormatCsvRow(double t, std::span<const double> values, char* out) {
    char* p = PutNumber(out, t);
    for (double v : values) {
        *p++ = ',';
        p = PutNumber(p, v);
    }
    *p++ = '\n';
    return std::size_t(p - out);
}

std::size_t FormatCsvLine(double t, double y, char* out) { return FormatCsvRow(t, {&y, 1}, out); }

std::string CsvHeader(std::span<const std::string_view> names) {
    std::string header = "t";
    for (std::string_view name : names) {
        header += ',';
        AppendName(header, name);
    }
    header += '\n';
    return header;
}

bool WriteCsv(std::span<const CsvSeries> series, const std::function<bool(std::string_view)>& write) {
    const std::size_t k = series.size();
    std::vector<std::string_view> names;
    // next[i] is the index of curve i's first unwritten sample.
    std::vector<std::size_t> length, next(k, 0);
    for (const CsvSeries& s : series) {
        names.push_back(s.name);
        length.push_back(std::min(s.times.size(), s.values.size()));
    }
    const std::string header = CsvHeader(names);
    const std::size_t rowMax = CsvRowMax(k);
    // Leaves room for the longest row after a flush, and for the whole header, which copy would
    // otherwise cut short.
    std::vector<char> buffer(std::max({kChunk, 2 * rowMax, header.size()}));
    std::size_t used = header.copy(buffer.data(), header.size());
    for (;;) {
        // The row's time: the earliest next sample. Its curve always advances,
        // so even times that compare with nothing (NaN) cannot stall the rows.
        std::size_t first = k;
        for (std::size_t i = 0; i < k; ++i)
            if (next[i] < length[i] && (first == k || series[i].times[next[i]] < series[first].times[next[first]]))
                first = i;
        if (first == k) break;
        const double t = series[first].times[next[first]];
        if (used + rowMax > buffer.size()) {
            if (!write({buffer.data(), used})) return false;
            used = 0;
        }
        char* p = PutNumber(buffer.data() + used, t);
        for (std::size_t i = 0; i < k; ++i) {
            *p++ = ',';
            // Times match only when exactly equal. With times {0.01, 0.02} and {0.02}, row 0.01
            // leaves the second field empty and row 0.02 fills both. A time repeated within a
            // curve gets a row for each of its samples.
            if (next[i] < length[i] && (i == first || series[i].times[next[i]] == t))
                p = PutNumber(p, series[i].values[next[i]++]);
        }
        *p++ = '\n';
        used = std::size_t(p - buffer.data());
    }
    // The buffer holds at least the header or the latest row here, so write is called even when
    // there are no samples.
    return write({buffer.data(), used});
}

std::string CsvText(std::span<const CsvSeries> series) {
    std::string text;
    WriteCsv(series, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

bool WriteCsv(std::span<const double> times, std::span<const double> values,
              const std::function<bool(std::string_view)>& write) {
    const CsvSeries one{"T", times, values};
    return WriteCsv({&one, 1}, write);
}

std::string CsvText(std::span<const double> times, std::span<const double> values) {
    const CsvSeries one{"T", times, values};
    return CsvText({&one, 1});
}

}  // namespace thermoreg

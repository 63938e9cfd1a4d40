/*
 * Turns the published steps of a loop run into comma-separated text, gathering rows in one buffer
 * and handing it to the caller's function whenever it fills. The full export and the string
 * version both go through the row writer, which can also append just the newest steps.
 */
#include "control/loop_csv.h"

#include <vector>

#include "text/csv.h"

namespace thermoreg {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kFields = 5;

}  // namespace

bool WriteLoopCsv(const LoopRecord& record, const std::function<bool(std::string_view)>& write) {
    return write(kLoopCsvHeader) && WriteLoopCsvRows(record, 0, record.Steps(), write);
}

bool WriteLoopCsvRows(const LoopRecord& record, int first, int last,
                      const std::function<bool(std::string_view)>& write) {
    const int n = last;
    const auto t = record.Times(n), y = record.Y(n), u = record.U(n), face = record.Face(n), ym = record.YModel(n);
    const bool model = !ym.empty();
    const double r = record.Setpoint();
    // One spare row beyond the chunk: a row starts only while used < kChunk, so it fits without a
    // check.
    std::vector<char> buffer(kChunk + CsvRowMax(kFields));
    std::size_t used = 0;
    for (std::size_t i = std::size_t(first); i < t.size(); ++i) {
        const double row[kFields] = {r, y[i], u[i], face[i], model ? ym[i] : 0};
        if (model) {
            used += FormatCsvRow(t[i], row, buffer.data() + used);
        } else {
            used += FormatCsvRow(t[i], std::span<const double>(row, kFields - 1), buffer.data() + used);
            // Four values end as "1000\n"; this makes it "1000,\n", one byte longer, within the
            // room reserved for five fields.
            buffer[used - 1] = ',';  // the newline becomes the empty y_model field
            buffer[used++] = '\n';
        }
        if (used >= kChunk) {
            if (!write({buffer.data(), used})) return false;
            used = 0;
        }
    }
    return used == 0 || write({buffer.data(), used});
}

std::string LoopCsvText(const LoopRecord& record) {
    std::string text;
    WriteLoopCsv(record, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace thermoreg

/*
 * Parses a logger's text into three columns of finite numbers, or stops at the first problem and
 * returns it as a RecordError value. ReadRecordFile loads the bytes and hands them to ReadRecord,
 * which picks the separator from the first lines, takes a header if there is one, turns the chosen
 * columns into indices and then reads sample by sample. Lines and ForFields work on views into the
 * text, so whatever outlives the call is copied out of it.
 */
#include "record/record_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace thermoreg {

namespace {

constexpr std::size_t kQuotedBytes = 200;
// A number's text longer than this is no logger's: refused unread.
constexpr std::size_t kMaxNumberBytes = 100;
constexpr std::size_t kDetectionLines = 5;

// The field is copied because it is often a view into the text, which in ReadRecordFile is gone by
// the time the caller sees the error.
RecordError Error(RecordErrorCode code, std::size_t line, std::string_view field) {
    return RecordError{code, line, std::string(field.substr(0, kQuotedBytes))};
}

// Blanks inside a field stay, so "1 5" reaches ReadNumber whole and is refused there.
std::string_view Trim(std::string_view s, char separator) {
    const auto blank = [separator](char c) { return c == ' ' || (c == '\t' && separator != '\t'); };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

enum class NumberRead { Ok, NotANumber, NotFinite };

// Tells text that is no number from a number that is not finite: "1e999", "nan" and "inf" give
// NotFinite, but "1e999x" gives NotANumber, because the end is checked before the range. `value`
// counts only after Ok.
NumberRead ReadNumber(std::string_view field, char separator, double& value) {
    if (field.empty() || field.size() > kMaxNumberBytes) return NumberRead::NotANumber;
    char buffer[kMaxNumberBytes];
    std::size_t n = 0;
    std::size_t i = 0;
    if (field[0] == '+') {
        // from_chars takes no leading '+', so it is skipped here; without this test "+-5" would
        // then read as -5.
        if (field.size() > 1 && field[1] == '-') return NumberRead::NotANumber;
        i = 1;
    }
    for (; i < field.size(); ++i) {
        const char c = field[i];
        // "1,5" becomes "1.5" where ';' separates, while "1,234,5" becomes "1.234.5", which stops
        // from_chars early and is refused.
        buffer[n++] = c == ',' && separator != ',' ? '.' : c;
    }
    if (n == 0) return NumberRead::NotANumber;
    const auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (end != buffer + n) return NumberRead::NotANumber;
    if (ec == std::errc::result_out_of_range) return NumberRead::NotFinite;
    if (ec != std::errc()) return NumberRead::NotANumber;
    if (!std::isfinite(value)) return NumberRead::NotFinite;
    value += 0.0;  // no -0
    return NumberRead::Ok;
}

// The lines of the text, one at a time, with their 1-based numbers; the
// skipped ones (blank, '#') passed over.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The next kept line, without its end; false at the end of the text.
    bool Next(std::string_view& line, std::size_t& number) {
        while (at_ < text_.size()) {
            const char* start = text_.data() + at_;
            const void* end = std::memchr(start, '\n', text_.size() - at_);
            const std::size_t length =
                end ? std::size_t(static_cast<const char*>(end) - start) : text_.size() - at_;
            at_ += length + 1;
            // Skipped lines count too, so an error names the line's true place in the text.
            ++number_;
            std::string_view l(start, length);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            std::size_t first = 0;
            while (first < l.size() && (l[first] == ' ' || l[first] == '\t')) ++first;
            if (first == l.size() || l[first] == '#') continue;
            // Leading blanks stay in the line, since a leading tab may mean an empty first field.
            line = l;
            number = number_;
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

// The comma is tried last because it may be a decimal mark: "0,5;1,2" holds both ';' and ',' and
// is split at ';'. Where no candidate is in every line looked at, ',' is the fallback.
char DetectSeparator(std::string_view text) {
    Lines lines(text);
    std::vector<std::string_view> first;
    std::string_view line;
    std::size_t number = 0;
    while (first.size() < kDetectionLines && lines.Next(line, number)) first.push_back(line);
    for (const char candidate : {'\t', ';', ','}) {
        // Without the empty test a text with no kept lines would give a tab, as all_of holds for
        // an empty list.
        const bool everywhere = !first.empty() && std::all_of(first.begin(), first.end(), [candidate](std::string_view l) {
            return l.find(candidate) != std::string_view::npos;
        });
        if (everywhere) return candidate;
    }
    return ',';
}

// Calls `each(index, field)` for the fields of `line` up to `last`
// (0-based), stopping early where `each` returns false; returns the number
// of fields seen.
template <typename Each>
std::size_t ForFields(std::string_view line, char separator, std::size_t last, Each&& each) {
    std::size_t index = 0;
    std::size_t start = 0;
    // Unless `each` stops it, the result is above `last` only if field `last` exists: with last =
    // 2, "1;2" returns 2, while "1;2;" returns 3 because its third field is there but empty.
    while (true) {
        const std::size_t end = line.find(separator, start);
        const std::string_view field = line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
        if (!each(index, Trim(field, separator))) return index + 1;
        if (end == std::string_view::npos || index == last) return index + 1;
        start = end + 1;
        ++index;
    }
}

std::vector<std::string> SplitHeader(std::string_view line, char separator) {
    std::vector<std::string> names;
    ForFields(line, separator, std::string_view::npos, [&](std::size_t, std::string_view field) {
        names.emplace_back(field);
        return true;
    });
    return names;
}

bool IsHeader(std::string_view line, char separator) {
    bool number = false;
    ForFields(line, separator, std::string_view::npos, [&](std::size_t, std::string_view field) {
        double value = 0;
        // "nan" and "inf" count as numbers here, so a first line "nan;nan;nan" is kept as data and
        // refused later instead of passing for a header.
        number = ReadNumber(field, separator, value) != NumberRead::NotANumber;
        return !number;
    });
    return !number;
}

// A column's 0-based index, or the error.
std::variant<std::size_t, RecordError> Resolve(const std::string& column, const std::vector<std::string>& header,
                                               std::size_t headerLine) {
    // Nine digits keep stoul within 32 bits. They cannot clash with a header name, because
    // IsHeader takes a line with such a field for data. An index that is too large passes here and
    // is caught once a line turns out too short.
    const bool digits = !column.empty() && column.size() <= 9 &&
                        std::all_of(column.begin(), column.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        const std::size_t index = std::stoul(column);
        if (index == 0) return Error(RecordErrorCode::BadColumnIndex, 0, column);
        return index - 1;
    }
    // The first of equal names wins; without a header the list is empty and a name is never found.
    const auto at = std::find(header.begin(), header.end(), column);
    if (at == header.end()) return Error(RecordErrorCode::UnknownColumn, headerLine, column);
    return std::size_t(at - header.begin());
}

}  // namespace

std::string RecordErrorMessage(const RecordError& error, RecordLanguage language, std::string_view shownField) {
    const bool ru = language == RecordLanguage::Russian;
    const std::string quoted = "'" + std::string(shownField) + "'";
    std::string text;
    switch (error.code) {
    case RecordErrorCode::CannotOpen:
        text = ru ? "файл не читается: " + std::string(shownField) : "cannot read the file: " + std::string(shownField);
        break;
    case RecordErrorCode::TooLarge:
        text = ru ? "файл больше 1 ГиБ" : "the file is larger than 1 GiB";
        break;
    case RecordErrorCode::NotANumber:
        text = quoted + (ru ? " — не число" : " is not a number");
        break;
    case RecordErrorCode::NotFinite:
        text = quoted + (ru ? " — не конечное число" : " is not a finite number");
        break;
    case RecordErrorCode::TimeNotIncreasing:
        text = ru ? "время " + quoted + " не больше предыдущего" : "the time " + quoted + " does not increase";
        break;
    case RecordErrorCode::MissingColumn:
        text = ru ? "нет столбца " + std::string(shownField) : "no column " + std::string(shownField);
        break;
    case RecordErrorCode::UnknownColumn:
        text = ru ? "нет столбца с именем " + quoted : "no column named " + quoted;
        break;
    case RecordErrorCode::BadColumnIndex:
        text = ru ? "номер столбца " + quoted + " вне файла" : "column number " + quoted + " is outside the file";
        break;
    case RecordErrorCode::TooFewSamples:
        text = ru ? "отсчётов " + std::string(shownField) + ", нужно не меньше " + std::to_string(kMinRecordSamples)
                  : std::string(shownField) + " samples, at least " + std::to_string(kMinRecordSamples) + " needed";
        break;
    case RecordErrorCode::InputConstant:
        text = ru ? "входной сигнал не меняется" : "the input never changes";
        break;
    }
    if (error.line == 0) return text;
    return (ru ? "строка " : "line ") + std::to_string(error.line) + ": " + text;
}

RecordResult ReadRecord(std::string_view text, const RecordColumns& columns) {
    // A spreadsheet's UTF-8 byte-order mark is no part of the first field.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    MeasuredRecord record;
    const char separator = DetectSeparator(text);
    record.separator = separator;
    Lines lines(text);
    std::string_view line;
    std::size_t number = 0;
    std::size_t headerLine = 0;
    // `pending` means that `line` holds a kept line not yet used as data: without a header, the
    // line just tested becomes the first sample.
    bool pending = lines.Next(line, number);
    if (pending && IsHeader(line, separator)) {
        record.header = SplitHeader(line, separator);
        headerLine = number;
        pending = lines.Next(line, number);
    }
    std::size_t index[3];
    const std::string* names[3] = {&columns.time, &columns.input, &columns.output};
    for (int c = 0; c < 3; ++c) {
        auto resolved = Resolve(*names[c], record.header, headerLine);
        if (auto* e = std::get_if<RecordError>(&resolved)) return *e;
        index[c] = std::get<std::size_t>(resolved);
    }
    // Fields past the highest chosen column are not parsed as samples: with columns 1, 2 and 3,
    // last = 2 and "0;10;20.5;ok" is read as 0, 10 and 20.5.
    const std::size_t last = std::max({index[0], index[1], index[2]});
    double values[3] = {0, 0, 0};
    for (; pending; pending = lines.Next(line, number)) {
        std::optional<RecordError> error;
        int found = 0;
        const std::size_t seen = ForFields(line, separator, last, [&](std::size_t i, std::string_view field) {
            // The loop goes on after a match, since two roles may name the same column and one
            // field then fills both.
            for (int c = 0; c < 3; ++c) {
                if (index[c] != i) continue;
                double value = 0;
                const NumberRead read = ReadNumber(field, separator, value);
                if (read != NumberRead::Ok) {
                    error = Error(read == NumberRead::NotFinite ? RecordErrorCode::NotFinite : RecordErrorCode::NotANumber,
                                  number, field);
                    return false;
                }
                values[c] = value;
                ++found;
            }
            return true;
        });
        // This must come before the count test: a bad first field stops ForFields with seen = 1,
        // which would otherwise be reported as a missing column.
        if (error) return *error;
        if (seen <= last) {
            // Named by its index: an index beyond every line is the user's
            // slip, one beyond this line the file's.
            return Error(record.Size() == 0 && record.header.empty() ? RecordErrorCode::BadColumnIndex
                                                                      : RecordErrorCode::MissingColumn,
                         record.Size() == 0 && record.header.empty() ? 0 : number, std::to_string(last + 1));
        }
        (void)found;
        // Equal times are refused as well; the first sample has nothing to be compared with.
        if (!record.time.empty() && !(values[0] > record.time.back())) {
            std::string_view timeField;
            // The line is split again to quote the time as written, since `values` holds only the
            // parsed number.
            ForFields(line, separator, index[0], [&](std::size_t i, std::string_view field) {
                if (i == index[0]) timeField = field;
                return true;
            });
            return Error(RecordErrorCode::TimeNotIncreasing, number, timeField);
        }
        // The three grow only after the line has passed its checks, so they stay equally long and
        // Size() can count `time` alone.
        record.time.push_back(values[0]);
        record.input.push_back(values[1]);
        record.output.push_back(values[2]);
    }
    // This comes before the input test, because all_of holds for an empty list and an empty file
    // would be reported as a constant input.
    if (record.Size() < kMinRecordSamples)
        return Error(RecordErrorCode::TooFewSamples, 0, std::to_string(record.Size()));
    if (std::all_of(record.input.begin(), record.input.end(), [&](double u) { return u == record.input.front(); }))
        return Error(RecordErrorCode::InputConstant, 0, {});
    return record;
}

RecordResult ReadRecordFile(const std::string& path, const RecordColumns& columns) {
    const auto close = [](std::FILE* f) { std::fclose(f); };
    std::unique_ptr<std::FILE, decltype(close)> file(std::fopen(path.c_str(), "rb"), close);
    if (!file) return Error(RecordErrorCode::CannotOpen, 0, std::strerror(errno));
    std::string text;
    char chunk[1 << 16];
    while (true) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (n > 0) {
            // Checked before appending, so `text` stays within the limit; a file of exactly
            // kMaxRecordBytes passes.
            if (text.size() + n > kMaxRecordBytes) return Error(RecordErrorCode::TooLarge, 0, {});
            text.append(chunk, n);
        }
        // A short read is either the end or an error, and ferror tells which. A file of exactly
        // 65,536 bytes takes one more read, which returns 0 and ends the loop.
        if (n < sizeof chunk) {
            if (std::ferror(file.get())) return Error(RecordErrorCode::CannotOpen, 0, std::strerror(errno));
            break;
        }
    }
    return ReadRecord(text, columns);
}

}  // namespace thermoreg

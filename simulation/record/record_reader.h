// A measured record: a text file of samples, one a line, read into its
// time, input and output columns, or refused with the line and the reason.
//
// The grammar:
//   - a UTF-8 byte-order mark at the start is dropped;
//   - lines end in "\n" (a "\r" before it is dropped); the last may have none;
//   - blank lines (spaces and tabs only) and lines whose first visible
//     character is '#' are skipped;
//   - fields are separated by a tab, ';' or ',': the first of these that every
//     one of the first five data lines holds (a header counts as one);
//   - a field is a decimal number ("12", "-1.5e3", "+7"), spaces around it
//     ignored; where the separator is not ',' the decimal mark may be ',' too
//     ("1,5;2" is 1.5 and 2);
//   - the first line kept is a header when none of its fields is a number;
//     its fields (trimmed) name the columns;
//   - columns are chosen by a 1-based index or a header name; by default the
//     first three are time, input and output. Further fields are not read.
// The time is in seconds, strictly increasing, with any first value and any
// spacing. Refused (RecordError): a field that is not a number, NaN, inf or
// a number out of double's range, a time that does not increase, a line
// without the chosen column, an unknown column name, fewer than
// kMinRecordSamples samples, an input that never changes.
//
// Example: "время;мощность;T\n0;0;20,5\n1;10;20,5\n..." reads with ';' and
// decimal commas, header names "время", "мощность", "T"; with the columns
// {"T"}, {"1"}, ... chosen by name or index alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace thermoreg {

inline constexpr std::size_t kMinRecordSamples = 20;
// 1 GiB: some 30 million samples, far beyond any logger's test.
inline constexpr std::size_t kMaxRecordBytes = std::size_t(1) << 30;

struct MeasuredRecord {
    std::vector<double> time, input, output;
    std::vector<std::string> header;  // the column names, empty without a header
    char separator = ',';
    std::size_t Size() const { return time.size(); }
};

// A column as the user names it: a 1-based index ("3") or a header name.
struct RecordColumns {
    std::string time = "1", input = "2", output = "3";
};

enum class RecordErrorCode {
    CannotOpen,        // the file cannot be read (field: the system's reason)
    TooLarge,          // a file over kMaxRecordBytes
    NotANumber,        // line, field: the text
    NotFinite,         // line, field: NaN, inf, or out of double's range
    TimeNotIncreasing, // line, field: the time
    MissingColumn,     // line, field: the column's index
    UnknownColumn,     // field: the name (no header: any name is unknown)
    BadColumnIndex,    // field: an index below 1 or beyond any line
    TooFewSamples,     // field: the number of samples read
    InputConstant,     // the input never changes
};

struct RecordError {
    RecordErrorCode code;
    std::size_t line = 0;  // 1-based line of the file, 0 where none applies
    std::string field;     // what the message quotes, cut to 200 bytes
};

enum class RecordLanguage { English, Russian };

// The reason in words. `shownField` is error.field as the front end shows
// it (escaped and cut by it); the line leads where there is one:
//   English: "line 4: 'x' is not a number"
//   Russian: "строка 4: 'x' — не число"
std::string RecordErrorMessage(const RecordError& error, RecordLanguage language, std::string_view shownField);

using RecordResult = std::variant<MeasuredRecord, RecordError>;

// Reads `text` (a whole file's bytes).
RecordResult ReadRecord(std::string_view text, const RecordColumns& columns = {});
// Reads the file at `path` (CannotOpen where it cannot be read).
RecordResult ReadRecordFile(const std::string& path, const RecordColumns& columns = {});

}  // namespace thermoreg

// The samples as comma-separated text, for spreadsheets and scripts:
//
//   t,T
//   0.01,0
//   ...
//   500,119.63990096059701
//
// Each number in its shortest form that reads back to the same double, with
// "." whatever the locale.
//
// Several curves share the t column: one row for each time at which any of
// them has a sample, in ascending order, and an empty field where a curve
// has none (a shorter run, a curve sampled elsewhere):
//
//   t,T_5_5_5,"200 град., X=2 R=5 F=5, 1 с"
//   0.01,0,0.376
//   ...
//   1,0.00021,8.41
//   1.01,0.00022,
//
// A name holding a comma, a double quote or a line break is quoted, its
// quotes doubled.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace thermoreg {

inline constexpr std::string_view kCsvHeader = "t,T\n";

// The longest number: "-2.2250738585072014e-308".
inline constexpr std::size_t kCsvNumberMax = 24;

// Longest line of `columns` numbers besides t, with commas and the newline.
constexpr std::size_t CsvRowMax(std::size_t columns) { return (columns + 1) * (kCsvNumberMax + 1); }

// Longest line of one curve.
inline constexpr std::size_t kCsvLineMax = CsvRowMax(1);

// Writes "t,y\n" into `out` (at least kCsvLineMax bytes) and returns its length.
std::size_t FormatCsvLine(double t, double y, char* out);

// Writes "t,y1,...,yk\n" into `out` (at least CsvRowMax(k) bytes) and returns
// its length.
std::size_t FormatCsvRow(double t, std::span<const double> values, char* out);

// "t,name1,...\n", each name quoted where it has to be.
std::string CsvHeader(std::span<const std::string_view> names);

// One curve: its name for the header and its samples, times ascending. The
// shorter of `times` and `values` decides how many samples there are.
struct CsvSeries {
    std::string_view name;
    std::span<const double> times;
    std::span<const double> values;
};

// Hands the header and the rows to `write` in pieces of some tens of
// kilobytes; stops and returns false as soon as `write` does.
bool WriteCsv(std::span<const CsvSeries> series, const std::function<bool(std::string_view)>& write);
std::string CsvText(std::span<const CsvSeries> series);

// One curve named "T": the header "t,T".
bool WriteCsv(std::span<const double> times, std::span<const double> values,
              const std::function<bool(std::string_view)>& write);
std::string CsvText(std::span<const double> times, std::span<const double> values);

}  // namespace thermoreg

// The samples as comma-separated text, for spreadsheets and scripts:
//
//   t,T
//   0.01,0
//   ...
//   500,119.63990096059701
//
// Each number in its shortest form that reads back to the same double, with
// "." whatever the locale.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace thermoreg {

inline constexpr std::string_view kCsvHeader = "t,T\n";

// Longest line: two numbers of at most 24 characters, the comma and the newline.
inline constexpr std::size_t kCsvLineMax = 64;

// Writes "t,y\n" into `out` (at least kCsvLineMax bytes) and returns its length.
std::size_t FormatCsvLine(double t, double y, char* out);

// Hands the header and the lines to `write` in pieces of some tens of
// kilobytes; stops and returns false as soon as `write` does.
bool WriteCsv(std::span<const double> times, std::span<const double> values,
              const std::function<bool(std::string_view)>& write);

std::string CsvText(std::span<const double> times, std::span<const double> values);

}  // namespace thermoreg

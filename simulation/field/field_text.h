// The whole temperature grid as text, one cell a line, in the grid's storage
// order (f fastest, then r, then x) with 1-based coordinates:
//
//   lines: "1 1 1 200" ... "5 5 5 24.2578113796431" ...   the list's 15-digit form
//   CSV:   "x,r,f,T" then "1,1,1,200" ...                 shortest round-trip, '.'
#pragma once

#include <string>
#include <string_view>

#include "run/field_snapshots.h"

namespace thermoreg {

inline constexpr std::string_view kFieldCsvHeader = "x,r,f,T\n";

std::string FieldLinesText(FieldView grid, std::string_view separator);
std::string FieldCsvText(FieldView grid);

}  // namespace thermoreg

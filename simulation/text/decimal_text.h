// Decimal text to double, as every field of the regulator and every number
// option of the runner reads it: one grammar for both.
//
//   blanks* [sign] mantissa [exponent] blanks*
//   blanks   = the space or the tab, ignored on either side
//   sign     = "+" or "-" (one of them, once)
//   mantissa = digits [point [digits]] | point digits
//   point    = "." or the user's decimal separator (the locale's, or the
//              runner's --decimal-separator), once
//   exponent = ("e" | "E") [sign] digits
//
// With separator ",":
//   "5" -> 5      " 5" -> 5      "5\t" -> 5      "+5" -> 5     "-0" -> 0 (+0)
//   "1,5" -> 1.5  "1.5" -> 1.5   ".5" -> 0.5     "5." -> 5     "1e-3" -> 0.001
//   "2,5E+2" -> 250               "1e-310" -> 1e-310 (a subnormal is a number)
// Refused:
//   "" "  "                                   Empty
//   "abc" "1e" "+-1" "--1" "1,5,0" "1.5,0" "0x10" "1 5" "5 м" "\n5" "١"
//                                             NotANumber
//   "inf" "-Infinity" "nan" "NaN(1)"          NotFinite, at once: no caller
//                                             has a use for either
//   "1e309" "-2e308"                          TooLarge (beyond DBL_MAX)
//   "1e-400"                                  TooSmall (not zero, below the
//                                             least subnormal)
// A zero of either sign reads as +0, so that none prints as "-0". Only
// ASCII digits count; the C locale plays no part.
#pragma once

#include <string_view>

namespace thermoreg {

enum class DecimalReading { Number, Empty, NotANumber, NotFinite, TooLarge, TooSmall };

// `value` is set for Number only. `separator` may be empty or "." (then only
// "." is a point).
DecimalReading ReadDecimalText(std::string_view text, std::string_view separator, double& value);

}  // namespace thermoreg

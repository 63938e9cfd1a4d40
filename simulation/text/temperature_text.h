// The text form of a temperature: 15 significant digits, fixed or scientific.
//
// The value is first written with 18 significant digits (nearest, ties to
// even), and that digit string is cut to 15 by its 16th digit, 5 and up going
// away from zero. So the text is not always the value rounded straight to 15
// digits: where the digits 16 to 19 of the exact value read "4997", the 18
// digits end in "500" and the 15th digit goes up.
//
//   0.376                 -> "0.376"
//   0.00070688            -> "0.00070688"      (fixed down to exponent -3)
//   1.3289344e-6          -> "1.3289344E-6"    (scientific below that)
//   1e-5                  -> "1E-5"
//   119.63990096059701... -> "119.639900960597"
//   1e15                  -> "1E15"            (fixed up to 15 integer digits)
//   200                   -> "200"
//   -50                   -> "-50"
//   0 and -0              -> "0"
//   infinities, NaN       -> "INF", "-INF", "NAN" (no run makes them)
//
// The decimal separator is a parameter (one character, UTF-8); the C locale
// plays no part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace thermoreg {

// Longest text: sign, 15 digits, a separator of up to 4 bytes, "E-" and 3 digits.
inline constexpr std::size_t kTemperatureTextMax = 32;

// Writes the text into `out` (at least kTemperatureTextMax bytes) and returns
// its length. No terminating zero.
std::size_t FormatTemperature(double value, std::string_view separator, char* out);

std::string TemperatureText(double value, std::string_view separator = ".");

// The code point at text[i] in strict UTF-8, with i moved past it; -1, with
// i left where it was, for anything that is not the shortest form of a
// scalar value ("\xC0\x80", a surrogate, past U+10FFFF, a cut sequence).
long NextCodePoint(std::string_view text, std::size_t& i);

// True when `text` is exactly one character in valid UTF-8 (shortest form,
// no surrogate, at most U+10FFFF).
bool IsSingleCharacter(std::string_view text);

// Why `text` cannot separate the digits of the printed values ("is not valid
// UTF-8", "cannot be a digit", ...), or "" when it can: one character that is
// not an ASCII digit, "+", "-", "E", "e" or a control character, and is a
// visible punctuation mark or symbol (no space, format character, mark or
// digit of another script), so that a value still reads back as a number
// once the separator is known.
std::string DecimalSeparatorProblem(std::string_view text);

// The user's decimal separator from the environment's LC_NUMERIC (LC_ALL,
// LC_NUMERIC, LANG), "." where the locale is unknown or its separator is not
// one that DecimalSeparatorProblem accepts. Leaves the process locale alone.
std::string UserDecimalSeparator();

}  // namespace thermoreg

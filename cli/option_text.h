// Values of the command line as the runner's messages show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace thermoreg {

inline constexpr std::size_t kEchoMaxCharacters = 60;

// `value` fit to print on a terminal: control characters (C0, DEL, C1), the
// invisible format characters that reorder or hide text (U+200B-U+200F,
// U+202A-U+202E, U+2066-U+2069, U+FEFF) and bytes that are not UTF-8 written
// as \xNN or \u{NNNN}, a backslash as \\; cut after kEchoMaxCharacters
// characters with "...".
std::string EchoValue(std::string_view value);

// A refusal's message with what it echoes made safe: the value of the
// integer conversion's "'TEXT' is not a valid integer value" through
// EchoValue, the rest (whose values were echoed when it was made) with its
// control characters escaped.
std::string SafeMessage(std::string_view message);

// Whether an argument is one of the runner's options (a word after "--", or
// "-h") rather than a value: a value left out must not take the next option.
bool IsOptionName(std::string_view arg);

}  // namespace thermoreg

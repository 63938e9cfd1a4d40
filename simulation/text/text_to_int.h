// Field text to 32-bit integer, as the program's input fields understand it.
//
//   "200" -> 200     " 200" -> 200     "+200" -> 200     "0200" -> 200
//   "$C8" -> 200     "0xc8" -> 200     "x00C8" -> 200    "-$10" -> -16
//   "$FFFFFFFF" -> -1 (eight hex digits are a two's-complement pattern)
//   "-2147483648" -> INT32_MIN
//
// Refused, with EConvertError "'<text>' is not a valid integer value":
//   ""  " "  "+"  "$"  "0x"  "200 "  "- 200"  "\t200"  "2e2"  "1.5"
//   "2147483648"  "$100000000" (nine significant hex digits)
//
// Only the space character is skipped, and only in front. The message quotes
// the whole text byte for byte, so UTF-8 stays intact, and a zero byte too
// (EInputError::Message).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace thermoreg {

// An input that the run refuses before it touches any output. Message() is
// the whole text; what() ends at a zero byte the text may hold.
class EInputError : public std::runtime_error {
public:
    explicit EInputError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// A field text that is not an integer.
class EConvertError : public EInputError {
public:
    explicit EConvertError(std::string_view text);
};

// An integer outside the range its field allows.
class ERangeError : public EInputError {
public:
    using EInputError::EInputError;
};

std::int32_t StrToInt(std::string_view text);

// The same conversion without the exception: false where StrToInt throws.
bool TryStrToInt(std::string_view text, std::int32_t& value);

}  // namespace thermoreg

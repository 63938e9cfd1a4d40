/*
 * Makes text from the command line fit for a message, and tells option words from values.
 * EchoValue and SafeMessage share one escaping loop that walks the text a code point at a time;
 * they differ in the length limit and in whether a backslash is doubled.
 */
#include "option_text.h"

#include <cstdio>

#include "text/temperature_text.h"

namespace thermoreg {

namespace {

bool Hidden(long cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

std::string Escaped(std::string_view value, std::size_t maxCharacters, bool backslash) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++characters) {
        // Tested only while input remains, so a text of exactly maxCharacters gets no dots. An
        // escape such as \x1B counts as one character.
        if (characters == maxCharacters) return out + "...";
        const std::size_t start = i;
        const long cp = NextCodePoint(value, i);
        if (cp < 0) ++i;  // past the bad byte only
        char code[16];
        if (cp < 0) {
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(value[start]));
            out += code;
        } else if (Hidden(cp)) {
            std::snprintf(code, sizeof code, cp < 0x80 ? "\\x%02lX" : "\\u{%04lX}", cp);
            out += code;
        } else if (cp == '\\' && backslash) {
            out += "\\\\";
        } else {
            out.append(value.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace

std::string EchoValue(std::string_view value) { return Escaped(value, kEchoMaxCharacters, true); }

std::string SafeMessage(std::string_view message) {
    constexpr std::string_view kInteger = "' is not a valid integer value";
    // The suffix itself begins with a quote, so without the strict size test a message equal to it
    // would match and the length below would wrap.
    if (message.size() > kInteger.size() && message.front() == '\'' && message.ends_with(kInteger))
        return "'" + EchoValue(message.substr(1, message.size() - 1 - kInteger.size())) + std::string(kInteger);
    // The rest was made with its values echoed already: a backslash there
    // is an escape.
    return Escaped(message, std::string_view::npos, false);
}

bool IsOptionName(std::string_view arg) {
    if (arg == "-h") return true;
    // The size test guards arg[2]. A letter must follow the dashes, so "-5", "--" and "--5" count
    // as values.
    return arg.size() > 2 && arg.starts_with("--") &&
           ((arg[2] >= 'a' && arg[2] <= 'z') || (arg[2] >= 'A' && arg[2] <= 'Z'));
}

}  // namespace thermoreg

#include "option_text.h"

#include <cstdio>

namespace thermoreg {

namespace {

// The code point at `i` (advancing `i`), or -1 for a byte that does not
// begin a valid, shortest UTF-8 sequence (`i` then passes that byte only).
long NextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                     : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return ++i, -1;
    long cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return ++i, -1;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, -1;
    i += length;
    return cp;
}

bool Hidden(long cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

std::string Escaped(std::string_view value, std::size_t maxCharacters, bool backslash) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++characters) {
        if (characters == maxCharacters) return out + "...";
        const std::size_t start = i;
        const long cp = NextCodePoint(value, i);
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
    if (message.size() > kInteger.size() && message.front() == '\'' && message.ends_with(kInteger))
        return "'" + EchoValue(message.substr(1, message.size() - 1 - kInteger.size())) + std::string(kInteger);
    // The rest was made with its values echoed already: a backslash there
    // is an escape.
    return Escaped(message, std::string_view::npos, false);
}

bool IsOptionName(std::string_view arg) {
    if (arg == "-h") return true;
    return arg.size() > 2 && arg.starts_with("--") &&
           ((arg[2] >= 'a' && arg[2] <= 'z') || (arg[2] >= 'A' && arg[2] <= 'Z'));
}

}  // namespace thermoreg

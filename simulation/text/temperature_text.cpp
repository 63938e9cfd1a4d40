/*
 * Prints doubles with up to 15 significant digits and decides which character may stand as the
 * decimal separator. FormatTemperature limits only the separator's length; its meaning is judged
 * by DecimalSeparatorProblem, which decodes the text with NextCodePoint and answers with a reason,
 * or with an empty string when the separator will do. UserDecimalSeparator puts the locale's
 * separator through the same test and falls back to ".".
 */
#include "text/temperature_text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

#include "text/unicode_punctuation.h"

namespace thermoreg {

namespace {

constexpr int kWorkDigits = 18;
constexpr int kShownDigits = 15;

char* Put(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

}  // namespace

std::size_t FormatTemperature(double value, std::string_view separator, char* out) {
    // out comes without a size, so this bound limits the text: at most 25 bytes, made of a sign, a
    // digit, a 4-byte separator, 14 digits and "E-324".
    if (separator.size() > 4) separator = ".";  // no UTF-8 character is longer
    char* p = out;
    if (value == 0) {  // negative zero too
        *p++ = '0';
        return 1;
    }
    // NaN and infinity have to leave here, because to_chars gives them no digits or exponent at
    // the positions read below. A NaN loses its sign, an infinity keeps it.
    if (std::isnan(value)) return std::size_t(Put(p, "NAN") - out);
    if (std::isinf(value)) return std::size_t(Put(p, value < 0 ? "-INF" : "INF") - out);
    if (std::signbit(value)) *p++ = '-';

    // d.ddddddddddddddddde[+-]xx: 18 significant digits, correctly rounded.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific,
                                   kWorkDigits - 1);
    char digits[kWorkDigits];
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, kWorkDigits - 1);
    int exponent10 = 0;  // value = d.ddd * 10^exponent10
    std::from_chars(sci + kWorkDigits + 2 + (sci[kWorkDigits + 2] == '+'), res.ptr, exponent10);

    // Cut to 15 digits by the 16th; a carry out of all nines leaves "1".
    int count = kShownDigits;
    // For 2/3 the 16th digit is 6, so the 15th goes up from 6 to 7 and 0.666666666666667 is
    // printed.
    if (digits[kShownDigits] >= '5') {
        int i = kShownDigits - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            count = 1;
            ++exponent10;
        }
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    const int e = exponent10 + 1;  // value = 0.d1d2... * 10^e
    // 119.639900960597 has e = 3 and is split after 119; 2.498396672E-9 has e = -8 and takes the
    // exponent form.
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            *p++ = '0';
            p = Put(p, separator);
            for (int i = 0; i < -e; ++i) *p++ = '0';
            p = Put(p, {digits, std::size_t(count)});
        } else {
            // Zeros fill the places past the kept digits: 100 is held as "1" with e = 3.
            for (int i = 0; i < e; ++i) *p++ = i < count ? digits[i] : '0';
            if (count > e) {
                p = Put(p, separator);
                p = Put(p, {digits + e, std::size_t(count - e)});
            }
        }
    } else {
        *p++ = digits[0];
        if (count > 1) {
            p = Put(p, separator);
            p = Put(p, {digits + 1, std::size_t(count - 1)});
        }
        *p++ = 'E';
        // One less than e, because this form puts one digit before the separator.
        p = std::to_chars(p, p + 8, e - 1).ptr;
    }
    return std::size_t(p - out);
}

std::string TemperatureText(double value, std::string_view separator) {
    char buf[kTemperatureTextMax];
    return std::string(buf, FormatTemperature(value, separator, buf));
}

// Decodes the UTF-8 character at i, which must be below text.size(). On success i moves past the
// character; on -1 it stays put, so a loop over the text has to stop there.
long NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
    long cp = 0;
    if (lead < 0x80) {
        ++i;
        return long(lead);
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return -1;
    }
    if (text.size() - i < length) return -1;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned b = byte(i + k);
        // Only the second byte has a narrowed range. E0 9F is refused because code points up to
        // U+07FF fit in two bytes, and ED A0 because it would begin a surrogate.
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return -1;
        // For the bytes D9 AB the lead leaves 0x19; shifted by 6 bits and joined with 0x2B it
        // gives U+066B.
        cp = (cp << 6) | long(b & 0x3F);
    }
    i += length;
    return cp;
}


bool IsSingleCharacter(std::string_view text) {
    std::size_t i = 0;
    return !text.empty() && NextCodePoint(text, i) >= 0 && i == text.size();
}

std::string DecimalSeparatorProblem(std::string_view text) {
    if (text.empty()) return "is empty";
    std::size_t count = 0;
    long cp = 0;
    // The whole text is decoded before the count is judged, so a bad byte is reported even after
    // several good characters. Past the count test, cp is the only character.
    for (std::size_t i = 0; i < text.size(); ++count)
        if ((cp = NextCodePoint(text, i)) < 0) return "is not valid UTF-8";
    if (count > 1) return "takes one character, not " + std::to_string(count);
    // With "0" as the separator, 1.5 would print as 105.
    if (cp >= '0' && cp <= '9') return "cannot be a digit";
    if (cp == '+' || cp == '-') return "cannot be a sign";
    if (cp == 'E' || cp == 'e') return "cannot be E or e, the exponent's letter";
    // A tab is reported as U+0009. A space is not a control character and goes on to the next
    // test.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        char code[24];
        std::snprintf(code, sizeof code, "U+%04lX", cp);
        return std::string("cannot be a control character (") + code + ")";
    }
    // Spaces, format characters, marks and digits of other scripts would
    // let a printed number be misread.
    if (!IsPunctuationOrSymbol(char32_t(cp))) {
        char code[24];
        std::snprintf(code, sizeof code, "U+%04lX", cp);
        return std::string("must be a visible punctuation mark or symbol, not ") + code;
    }
    return "";
}

std::string UserDecimalSeparator() {
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", locale_t(nullptr));
    // newlocale returns null when the environment names a locale that cannot be loaded.
    if (loc == locale_t(nullptr)) return ".";
    std::string separator = nl_langinfo_l(RADIXCHAR, loc);
    freelocale(loc);
    return DecimalSeparatorProblem(separator).empty() ? separator : ".";
}

}  // namespace thermoreg

/*
 * Prints a double with up to 15 significant digits, plain or with an exponent, and finds the
 * user's decimal separator. FormatTemperature takes 18 digits from std::to_chars, rounds and trims
 * them itself, then picks the layout from the decimal exponent. The text goes into the caller's
 * buffer without a terminating null, so the returned length is needed to use it.
 */
#include "temperature_text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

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
    if (separator.size() > 4) separator = ".";  // no UTF-8 character is longer
    char* p = out;
    if (value == 0) {  // negative zero too
        *p++ = '0';
        return 1;
    }
    if (std::signbit(value)) *p++ = '-';

    // d.ddddddddddddddddde[+-]xx: 18 significant digits, correctly rounded.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific,
                                   kWorkDigits - 1);
    char digits[kWorkDigits];
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, kWorkDigits - 1);
    int exponent10 = 0;  // value = d.ddd * 10^exponent10
    // from_chars accepts a '-' but not a '+', so a plus is skipped. The sign stands at index 20,
    // after 18 digits, the point and the 'e'.
    std::from_chars(sci + kWorkDigits + 2 + (sci[kWorkDigits + 2] == '+'), res.ptr, exponent10);

    // Cut to 15 digits by the 16th; a carry out of all nines leaves "1".
    int count = kShownDigits;
    // 9.999999999999999 has a 9 in 16th place: the 15 nines before it turn to zeros, the number
    // becomes 1 with exponent 1, and "10" is printed.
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
    // 0.0001 has e = -3 and stays plain; 0.00001 has e = -4 and prints as "1E-5". At the other end
    // 1E14 is written out in full and 1E15 is not.
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            *p++ = '0';
            p = Put(p, separator);
            for (int i = 0; i < -e; ++i) *p++ = '0';
            p = Put(p, {digits, std::size_t(count)});
        } else {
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
        p = std::to_chars(p, p + 8, e - 1).ptr;
    }
    return std::size_t(p - out);
}

std::string TemperatureText(double value, std::string_view separator) {
    char buf[kTemperatureTextMax];
    return std::string(buf, FormatTemperature(value, separator, buf));
}

bool IsSingleCharacter(std::string_view text) {
    if (text.empty()) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    // The high bits of the lead byte announce the length; the text must have exactly that many
    // bytes, the rest of the form 10xxxxxx.
    if (lead < 0x80) length = 1;
    else if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    else return false;
    if (text.size() != length) return false;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
    return true;
}

std::string UserDecimalSeparator() {
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", locale_t(nullptr));
    if (loc == locale_t(nullptr)) return ".";
    // Copied into a string before freelocale, since the returned pointer belongs to the locale.
    std::string separator = nl_langinfo_l(RADIXCHAR, loc);
    freelocale(loc);
    return IsSingleCharacter(separator) ? separator : ".";
}

}  // namespace thermoreg

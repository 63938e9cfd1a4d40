// A binary floating-point number with a 64-bit significand, in software: the
// format the model's arithmetic is defined in, for targets whose long double
// is not that format. Each operation rounds its exact result to 64 bits, to
// nearest with ties to even, and the conversion to double rounds once more,
// also to nearest even and into the subnormal range: the two roundings the
// x87 unit makes when it computes in extended precision and stores a double.
//
// Only finite values: the exponent range is wide enough that results of a
// few operations on doubles never overflow or underflow, as on the x87 unit.
// Infinities and NaNs are not modelled; the model never produces them.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(THERMOREG_EXTENDED_NO_INT128)
#define THERMOREG_EXTENDED_INT128 1
#endif

namespace thermoreg {

namespace extended_detail {

// hi:lo = a * b.
inline void Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
#ifdef THERMOREG_EXTENDED_INT128
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    hi = static_cast<std::uint64_t>(p >> 64);
    lo = static_cast<std::uint64_t>(p);
#else
    const std::uint64_t a1 = a >> 32, a0 = a & 0xffffffffu, b1 = b >> 32, b0 = b & 0xffffffffu;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    lo = (middle << 32) | (p00 & 0xffffffffu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
#endif
}

// q = hi:lo / d, r = the remainder; d has its top bit set and hi < d, so
// that q fits in 64 bits.
inline void Divide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d, std::uint64_t& q, std::uint64_t& r) {
#ifdef THERMOREG_EXTENDED_INT128
    const unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
    q = static_cast<std::uint64_t>(n / d);
    r = static_cast<std::uint64_t>(n % d);
#else
    // Two steps of schoolbook division in base 2^32 (Knuth's algorithm D).
    constexpr std::uint64_t b = std::uint64_t(1) << 32;
    const std::uint64_t d1 = d >> 32, d0 = d & 0xffffffffu;
    const std::uint64_t n1 = lo >> 32, n0 = lo & 0xffffffffu;
    std::uint64_t q1 = hi / d1, rhat = hi - q1 * d1;
    while (q1 >= b || q1 * d0 > ((rhat << 32) | n1)) {
        --q1;
        rhat += d1;
        if (rhat >= b) break;
    }
    const std::uint64_t mid = (hi << 32) + n1 - q1 * d;
    std::uint64_t q0 = mid / d1;
    rhat = mid - q0 * d1;
    while (q0 >= b || q0 * d0 > ((rhat << 32) | n0)) {
        --q0;
        rhat += d1;
        if (rhat >= b) break;
    }
    r = (mid << 32) + n0 - q0 * d;
    q = (q1 << 32) + q0;
#endif
}

}  // namespace extended_detail

class ExtendedFloat {
public:
    constexpr ExtendedFloat() = default;

    // Exact: every double, subnormals and signed zeros included.
    constexpr explicit ExtendedFloat(double value) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        negative_ = (bits >> 63) != 0;
        const int field = int(bits >> 52) & 0x7ff;
        const std::uint64_t fraction = bits & kFractionMask;
        if (field != 0) {
            significand_ = (fraction | kHiddenBit) << 11;
            exponent_ = field - 1023;
        } else if (fraction != 0) {
            const int shift = std::countl_zero(fraction);
            significand_ = fraction << shift;
            exponent_ = -1011 - shift;
        }
    }

    // The x87 layout: sign and biased exponent in 16 bits, the significand
    // with its explicit leading bit (zero, or a normalized significand).
    static constexpr ExtendedFloat FromBits(std::uint16_t signAndExponent, std::uint64_t significand) {
        ExtendedFloat v;
        v.negative_ = (signAndExponent >> 15) != 0;
        if (significand != 0) {
            v.significand_ = significand;
            v.exponent_ = (signAndExponent & 0x7fff) - kBias;
        }
        return v;
    }
    constexpr std::uint16_t SignAndExponent() const {
        const int field = significand_ == 0 ? 0 : exponent_ + kBias;
        return std::uint16_t((negative_ ? 0x8000 : 0) | field);
    }
    constexpr std::uint64_t Significand() const { return significand_; }

    // Rounded to nearest even, into the subnormal range where it falls there.
    explicit operator double() const {
        const std::uint64_t sign = std::uint64_t(negative_) << 63;
        if (significand_ == 0) return std::bit_cast<double>(sign);
        std::uint64_t bits;
        if (exponent_ >= -1022) {
            std::uint64_t m = significand_ >> 11;
            int e = exponent_;
            if (RoundsUp(significand_ << 53, m)) {
                if (++m == kHiddenBit << 1) m = kHiddenBit, ++e;
            }
            if (e > 1023) return std::bit_cast<double>(sign | kInfinityBits);
            bits = std::uint64_t(e + 1023) << 52 | (m & kFractionMask);
        } else {
            // The subnormal fraction; carrying into bit 52 gives the smallest
            // normal, which its bit pattern then is.
            const int shift = -1011 - exponent_;
            if (shift > 64) return std::bit_cast<double>(sign);
            const std::uint64_t m = shift == 64 ? 0 : significand_ >> shift;
            const std::uint64_t rest = shift == 64 ? significand_ : significand_ << (64 - shift);
            bits = m + RoundsUp(rest, m);
        }
        return std::bit_cast<double>(sign | bits);
    }

    friend ExtendedFloat operator-(ExtendedFloat a) {
        a.negative_ = !a.negative_;
        return a;
    }
    friend ExtendedFloat operator+(ExtendedFloat a, ExtendedFloat b) { return Add(a, b); }
    friend ExtendedFloat operator-(ExtendedFloat a, ExtendedFloat b) { return Add(a, -b); }

    friend ExtendedFloat operator*(ExtendedFloat a, ExtendedFloat b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0 || b.significand_ == 0) return Zero(negative);
        std::uint64_t hi, lo;
        extended_detail::Multiply(a.significand_, b.significand_, hi, lo);
        int exponent = a.exponent_ + b.exponent_ + 1;
        if ((hi >> 63) == 0) {
            hi = hi << 1 | lo >> 63;
            lo <<= 1;
            --exponent;
        }
        return Rounded(negative, exponent, hi, lo);
    }

    friend ExtendedFloat operator/(ExtendedFloat a, ExtendedFloat b) {
        // b is never zero in the model: its divisors are constants.
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0) return Zero(negative);
        int exponent = a.exponent_ - b.exponent_;
        std::uint64_t q, r;
        if (a.significand_ >= b.significand_) {
            extended_detail::Divide(a.significand_ >> 1, a.significand_ << 63, b.significand_, q, r);
        } else {
            extended_detail::Divide(a.significand_, 0, b.significand_, q, r);
            --exponent;
        }
        // The remainder against half the divisor: above, at or below half.
        const std::uint64_t rest = r > b.significand_ - r    ? kHalf + 1
                                   : r == b.significand_ - r ? kHalf
                                   : r != 0                  ? 1
                                                             : 0;
        return Rounded(negative, exponent, q, rest);
    }

    // Equal values: +0 and -0 compare equal, as on the unit.
    friend bool operator==(ExtendedFloat a, ExtendedFloat b) {
        if (a.significand_ == 0 || b.significand_ == 0) return a.significand_ == b.significand_;
        return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ && a.significand_ == b.significand_;
    }

    constexpr bool IsZero() const { return significand_ == 0; }
    constexpr bool SignBit() const { return negative_; }

private:
    static constexpr int kBias = 16383;
    static constexpr std::uint64_t kHiddenBit = std::uint64_t(1) << 52;
    static constexpr std::uint64_t kFractionMask = kHiddenBit - 1;
    static constexpr std::uint64_t kInfinityBits = std::uint64_t(0x7ff) << 52;
    static constexpr std::uint64_t kHalf = std::uint64_t(1) << 63;

    static constexpr ExtendedFloat Zero(bool negative) {
        ExtendedFloat v;
        v.negative_ = negative;
        return v;
    }

    // Whether the bits below the kept ones (`rest`, its top bit worth half
    // a unit) round the kept value `kept` up: above half, or half and odd.
    static constexpr bool RoundsUp(std::uint64_t rest, std::uint64_t kept) {
        return rest > kHalf || (rest == kHalf && (kept & 1) != 0);
    }

    // significand (top bit set) with the bits below it in `rest`.
    static ExtendedFloat Rounded(bool negative, int exponent, std::uint64_t significand, std::uint64_t rest) {
        if (RoundsUp(rest, significand)) {
            if (++significand == 0) significand = kHalf, ++exponent;
        }
        ExtendedFloat v;
        v.negative_ = negative;
        v.exponent_ = exponent;
        v.significand_ = significand;
        return v;
    }

    static ExtendedFloat Add(ExtendedFloat a, ExtendedFloat b) {
        if (a.significand_ == 0) return b.significand_ == 0 ? Zero(a.negative_ && b.negative_) : b;
        if (b.significand_ == 0) return a;
        if (a.exponent_ < b.exponent_ || (a.exponent_ == b.exponent_ && a.significand_ < b.significand_)) {
            const ExtendedFloat t = a;
            a = b;
            b = t;
        }
        // b aligned to a in 128 bits (hi:lo, a's significand in hi); bits
        // shifted out beyond that are jammed into the lowest bit, far below
        // the rounding position, which keeps every rounding decision.
        const unsigned d = unsigned(a.exponent_ - b.exponent_);
        std::uint64_t bh = 0, bl = 0;
        if (d == 0) {
            bh = b.significand_;
        } else if (d < 64) {
            bh = b.significand_ >> d;
            bl = b.significand_ << (64 - d);
        } else if (d == 64) {
            bl = b.significand_;
        } else if (d < 128) {
            bl = b.significand_ >> (d - 64);
            bl |= (b.significand_ << (128 - d)) != 0;
        } else {
            bl = 1;
        }
        std::uint64_t hi = a.significand_, lo = 0;
        int exponent = a.exponent_;
        if (a.negative_ == b.negative_) {
            lo = bl;
            const std::uint64_t sum = hi + bh;
            if (sum < hi) {  // carry: one bit more, shifted out into lo
                lo = (lo >> 1) | (lo & 1) | (sum & 1) << 63;
                hi = sum >> 1 | kHalf;
                ++exponent;
            } else {
                hi = sum;
            }
        } else {
            lo = 0 - bl;
            hi = hi - bh - (bl != 0);
            if (hi == 0 && lo == 0) return Zero(false);  // exact cancellation: +0
            const int shift = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
            if (shift >= 64) {
                hi = lo << (shift - 64);
                lo = 0;
            } else if (shift > 0) {
                hi = hi << shift | lo >> (64 - shift);
                lo <<= shift;
            }
            exponent -= shift;
        }
        return Rounded(a.negative_, exponent, hi, lo);
    }

    std::uint64_t significand_ = 0;  // top bit set, or 0 for zero
    std::int32_t exponent_ = 0;      // value = significand * 2^(exponent - 63)
    bool negative_ = false;
};

}  // namespace thermoreg

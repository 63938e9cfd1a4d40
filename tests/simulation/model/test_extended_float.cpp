// The software 64-bit-significand type against the x87 unit, bit for bit:
// every operation the kernel uses, on random operands and on the cases where
// rounding is hardest (ties at 64 bits, ties that only appear after the
// second rounding to double, subnormal doubles, signed zeros).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "model/extended_float.h"

static_assert(LDBL_MANT_DIG == 64, "these tests hold the software type against x87 long double");

using thermoreg::ExtendedFloat;

namespace {

struct Bits80 {
    std::uint16_t se;
    std::uint64_t m;
    bool operator==(const Bits80&) const = default;
};

long double ToX87(Bits80 b) {
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, &b.m, 8);
    std::memcpy(raw + 8, &b.se, 2);
    long double v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

Bits80 BitsOf(long double v) {
    Bits80 b;
    std::memcpy(&b.m, &v, 8);
    std::memcpy(&b.se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    return b;
}

Bits80 BitsOf(ExtendedFloat v) { return {v.SignAndExponent(), v.Significand()}; }

std::string Show(Bits80 b) {
    char s[48];
    std::snprintf(s, sizeof s, "%04x:%016llx", b.se, static_cast<unsigned long long>(b.m));
    return s;
}

std::uint64_t DoubleBits(double d) { return std::bit_cast<std::uint64_t>(d); }

enum class Op { Add, Sub, Mul, Div };
constexpr Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div};
const char* Name(Op op) { return op == Op::Add ? "+" : op == Op::Sub ? "-" : op == Op::Mul ? "*" : "/"; }

long double Apply(Op op, long double a, long double b) {
    switch (op) {
        case Op::Add: return a + b;
        case Op::Sub: return a - b;
        case Op::Mul: return a * b;
        case Op::Div: return a / b;
    }
    return 0;
}

ExtendedFloat Apply(Op op, ExtendedFloat a, ExtendedFloat b) {
    switch (op) {
        case Op::Add: return a + b;
        case Op::Sub: return a - b;
        case Op::Mul: return a * b;
        case Op::Div: return a / b;
    }
    return {};
}

// Counts mismatches and keeps the first one's description: a loop of
// millions of cases reports one readable failure, not millions.
class Checker {
public:
    void Operation(Op op, Bits80 a, Bits80 b) {
        if (op == Op::Div && (a.m == 0 && b.m == 0)) return;
        if (op == Op::Div && b.m == 0) return;
        const long double hard = Apply(op, ToX87(a), ToX87(b));
        const ExtendedFloat soft =
            Apply(op, ExtendedFloat::FromBits(a.se, a.m), ExtendedFloat::FromBits(b.se, b.m));
        ++cases_;
        if (!(BitsOf(soft) == BitsOf(hard)))
            Fail(Show(a) + " " + Name(op) + " " + Show(b) + ": " + Show(BitsOf(soft)) + " vs x87 " +
                 Show(BitsOf(hard)));
        Store(BitsOf(hard));
    }
    void Operation(Op op, double a, double b) { Operation(op, BitsOf(ExtendedFloat(a)), BitsOf(ExtendedFloat(b))); }

    // The double the unit stores against the software's conversion.
    void Store(Bits80 v) {
        const long double hard = ToX87(v);
        if (!std::isfinite(hard)) return;
        const double h = double(hard);
        const double s = double(ExtendedFloat::FromBits(v.se, v.m));
        ++cases_;
        if (DoubleBits(h) != DoubleBits(s)) {
            char msg[96];
            std::snprintf(msg, sizeof msg, " to double: %016llx vs x87 %016llx",
                          static_cast<unsigned long long>(DoubleBits(s)), static_cast<unsigned long long>(DoubleBits(h)));
            Fail(Show(v) + msg);
        }
    }

    void FromDouble(double d) {
        ++cases_;
        if (!(BitsOf(ExtendedFloat(d)) == BitsOf(static_cast<long double>(d))))
            Fail("from double " + std::to_string(DoubleBits(d)));
    }

    long cases() const { return cases_; }
    long failures() const { return failures_; }
    const std::string& first() const { return first_; }

private:
    void Fail(const std::string& what) {
        if (failures_++ == 0) first_ = what;
    }
    long cases_ = 0, failures_ = 0;
    std::string first_;
};

#define EXPECT_NO_MISMATCH(checker)                                                                            \
    EXPECT_EQ((checker).failures(), 0) << (checker).failures() << " of " << (checker).cases()                  \
                                       << " cases differ; first: " << (checker).first()

constexpr std::uint64_t kTop = std::uint64_t(1) << 63;

// Random significands, half of them with structure that stresses rounding:
// long runs of zeros or ones below a random point.
std::uint64_t Significand(std::mt19937_64& rng) {
    std::uint64_t m = rng() | kTop;
    switch (rng() % 4) {
        case 0: m &= ~((std::uint64_t(1) << (rng() % 63)) - 1); break;
        case 1: m |= (std::uint64_t(1) << (rng() % 63)) - 1; break;
        default: break;
    }
    return m;
}

Bits80 Random80(std::mt19937_64& rng, int exponentSpread) {
    const int e = 16383 + int(rng() % (2 * exponentSpread + 1)) - exponentSpread;
    return {std::uint16_t(e | ((rng() & 1) << 15)), Significand(rng)};
}

double RandomDouble(std::mt19937_64& rng, int exponentSpread) {
    const std::uint64_t e = 1023 + rng() % (2 * exponentSpread + 1) - exponentSpread;
    return std::bit_cast<double>((rng() & kTop) | e << 52 | (Significand(rng) >> 11 & ((std::uint64_t(1) << 52) - 1)));
}

}  // namespace

TEST(ExtendedFloat, RandomOperandsMatchTheUnit) {
    std::mt19937_64 rng(1);
    Checker c;
    for (int i = 0; i < 400000; ++i) {
        // Operands from near-equal to far apart in exponent, so that sums
        // cancel, align partly, or leave the smaller operand as sticky bits.
        const Bits80 a = Random80(rng, 80), b = Random80(rng, i % 2 ? 3 : 80);
        for (const Op op : kOps) c.Operation(op, a, b);
    }
    EXPECT_NO_MISMATCH(c);
    EXPECT_GT(c.cases(), 3000000);
}

// The operands the kernel feeds in: doubles of a run's magnitudes, the
// divisors and constants, and the difference patterns of neighbours.
TEST(ExtendedFloat, DoubleOperandsAndTheModelsConstantsMatchTheUnit) {
    std::mt19937_64 rng(2);
    Checker c;
    const double constants[] = {0.0001, 0.0025, 1296, 2, 0.65, 0.05, 0.15, 0.25};
    const Bits80 extended[] = {{0x3ffa, 0xcccccccccccccccd}, {0x3ffe, 0xb333333333333333},
                               {0x3fe8, 0xc9dd0be7c8595335}, {0x3ff9, 0xc7e28240b780346e},
                               {0x4003, 0xa3ef368eb04325c5}, {0x3ff8, 0xa3d70a3d70a3d70a}};
    for (int i = 0; i < 300000; ++i) {
        const double a = RandomDouble(rng, 60);
        // A neighbour a few units away, as in a smooth field.
        const double b = std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) + rng() % 64 - 32);
        c.FromDouble(a);
        for (const Op op : kOps) c.Operation(op, a, b);
        for (const double k : constants) {
            c.Operation(Op::Div, a, k);
            c.Operation(Op::Mul, a, k);
        }
        for (const Bits80 k : extended) {
            c.Operation(Op::Mul, BitsOf(ExtendedFloat(a)), k);
            c.Operation(Op::Div, BitsOf(ExtendedFloat(a)), k);
        }
    }
    // The extremes of a run: the face at INT_MIN and INT_MAX and its
    // differences over the divisors; the smallest steps of heat far from it.
    for (const double big : {-2147483648.0, 2147483647.0, 200.0, -50.0, 1.0}) {
        for (const double k : constants) c.Operation(Op::Div, big, k), c.Operation(Op::Mul, big, k);
        for (const Bits80 k : extended) c.Operation(Op::Mul, BitsOf(ExtendedFloat(big)), k);
    }
    EXPECT_NO_MISMATCH(c);
}

// Exact sums that fall on the midpoint between two 64-bit values, and sums
// that round at 64 bits onto the midpoint between two doubles, where the
// second rounding decides differently from a single one.
TEST(ExtendedFloat, TiesAtBothRoundingsMatchTheUnit) {
    std::mt19937_64 rng(3);
    Checker c;
    for (int i = 0; i < 200000; ++i) {
        const Bits80 a = Random80(rng, 40);
        const int e = a.se & 0x7fff;
        // b = half a unit in the last place of a, or that times an odd
        // small number, with either sign: ties or near-ties at 64 bits.
        for (const int shift : {64, 65, 63, 1, 0}) {
            const std::uint16_t be = std::uint16_t(e - shift) | std::uint16_t(rng() & 1) << 15;
            c.Operation(Op::Add, a, {be, kTop});
            c.Operation(Op::Add, a, {be, kTop | (rng() & 0xff)});
            c.Operation(Op::Sub, a, {be, kTop});
        }
        // A double plus just under half of its last unit: the exact sum
        // rounds at 64 bits to the double midpoint, which then ties to even.
        const double d = RandomDouble(rng, 40);
        const double ulp = std::nextafter(std::fabs(d), INFINITY) - std::fabs(d);
        for (const double tiny : {ulp / 2 - ulp / 8192, ulp / 2 - ulp / 4096, ulp / 2, ulp / 2 + ulp / 8192}) {
            c.Operation(Op::Add, d, tiny);
            c.Operation(Op::Sub, d, tiny);
            c.Operation(Op::Add, d, -tiny);
        }
        // Values whose low 11 bits are at or next to the double midpoint.
        for (const std::uint64_t low : {0x400u, 0x3ffu, 0x401u, 0x000u, 0x7ffu, 0xc00u})
            c.Store({a.se, (a.m & ~std::uint64_t(0x7ff)) | low});
        // Products and quotients whose exact value lands on or near a tie.
        c.Operation(Op::Mul, d, 1 + std::ldexp(1.0, -11));
        c.Operation(Op::Div, d, 1 + std::ldexp(1.0, -52));
    }
    // A power of two minus an operand that lies more than 64 places lower:
    // the difference renormalizes by one place, so the operand's lowest
    // bits, shifted out, decide between a tie and a value just below it.
    for (int e = 16300; e < 16400; ++e) {
        for (int shift = 62; shift <= 130; ++shift) {
            for (const std::uint64_t m : {kTop, kTop | 1, kTop | 3, ~std::uint64_t(0), kTop | kTop >> 1}) {
                c.Operation(Op::Sub, Bits80{std::uint16_t(e), kTop}, Bits80{std::uint16_t(e - shift), m});
                c.Operation(Op::Add, Bits80{std::uint16_t(e), kTop}, Bits80{std::uint16_t(e - shift), m});
                c.Operation(Op::Add, Bits80{std::uint16_t(e), ~std::uint64_t(0)}, Bits80{std::uint16_t(e - shift), m});
            }
        }
    }
    EXPECT_NO_MISMATCH(c);
}

// Results in the double's subnormal range, which the unit holds as normal
// extended values and denormalizes only when it stores them.
TEST(ExtendedFloat, SubnormalDoublesMatchTheUnit) {
    std::mt19937_64 rng(4);
    Checker c;
    for (int i = 0; i < 200000; ++i) {
        const std::uint16_t e = std::uint16_t(16383 - 1090 + int(rng() % 80));  // 2^-1090 .. 2^-1011
        const std::uint64_t m = Significand(rng);
        c.Store({e, m});
        c.Store({std::uint16_t(e | 0x8000), m});
        // Just at and around the midpoints of the subnormal grid.
        const int shift = 16383 - 1011 - e;  // bits that drop off, 12 .. 79
        if (shift >= 12 && shift < 64) {
            const std::uint64_t half = std::uint64_t(1) << (shift - 1);
            const std::uint64_t base = m & ~((half << 1) - 1);
            for (const std::uint64_t rest : {half, half - 1, half + 1}) c.Store({e, base | rest | kTop});
        }
        const double sub = std::bit_cast<double>(rng() >> 12);  // a subnormal or zero
        c.FromDouble(sub);
        c.Operation(Op::Div, sub, 1296);
        c.Operation(Op::Mul, sub, 0.65);
        c.Operation(Op::Sub, sub, std::bit_cast<double>(rng() >> 12));
        c.Operation(Op::Mul, BitsOf(ExtendedFloat(RandomDouble(rng, 4) * 0x1p-1000)),
                    {0x3fe8, 0xc9dd0be7c8595335});
    }
    // The boundaries exactly: the smallest subnormal, half of it, and the
    // largest subnormal rounding up into the smallest normal.
    for (const double d : {DBL_TRUE_MIN, DBL_MIN, std::nextafter(DBL_MIN, 0.0)}) {
        c.FromDouble(d);
        c.FromDouble(-d);
        for (const double k : {0.5, 0.75, 0.25, 1.5, 1 - 0x1p-60, 1 + 0x1p-60}) {
            c.Operation(Op::Mul, d, k);
            c.Operation(Op::Mul, -d, k);
        }
    }
    EXPECT_NO_MISMATCH(c);
}

TEST(ExtendedFloat, SignedZerosMatchTheUnit) {
    Checker c;
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.376, -2147483648.0, DBL_TRUE_MIN, -DBL_TRUE_MIN};
    for (const double a : values) {
        c.FromDouble(a);
        for (const double b : values)
            for (const Op op : kOps) c.Operation(op, a, b);
        // x - x, -x + x, 0 * -x, -0 / x
        c.Operation(Op::Sub, a, a);
        c.Operation(Op::Add, -a, a);
    }
    EXPECT_NO_MISMATCH(c);
    // And what the zeros are, not only that both sides agree.
    EXPECT_FALSE((ExtendedFloat(1.0) - ExtendedFloat(1.0)).SignBit());
    EXPECT_TRUE((ExtendedFloat(-0.0) + ExtendedFloat(-0.0)).SignBit());
    EXPECT_TRUE((ExtendedFloat(-0.0) * ExtendedFloat(3.0)).SignBit());
    EXPECT_TRUE(std::signbit(double(ExtendedFloat(-0.0) / ExtendedFloat(0.0001))));
}

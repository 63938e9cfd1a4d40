// The step without the x87 unit: the same lines as the x87 kernel, with the
// same roundings (64 bits at every operation, double at every store), in
// double arithmetic where that can be shown to give the same double and in
// the software 64-bit-significand type elsewhere, so that it gives the same
// bits on any target.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Four columns at a time where the processor has AVX2 and FMA (chosen at
// run time); THERMOREG_NO_WIDE_ROWS leaves only the one-column path, which
// the tests build as well.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(THERMOREG_NO_WIDE_ROWS)
#define THERMOREG_AVX_ROWS 1
#include <immintrin.h>
#endif

#include "model/extended_float.h"
#include "model/thermal_kernel.h"

// The pairs of doubles below need each operation rounded to double, not
// held in a wider register (32-bit x86 with x87 arithmetic: -mfpmath=sse).
static_assert(FLT_EVAL_METHOD == 0, "the portable kernel needs double arithmetic rounded to double");

// The tests build this file a second time under another namespace, to hold
// it against the x87 kernel in one binary.
#ifndef THERMOREG_KERNEL_NAMESPACE
#define THERMOREG_KERNEL_NAMESPACE kernel
#endif

// The fast path is inlined whole into the loops that use it.
#if defined(__GNUC__)
#define THERMOREG_INLINE [[gnu::always_inline]] inline
#else
#define THERMOREG_INLINE inline
#endif
// On x86-64 the fast path wants the fused multiply-add instruction, which
// the baseline lacks (std::fma is then a library call): a second copy of
// the hot functions for processors that have it, chosen at load time. Not
// under ThreadSanitizer: it instruments the chooser, which runs before it
// is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__FMA__) && !defined(__SANITIZE_THREAD__)
#define THERMOREG_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define THERMOREG_FMA_CLONES
#endif

namespace thermoreg::THERMOREG_KERNEL_NAMESPACE {

namespace {

using Ext = ExtendedFloat;

// The extended constants as the x87 unit holds them: each the value nearest
// to its decimal, K one unit in the last place below the value nearest to
// 1.88e-7 (the product 1.88e-5 * 0.01 formed in extended precision).
constexpr Ext kRStep = Ext::FromBits(0x3ffa, 0xcccccccccccccccd);            // 0.05
constexpr Ext kOuterRadius = Ext::FromBits(0x3ffe, 0xb333333333333333);      // 0.7
constexpr Ext kStepFactor = Ext::FromBits(0x3fe8, 0xc9dd0be7c8595335);       // K
constexpr Ext kInterfaceWeight = Ext::FromBits(0x3ff9, 0xc7e28240b780346e);  // 0.0244
constexpr Ext kInterfaceScale = Ext::FromBits(0x4003, 0xa3ef368eb04325c5);   // 1 / 0.0488
constexpr Ext kCentreFactor(2.0);
constexpr Ext kX(kXDivisor), kR(kRDivisor), kF(kFDivisor);

inline Ext FDifference(double first, double centre, double second) {
    return (Ext(first) - kCentreFactor * Ext(centre)) + Ext(second);
}

// Each line in the software type, from the doubles it reads to the double it
// stores: the reference the fast path below must reproduce, and its fallback.
namespace exact {

inline double Line1(double below, double centre, double above) {
    return double(((Ext(below) - kCentreFactor * Ext(centre)) + Ext(above)) / kX);
}
inline double Line2(double below, double centre, double above, double d) {
    return double(((Ext(below) - kCentreFactor * Ext(centre)) + Ext(above)) / kR + Ext(d));
}
inline double Line3(double centre, double below, double p, double d) {
    return double(((Ext(centre) - Ext(below)) / kRStep) * Ext(p) + Ext(d));
}
inline double Line4(double left, double centre, double right, double p, double d) {
    const Ext e(p);
    return double((FDifference(left, centre, right) / kF) * e * e + Ext(d));
}
inline double Line5(double d) { return double(kStepFactor * Ext(d)); }
inline double Interface(double above, double below) {
    return double((kInterfaceWeight * Ext(above) + kInterfaceWeight * Ext(below)) * kInterfaceScale);
}
inline double Update(double t, double d) { return double(Ext(t) + Ext(d)); }

}  // namespace exact

// The same lines in double arithmetic. Each is evaluated almost exactly, as
// a pair of doubles h + l (error-free sums and products, the products by
// fused multiply-add), beside a bound on how far the 64-bit format's own
// roundings may take its result from that value: at most one unit in the
// 64th bit of each intermediate, and nothing where a sum is exact. Where no
// double midpoint lies within that bound of h + l, the format's result
// rounds to h, which is then the line's double. That decides about 97 % of
// a run's lines; most others are rounded operation by operation in pairs
// (Round64 below), and about one in 10,000 goes to the software type.
namespace fast {

constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
constexpr std::uint64_t kFractionBits = (std::uint64_t(1) << 52) - 1;
// A unit in the 64th bit, relative, with room for the roundings of the
// bound's own arithmetic and of the terms the pairs leave out (2^-100).
constexpr double kU = 0x1p-64 * (1 + 0x1p-20);
// Room for error terms that underflowed; far below any proof's margin.
constexpr double kTiny = 0x1p-1000;

// The extended constants as pairs of doubles, exactly.
constexpr double kStepFactorHi = 0x1.93ba17cf90b2ap-23, kStepFactorLo = 0x1.9a8p-77;
constexpr double kWeightHi = 0x1.8fc504816f007p-6, kWeightLo = -0x1.c9p-60;
constexpr double kScaleHi = 0x1.47de6d1d60865p+4, kScaleLo = -0x1.1d8p-50;
// The R step is 0.05 (1 + 2^-66) exactly, so dividing by it is multiplying
// by 20 (1 - 2^-66), up to a relative 2^-132.
constexpr double kRStepInverse = 20, kRStepInverseLo = -20 * 0x1p-66;
// Upper bounds of the divisors' inverses, for the bounds.
constexpr double kXInverse = (1 / kXDivisor) * (1 + 0x1p-50);
constexpr double kRInverse = (1 / kRDivisor) * (1 + 0x1p-50);
constexpr double kFInverse = (1 / kFDivisor) * (1 + 0x1p-50);

struct Pair {
    double h, l;
};

THERMOREG_INLINE Pair TwoSum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
THERMOREG_INLINE Pair TwoProduct(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}
THERMOREG_INLINE Pair Times(Pair a, double b) {
    const Pair p = TwoProduct(a.h, b);
    return {p.h, p.l + a.l * b};
}
THERMOREG_INLINE Pair Plus(Pair a, double b) {
    const Pair s = TwoSum(a.h, b);
    return {s.h, s.l + a.l};
}
// a / divisor by the divisor's rounded inverse, which leaves q within a few
// units of the quotient; the remainder and the rest carry that, up to a
// relative 2^-100 of the quotient.
THERMOREG_INLINE Pair Over(Pair a, double divisor, double inverse) {
    const double q = a.h * inverse;
    return {q, (std::fma(-q, divisor, a.h) + a.l) * inverse};
}
THERMOREG_INLINE double Magnitude(Pair a) { return std::fabs(a.h) + std::fabs(a.l); }

// Whether every value within `bound` of a.h + a.l rounds to one double,
// which goes to `result`. Refuses zero, subnormal and huge values, where the
// bound's terms would not hold.
THERMOREG_INLINE bool Proves(Pair a, double bound, double& result) {
    const double h = a.h + a.l, l = a.l - (h - a.h);  // the double nearest to a, and the rest
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(h) & ~kSignBit;
    const std::uint64_t field = bits >> 52;
    if (field < 124 || field > 1900) return false;
    // Half the spacing above h; below a power of two the spacing halves.
    double half = std::bit_cast<double>((field - 53) << 52);
    if ((bits & kFractionBits) == 0) half *= 0.5;
    result = h;
    return (std::fabs(l) + bound) * (1 + 0x1p-50) < half;
}

// Whether h + l, with l at most half a unit of h (as a sum leaves it), has
// a 64-bit significand: l is zero or a multiple of 2^-63 times h's leading
// bit. (Just below a power of two the grid is finer; this asks for the
// coarser one, which is enough.)
THERMOREG_INLINE bool Fits64(double h, double l) {
    const std::uint64_t lb = std::bit_cast<std::uint64_t>(l) & ~kSignBit;
    if (lb == 0) return true;
    const int he = int(std::bit_cast<std::uint64_t>(h) >> 52 & 0x7ff);
    const int le = int(lb >> 52);
    if (le == 0 || he == 0) return false;  // subnormal: not worth the care
    const int lowest = le - 52 + std::countr_zero((lb & kFractionBits) | (kFractionBits + 1));
    return lowest >= he - 63;
}

// (a - 2c) + b as the 64-bit format forms it: the exact value as a pair,
// and a bound on what the format's two roundings take off it, zero where
// the format forms both sums exactly.
struct Difference {
    Pair v;
    double rounding;
};
THERMOREG_INLINE Difference SecondDifference(double a, double c, double b) {
    const Pair s = TwoSum(a, -2 * c);
    const Pair t = TwoSum(s.h, b);
    const Pair v{t.h, t.l + s.l};
    return {v, s.l == 0 && t.l == 0 ? 0 : kU * (std::fabs(s.h) + Magnitude(v))};
}
// The same where the format forms both sums exactly (as it does unless the
// operands lie far apart): the exact value as a pair, or false.
THERMOREG_INLINE bool ExactSecondDifference(double a, double c, double b, Pair& out) {
    const Pair s = TwoSum(a, -2 * c);
    if (!Fits64(s.h, s.l)) return false;
    const Pair t = TwoSum(s.h, b);
    const Pair m = TwoSum(t.l, s.l);  // the sum is t.h + m.h + m.l
    if (m.l != 0) return false;
    out = TwoSum(t.h, m.h);
    return Fits64(out.h, out.l);
}

// Whether the format forms the difference exactly, so that it is the same
// from both ends.
THERMOREG_INLINE bool ExactDifference(double a, double c, double b) {
    const Pair s = TwoSum(a, -2 * c);
    return s.l == 0 && TwoSum(s.h, b).l == 0;
}

// The second way, for what the bound above cannot decide: every operation
// of the line rounded to the 64-bit format exactly, in pairs. Round64 takes
// an operation's result as a pair within `err` of the exact value and gives
// the format's rounding of it as an exact pair (h plus a multiple of the
// format's unit); it refuses where a midpoint of the format's grid lies
// within err (about once in 2^40), and zero, subnormal and huge values.
THERMOREG_INLINE bool Round64(Pair a, double err, Pair& out) {
    const Pair n = TwoSum(a.h, a.l);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(n.h) & ~kSignBit;
    const std::uint64_t field = bits >> 52;
    if (field - 124 > 1900 - 124) return false;
    // The unit of the 64th bit; just below a power of two, half of it.
    std::uint64_t grid = field - 63;
    if ((bits & kFractionBits) == 0 && n.l != 0 && (n.l < 0) != (n.h < 0)) --grid;
    const double unit = std::bit_cast<double>(grid << 52), inverse = std::bit_cast<double>((2046 - grid) << 52);
    const double x = n.l * inverse;                  // exact, |x| <= 2^11
    const double k = (x + 0x1.8p52) - 0x1.8p52;      // nearest integer, ties to even as the format's last bit
    if (err != 0 && std::fabs(std::fabs(x - k) - 0.5) <= err * inverse * (1 + 0x1p-40)) return false;
    out = {n.h, k * unit};
    return true;
}

// Exact pair a (a 64-bit value) plus double b, as a pair within the error.
THERMOREG_INLINE bool RoundedSum(Pair a, double b, Pair& out) {
    const Pair u = TwoSum(a.h, b);
    const Pair m = TwoSum(u.l, a.l);  // the sum is u.h + m.h + m.l
    return Round64({u.h, m.h}, std::fabs(m.l), out);
}
// Exact pairs a plus b: exactly, for ties at 64 bits can occur here.
THERMOREG_INLINE bool RoundedSum(Pair a, Pair b, Pair& out) {
    const Pair u = TwoSum(a.h, b.h), v = TwoSum(a.l, b.l), w = TwoSum(u.l, v.h);
    const Pair x = TwoSum(w.l, v.l), m = TwoSum(w.h, x.h);  // the sum is u.h + m.h + m.l + x.l
    return Round64({u.h, m.h}, std::fabs(m.l) + std::fabs(x.l), out);
}
// Exact pair a times double b.
THERMOREG_INLINE bool RoundedProduct(Pair a, double b, Pair& out) {
    const Pair x = TwoProduct(a.h, b), y = TwoProduct(a.l, b);  // x.h + x.l + y.h + y.l
    return Round64({x.h, (x.l + y.h) + y.l}, 0x1p-51 * (std::fabs(x.l) + std::fabs(y.h)), out);
}
// Exact pair a over double b (with its rounded inverse).
THERMOREG_INLINE bool RoundedQuotient(Pair a, double b, double inverse, Pair& out) {
    const Pair q = Over(a, b, inverse);
    return Round64(q, 0x1p-48 * std::fabs(q.l) + 0x1p-100 * std::fabs(q.h), out);
}
// Double a times the extended constant hi + lo.
THERMOREG_INLINE bool RoundedProduct(double a, double hi, double lo, Pair& out) {
    const Pair x = TwoProduct(a, hi), y = TwoProduct(a, lo);
    return Round64({x.h, (x.l + y.h) + y.l}, 0x1p-51 * (std::fabs(x.l) + std::fabs(y.h)), out);
}
THERMOREG_INLINE double ToDouble(Pair a) { return a.h + a.l; }  // the exact sum, rounded once to nearest even

THERMOREG_INLINE double Line1(double below, double centre, double above) {
    const Difference t = SecondDifference(below, centre, above);
    const Pair y = Over(t.v, kXDivisor, 1 / kXDivisor);
    if (double r; Proves(y, t.rounding * kXInverse + kU * Magnitude(y) + kTiny, r)) return r;
    return exact::Line1(below, centre, above);
}

// What the bound cannot decide goes to these, kept out of line so that the
// fast path stays small (each with its own FMA copy, or its products call
// the library): each operation rounded to the format exactly, and the
// software type where even that is too close to call.
[[gnu::noinline]] THERMOREG_FMA_CLONES double Line2Exactly(double below, double centre, double above, double d) {
    if (Pair e, q, y; ExactSecondDifference(below, centre, above, e) &&
                      RoundedQuotient(e, kRDivisor, 1 / kRDivisor, q) && RoundedSum(q, d, y))
        return ToDouble(y);
    return exact::Line2(below, centre, above, d);
}

[[gnu::noinline]] THERMOREG_FMA_CLONES double Line3Exactly(double centre, double below, double p, double d) {
    const Pair t = TwoSum(centre, -below);
    if (Fits64(t.h, t.l)) {
        // The difference exact: its quotient by the step, 20 (1 - 2^-66) times it.
        const Pair z0 = TwoProduct(t.h, kRStepInverse);
        const Pair z{z0.h, (z0.l + t.l * kRStepInverse) + t.h * kRStepInverseLo};
        const double err = 0x1p-50 * (std::fabs(z0.l) + std::fabs(t.l * kRStepInverse)) + 0x1p-110 * std::fabs(t.h);
        if (Pair q, m, y; Round64(z, err, q) && RoundedProduct(q, p, m) && RoundedSum(m, d, y)) return ToDouble(y);
    }
    return exact::Line3(centre, below, p, d);
}

[[gnu::noinline]] THERMOREG_FMA_CLONES double Line4Exactly(double left, double centre, double right, double p, double d) {
    if (Pair e, q, m1, m2, y; ExactSecondDifference(left, centre, right, e) &&
                              RoundedQuotient(e, kFDivisor, 1 / kFDivisor, q) && RoundedProduct(q, p, m1) &&
                              RoundedProduct(m1, p, m2) && RoundedSum(m2, d, y))
        return ToDouble(y);
    return exact::Line4(left, centre, right, p, d);
}

THERMOREG_INLINE double Line2(double below, double centre, double above, double d) {
    const Difference t = SecondDifference(below, centre, above);
    const Pair q = Over(t.v, kRDivisor, 1 / kRDivisor);
    const Pair y = Plus(q, d);
    if (double r; Proves(y, t.rounding * kRInverse + kU * (Magnitude(q) + Magnitude(y)) + kTiny, r)) return r;
    return Line2Exactly(below, centre, above, d);
}

THERMOREG_INLINE double Line3(double centre, double below, double p, double d) {
    const Pair t = TwoSum(centre, -below);
    const double rounding = t.l == 0 ? 0 : kU * Magnitude(t);
    const Pair z0 = TwoProduct(t.h, kRStepInverse);
    const Pair q{z0.h, z0.l + t.l * kRStepInverse + t.h * kRStepInverseLo};
    const Pair m = Times(q, p);
    const Pair y = Plus(m, d);
    const double ap = std::fabs(p);
    const double bound = rounding * kRStepInverse * ap + kU * (Magnitude(q) * ap + Magnitude(m) + Magnitude(y)) + kTiny;
    if (double r; Proves(y, bound, r)) return r;
    return Line3Exactly(centre, below, p, d);
}

THERMOREG_INLINE double Line4(double left, double centre, double right, double p, double d) {
    const Difference t = SecondDifference(left, centre, right);
    const Pair q = Over(t.v, kFDivisor, 1 / kFDivisor);
    const Pair m1 = Times(q, p);
    const Pair m2 = Times(m1, p);
    const Pair y = Plus(m2, d);
    const double ap = std::fabs(p);
    const double bound = t.rounding * kFInverse * ap * ap +
                         kU * ((Magnitude(q) * ap + Magnitude(m1)) * ap + Magnitude(m2) + Magnitude(y)) + kTiny;
    if (double r; Proves(y, bound, r)) return r;
    return Line4Exactly(left, centre, right, p, d);
}

[[gnu::noinline]] THERMOREG_FMA_CLONES double Line5Exactly(double d) {
    if (d == 0) return d;  // K is positive: the product is a zero of d's sign
    if (Pair k; RoundedProduct(d, kStepFactorHi, kStepFactorLo, k)) return ToDouble(k);
    return exact::Line5(d);
}

THERMOREG_INLINE double Line5(double d) {
    const Pair y = Times({d, 0}, kStepFactorHi);
    const Pair k{y.h, y.l + d * kStepFactorLo};
    if (double r; Proves(k, kU * Magnitude(k) + kTiny, r)) return r;
    return Line5Exactly(d);
}

[[gnu::noinline]] THERMOREG_FMA_CLONES double InterfaceExactly(double above, double below) {
    // The weighted values, their sum, and the sum times the scale, each
    // rounded to the format exactly.
    Pair ra, rb, sum, scaled;
    if (RoundedProduct(above, kWeightHi, kWeightLo, ra) && RoundedProduct(below, kWeightHi, kWeightLo, rb)) {
        if (RoundedSum(ra, rb, sum)) {
            const Pair x = TwoProduct(sum.h, kScaleHi), y1 = TwoProduct(sum.h, kScaleLo),
                       y2 = TwoProduct(sum.l, kScaleHi);
            const double low = ((x.l + y1.h) + y2.h) + ((y1.l + y2.l) + sum.l * kScaleLo);
            const double err = 0x1p-50 * (std::fabs(x.l) + std::fabs(y1.h) + std::fabs(y2.h)) +
                               0x1p-100 * std::fabs(x.h);
            if (Round64({x.h, low}, err, scaled)) return ToDouble(scaled);
        }
    }
    return exact::Interface(above, below);
}

THERMOREG_INLINE double Interface(double above, double below) {
    const Pair a = TwoProduct(above, kWeightHi), b = TwoProduct(below, kWeightHi);
    const Pair wa{a.h, a.l + above * kWeightLo}, wb{b.h, b.l + below * kWeightLo};
    const Pair s0 = TwoSum(wa.h, wb.h);
    const Pair s{s0.h, s0.l + wa.l + wb.l};
    const Pair y0 = TwoProduct(s.h, kScaleHi);
    const Pair y{y0.h, y0.l + s.h * kScaleLo + s.l * kScaleHi};
    const double bound = kU * ((Magnitude(wa) + Magnitude(wb) + Magnitude(s)) * (kScaleHi * (1 + 0x1p-50)) +
                               Magnitude(y)) +
                         kTiny;
    if (double r; Proves(y, bound, r)) return r;
    return InterfaceExactly(above, below);
}

// Past the fixed point the increments lie just under half a unit of their
// cells, where the bound rarely decides: the sum rounded exactly.
[[gnu::noinline]] THERMOREG_FMA_CLONES double UpdateExactly(double t, double d, Pair sum) {
    if (Pair r; Round64(sum, 0, r)) return ToDouble(r);
    return exact::Update(t, d);
}

THERMOREG_INLINE double Update(double t, double d) {
    const Pair y = TwoSum(t, d);
    if (y.l == 0) return y.h;  // the exact sum is a double
    if (double r; Proves(y, kU * Magnitude(y) + kTiny, r)) return r;
    return UpdateExactly(t, d, y);
}

}  // namespace fast

// The five lines for columns [1, last] of one row; the stencil is drawn in
// kernel_x87.cpp.
THERMOREG_FMA_CLONES void IncrementRow(const double* t, double* d, double rho, int last) {
    for (int f = 1; f <= last; ++f) {
        const double c = t[f];
        double v = fast::Line1(t[f - kStrideX], c, t[f + kStrideX]);
        v = fast::Line2(t[f - kStrideR], c, t[f + kStrideR], v);
        v = fast::Line3(c, t[f - kStrideR], rho, v);
        v = fast::Line4(t[f - kStrideF], c, t[f + kStrideF], rho, v);
        d[f] = fast::Line5(v);
    }
}

#ifdef THERMOREG_AVX_ROWS
// The same fast path four columns at a time (AVX2 and FMA): operation for
// operation what the functions in fast:: do in each lane, up to the test of
// the bound (Proves below); the lanes it cannot prove go to the same
// fallbacks one by one.
namespace wide {

using V = __m256d;
struct Pair {
    V h, l;
};

#define THERMOREG_WIDE [[gnu::always_inline, gnu::target("avx2,fma")]] inline

THERMOREG_WIDE V Set(double v) { return _mm256_set1_pd(v); }
THERMOREG_WIDE V Abs(V a) { return _mm256_andnot_pd(Set(-0.0), a); }
THERMOREG_WIDE Pair TwoSum(V a, V b) {
    const V s = _mm256_add_pd(a, b), bb = _mm256_sub_pd(s, a);
    return {s, _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb))};
}
THERMOREG_WIDE Pair TwoProduct(V a, V b) {
    const V p = _mm256_mul_pd(a, b);
    return {p, _mm256_fmsub_pd(a, b, p)};
}
THERMOREG_WIDE Pair Times(Pair a, V b) {
    const Pair p = TwoProduct(a.h, b);
    return {p.h, _mm256_add_pd(p.l, _mm256_mul_pd(a.l, b))};
}
THERMOREG_WIDE Pair Plus(Pair a, V b) {
    const Pair s = TwoSum(a.h, b);
    return {s.h, _mm256_add_pd(s.l, a.l)};
}
THERMOREG_WIDE Pair Over(Pair a, double divisor, double inverse) {
    const V q = _mm256_mul_pd(a.h, Set(inverse));
    return {q, _mm256_mul_pd(_mm256_add_pd(_mm256_fnmadd_pd(q, Set(divisor), a.h), a.l), Set(inverse))};
}
THERMOREG_WIDE V Magnitude(Pair a) { return _mm256_add_pd(Abs(a.h), Abs(a.l)); }

// What fast::Proves decides, in each lane, by a test cheaper in vectors:
// rounding to double is monotonic, so when both ends of the interval
// a.h + a.l -+ bound round to the same double, every value in it does. The
// ends' low sums a.l -+ b round by at most 2^-53 (|a.l| + b), which the
// widening of b past the bound covers: b is at least 2^-30 of B and |a.l|
// at most 2^20 B. The same refusals as fast::Proves (zero, subnormal, huge,
// NaN). The lanes' doubles, and a mask of the proved.
THERMOREG_WIDE int Proves(Pair a, V bound, V& result) {
    // The bound second: a NaN bound stays NaN and refuses.
    const V b = _mm256_mul_pd(_mm256_max_pd(_mm256_mul_pd(Abs(a.l), Set(0x1p-20)), bound), Set(1 + 0x1p-30));
    const V lo = _mm256_add_pd(a.h, _mm256_sub_pd(a.l, b)), hi = _mm256_add_pd(a.h, _mm256_add_pd(a.l, b));
    // The double of a.h + a.l lies between the two; taking it rather than
    // either end keeps the bound off the path to the next line.
    const V h = _mm256_add_pd(a.h, a.l), m = Abs(h);
    const V inRange = _mm256_and_pd(_mm256_cmp_pd(m, Set(0x1p-899), _CMP_GE_OQ), _mm256_cmp_pd(m, Set(0x1p877), _CMP_LT_OQ));
    result = h;
    return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(lo, hi, _CMP_EQ_OQ), inRange));
}

struct Difference {
    Pair v;
    V rounding;
};
THERMOREG_WIDE Difference SecondDifference(V a, V c, V b) {
    const Pair s = TwoSum(a, _mm256_mul_pd(Set(-2), c));
    const Pair t = TwoSum(s.h, b);
    const Pair v{t.h, _mm256_add_pd(t.l, s.l)};
    const V exact = _mm256_and_pd(_mm256_cmp_pd(s.l, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                  _mm256_cmp_pd(t.l, _mm256_setzero_pd(), _CMP_EQ_OQ));
    const V r = _mm256_mul_pd(Set(fast::kU), _mm256_add_pd(Abs(s.h), Magnitude(v)));
    return {v, _mm256_andnot_pd(exact, r)};
}

THERMOREG_WIDE V Load(const double* p) { return _mm256_loadu_pd(p); }

// fast::Round64 in each lane: the mask of the lanes it gives.
THERMOREG_WIDE int Round64(Pair a, V err, Pair& out) {
    const Pair n = TwoSum(a.h, a.l);
    const __m256i bits = _mm256_andnot_si256(_mm256_castpd_si256(Set(-0.0)), _mm256_castpd_si256(n.h));
    const __m256i field = _mm256_srli_epi64(bits, 52);
    const __m256i bad =
        _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(124), field), _mm256_cmpgt_epi64(field, _mm256_set1_epi64x(1900)));
    const __m256i power = _mm256_cmpeq_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(fast::kFractionBits)),
                                             _mm256_setzero_si256());
    const V zero = _mm256_setzero_pd();
    const V opposite = _mm256_and_pd(_mm256_cmp_pd(n.l, zero, _CMP_NEQ_UQ),
                                     _mm256_xor_pd(_mm256_cmp_pd(n.l, zero, _CMP_LT_OQ), _mm256_cmp_pd(n.h, zero, _CMP_LT_OQ)));
    // The unit of the 64th bit; just below a power of two, half of it.
    const __m256i grid = _mm256_add_epi64(_mm256_sub_epi64(field, _mm256_set1_epi64x(63)),
                                          _mm256_and_si256(power, _mm256_castpd_si256(opposite)));
    const V unit = _mm256_castsi256_pd(_mm256_slli_epi64(grid, 52));
    const V inverse = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(2046), grid), 52));
    const V x = _mm256_mul_pd(n.l, inverse);
    const V k = _mm256_sub_pd(_mm256_add_pd(x, Set(0x1.8p52)), Set(0x1.8p52));
    const V close = _mm256_and_pd(
        _mm256_cmp_pd(err, zero, _CMP_NEQ_UQ),
        _mm256_cmp_pd(Abs(_mm256_sub_pd(Abs(_mm256_sub_pd(x, k)), Set(0.5))),
                      _mm256_mul_pd(_mm256_mul_pd(err, inverse), Set(1 + 0x1p-40)), _CMP_LE_OQ));
    out = {n.h, _mm256_mul_pd(k, unit)};
    return _mm256_movemask_pd(_mm256_andnot_pd(_mm256_or_pd(close, _mm256_castsi256_pd(bad)), _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
}

// fast::RoundedProduct(double, hi, lo) in each lane.
THERMOREG_WIDE int RoundedProduct(V a, double hi, double lo, Pair& out) {
    const Pair x = TwoProduct(a, Set(hi)), y = TwoProduct(a, Set(lo));
    return Round64({x.h, _mm256_add_pd(_mm256_add_pd(x.l, y.h), y.l)},
                   _mm256_mul_pd(Set(0x1p-51), _mm256_add_pd(Abs(x.l), Abs(y.h))), out);
}

// fast::RoundedProduct(Pair, double) and fast::RoundedSum(Pair, double) in
// each lane.
THERMOREG_WIDE int RoundedProduct(Pair a, V b, Pair& out) {
    const Pair x = TwoProduct(a.h, b), y = TwoProduct(a.l, b);
    return Round64({x.h, _mm256_add_pd(_mm256_add_pd(x.l, y.h), y.l)},
                   _mm256_mul_pd(Set(0x1p-51), _mm256_add_pd(Abs(x.l), Abs(y.h))), out);
}
THERMOREG_WIDE int RoundedSum(Pair a, V b, Pair& out) {
    const Pair u = TwoSum(a.h, b);
    const Pair m = TwoSum(u.l, a.l);
    return Round64({u.h, m.h}, Abs(m.l), out);
}

// The lanes not in mask `ok`, as a vector mask.
THERMOREG_WIDE V Unproved(int ok) {
    return _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(ok), _mm256_setr_epi64x(1, 2, 4, 8)), _mm256_setzero_si256()));
}

// Columns f..f+3 of one row.
[[gnu::target("avx2,fma")]] void IncrementFour(const double* t, double* d, double rho) {
    using namespace fast;
    const V c = Load(t), p = Set(rho), ap = Set(std::fabs(rho)), u = Set(kU), tiny = Set(kTiny);
    alignas(32) double v[4];
    V r;
    {
        const Difference e = SecondDifference(Load(t - kStrideX), c, Load(t + kStrideX));
        const Pair y = wide::Over(e.v, kXDivisor, 1 / kXDivisor);
        const V bound = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e.rounding, Set(kXInverse)), _mm256_mul_pd(u, wide::Magnitude(y))), tiny);
        const int ok = wide::Proves(y, bound, r);
        _mm256_store_pd(v, r);
        if (ok != 15)
            for (int i = 0; i < 4; ++i)
                if (!(ok >> i & 1)) v[i] = exact::Line1(t[i - kStrideX], t[i], t[i + kStrideX]);
    }
    {
        const V below = Load(t - kStrideR), above = Load(t + kStrideR);
        const Difference e = SecondDifference(below, c, above);
        const Pair q = wide::Over(e.v, kRDivisor, 1 / kRDivisor);
        const Pair y = wide::Plus(q, _mm256_load_pd(v));
        const V bound = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(e.rounding, Set(kRInverse)),
                          _mm256_mul_pd(u, _mm256_add_pd(wide::Magnitude(q), wide::Magnitude(y)))),
            tiny);
        int ok = wide::Proves(y, bound, r);
        if (ok != 15) {
            // fast::Line2Exactly where both sums are doubles: the quotient and
            // the sum each rounded to the format.
            const V zero = _mm256_setzero_pd();
            const Pair s1 = TwoSum(below, _mm256_mul_pd(Set(-2), c));
            const Pair s2 = TwoSum(s1.h, above);
            const Pair m = TwoSum(s2.l, s1.l);
            const Pair ex = TwoSum(s2.h, m.h);
            const V doubles = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(s1.l, zero, _CMP_EQ_OQ), _mm256_cmp_pd(s2.l, zero, _CMP_EQ_OQ)),
                _mm256_and_pd(_mm256_cmp_pd(m.l, zero, _CMP_EQ_OQ), _mm256_cmp_pd(ex.l, zero, _CMP_EQ_OQ)));
            const Pair qq = wide::Over(ex, kRDivisor, 1 / kRDivisor);
            wide::Pair rq, ry;
            const int rounded =
                _mm256_movemask_pd(doubles) &
                wide::Round64(qq, _mm256_add_pd(_mm256_mul_pd(Set(0x1p-48), Abs(qq.l)), _mm256_mul_pd(Set(0x1p-100), Abs(qq.h))), rq) &
                wide::RoundedSum(rq, _mm256_load_pd(v), ry);
            r = _mm256_blendv_pd(r, _mm256_add_pd(ry.h, ry.l), Unproved(ok));
            ok |= rounded;
        }
        alignas(32) double in[4];
        _mm256_store_pd(in, _mm256_load_pd(v));
        _mm256_store_pd(v, r);
        if (ok != 15)
            for (int i = 0; i < 4; ++i)
                if (!(ok >> i & 1)) v[i] = Line2Exactly(t[i - kStrideR], t[i], t[i + kStrideR], in[i]);
    }
    {
        const V below = Load(t - kStrideR);
        const wide::Pair tt = wide::TwoSum(c, _mm256_xor_pd(below, Set(-0.0)));
        const V exact = _mm256_cmp_pd(tt.l, _mm256_setzero_pd(), _CMP_EQ_OQ);
        const V rounding = _mm256_andnot_pd(exact, _mm256_mul_pd(u, wide::Magnitude(tt)));
        const wide::Pair z0 = wide::TwoProduct(tt.h, Set(kRStepInverse));
        const wide::Pair q{z0.h, _mm256_add_pd(_mm256_add_pd(z0.l, _mm256_mul_pd(tt.l, Set(kRStepInverse))),
                                               _mm256_mul_pd(tt.h, Set(kRStepInverseLo)))};
        const wide::Pair m = wide::Times(q, p);
        const wide::Pair y = wide::Plus(m, _mm256_load_pd(v));
        const V sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wide::Magnitude(q), ap), wide::Magnitude(m)),
                                    wide::Magnitude(y));
        const V bound = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(rounding, Set(kRStepInverse)), ap), _mm256_mul_pd(u, sum)),
            tiny);
        int ok = wide::Proves(y, bound, r);
        if (ok != 15) {
            // fast::Line3Exactly where the difference is a double: the
            // quotient, the product and the sum each rounded to the format.
            const V err = _mm256_add_pd(
                _mm256_mul_pd(Set(0x1p-50), _mm256_add_pd(Abs(z0.l), Abs(_mm256_mul_pd(tt.l, Set(kRStepInverse))))),
                _mm256_mul_pd(Set(0x1p-110), Abs(tt.h)));
            wide::Pair rq, rm, ry;
            const int rounded = _mm256_movemask_pd(exact) & wide::Round64(q, err, rq) &
                                wide::RoundedProduct(rq, p, rm) & wide::RoundedSum(rm, _mm256_load_pd(v), ry);
            r = _mm256_blendv_pd(r, _mm256_add_pd(ry.h, ry.l), Unproved(ok));
            ok |= rounded;
        }
        alignas(32) double in[4];
        _mm256_store_pd(in, _mm256_load_pd(v));
        _mm256_store_pd(v, r);
        if (ok != 15)
            for (int i = 0; i < 4; ++i)
                if (!(ok >> i & 1)) v[i] = Line3Exactly(t[i], t[i - kStrideR], rho, in[i]);
    }
    {
        const Difference e = SecondDifference(Load(t - kStrideF), c, Load(t + kStrideF));
        const wide::Pair q = wide::Over(e.v, kFDivisor, 1 / kFDivisor);
        const wide::Pair m1 = wide::Times(q, p);
        const wide::Pair m2 = wide::Times(m1, p);
        const wide::Pair y = wide::Plus(m2, _mm256_load_pd(v));
        const V inner = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(wide::Magnitude(q), ap), wide::Magnitude(m1)), ap),
                          wide::Magnitude(m2)),
            wide::Magnitude(y));
        const V bound = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(e.rounding, Set(kFInverse)), ap), ap),
                          _mm256_mul_pd(u, inner)),
            tiny);
        const int ok = wide::Proves(y, bound, r);
        alignas(32) double in[4];
        _mm256_store_pd(in, _mm256_load_pd(v));
        _mm256_store_pd(v, r);
        if (ok != 15)
            for (int i = 0; i < 4; ++i)
                if (!(ok >> i & 1)) v[i] = Line4Exactly(t[i - kStrideF], t[i], t[i + kStrideF], rho, in[i]);
    }
    {
        const V dv = _mm256_load_pd(v);
        const wide::Pair y0 = wide::TwoProduct(dv, Set(kStepFactorHi));
        const wide::Pair y{y0.h, _mm256_add_pd(y0.l, _mm256_setzero_pd())};  // as fast::Times({d, 0}, ...)
        const wide::Pair k{y.h, _mm256_add_pd(y.l, _mm256_mul_pd(dv, Set(kStepFactorLo)))};
        const V bound = _mm256_add_pd(_mm256_mul_pd(u, wide::Magnitude(k)), tiny);
        const int ok = wide::Proves(k, bound, r);
        _mm256_storeu_pd(d, r);
        if (ok != 15)
            for (int i = 0; i < 4; ++i)
                if (!(ok >> i & 1)) d[i] = Line5Exactly(v[i]);
    }
}

[[gnu::target("avx2,fma")]] void IncrementRowWide(const double* t, double* d, double rho, int last) {
    int f = 1;
    for (; f + 3 <= last; f += 4) IncrementFour(t + f, d + f, rho);
    if (f <= last) IncrementRow(t + f - 1, d + f - 1, rho, last - f + 1);
}

// Stores the four results `r` over `old` at `to`, each lane `ok` leaves
// unproved taken from `exactly(lane)`, and collects in `flips` the bits
// that change.
template <class Exactly>
THERMOREG_WIDE void StoreFour(double* to, V old, V r, int ok, __m256i& flips, Exactly exactly) {
    alignas(32) double out[4];
    _mm256_store_pd(out, r);
    if (ok != 15)
        for (int i = 0; i < 4; ++i)
            if (!(ok >> i & 1)) out[i] = exactly(i);
    const V nv = _mm256_load_pd(out);
    flips = _mm256_or_si256(flips, _mm256_xor_si256(_mm256_castpd_si256(old), _mm256_castpd_si256(nv)));
    _mm256_storeu_pd(to, nv);
}
THERMOREG_WIDE std::uint64_t Folded(__m256i flips) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), flips);
    return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

// fast::Update over columns [1, last] of one row, four at a time; `changed`
// collects the bits that change, as Step's store does.
[[gnu::target("avx2,fma")]] void UpdateRowWide(double* t, const double* d, int last, std::uint64_t& changed) {
    int f = 1;
    __m256i flips = _mm256_setzero_si256();
    for (; f + 3 <= last; f += 4) {
        const V old = Load(t + f), inc = Load(d + f);
        const Pair y = TwoSum(old, inc);
        const V exact = _mm256_cmp_pd(y.l, _mm256_setzero_pd(), _CMP_EQ_OQ);
        V r;
        const int proved = Proves(y, _mm256_add_pd(_mm256_mul_pd(Set(fast::kU), Magnitude(y)), Set(fast::kTiny)), r);
        r = _mm256_blendv_pd(r, y.h, exact);
        const int ok = proved | _mm256_movemask_pd(exact);
        StoreFour(t + f, old, r, ok, flips,
                  [&](int i) { return fast::UpdateExactly(t[f + i], d[f + i], fast::TwoSum(t[f + i], d[f + i])); });
    }
    changed |= Folded(flips);
    for (; f <= last; ++f) {
        const double v = fast::Update(t[f], d[f]);
        changed |= std::bit_cast<std::uint64_t>(t[f]) ^ std::bit_cast<std::uint64_t>(v);
        t[f] = v;
    }
}

// fast::Interface and fast::InterfaceExactly over columns [1, last] of the
// interface row, four at a time; `changed` as in UpdateRowWide.
[[gnu::target("avx2,fma")]] void InterfaceRowWide(double* row, const double* above, const double* below, int last,
                                                  std::uint64_t& changed) {
    using namespace fast;
    int f = 1;
    __m256i flips = _mm256_setzero_si256();
    for (; f + 3 <= last; f += 4) {
        const V va = Load(above + f), vb = Load(below + f), old = Load(row + f);
        const Pair a = TwoProduct(va, Set(kWeightHi)), b = TwoProduct(vb, Set(kWeightHi));
        const Pair wa{a.h, _mm256_add_pd(a.l, _mm256_mul_pd(va, Set(kWeightLo)))};
        const Pair wb{b.h, _mm256_add_pd(b.l, _mm256_mul_pd(vb, Set(kWeightLo)))};
        const Pair s0 = TwoSum(wa.h, wb.h);
        const Pair sw{s0.h, _mm256_add_pd(_mm256_add_pd(s0.l, wa.l), wb.l)};
        const Pair y0 = TwoProduct(sw.h, Set(kScaleHi));
        const Pair y{y0.h, _mm256_add_pd(_mm256_add_pd(y0.l, _mm256_mul_pd(sw.h, Set(kScaleLo))),
                                         _mm256_mul_pd(sw.l, Set(kScaleHi)))};
        const V sizes = _mm256_add_pd(_mm256_add_pd(Magnitude(wa), Magnitude(wb)), Magnitude(sw));
        const V bound = _mm256_add_pd(
            _mm256_mul_pd(Set(kU), _mm256_add_pd(_mm256_mul_pd(sizes, Set(kScaleHi * (1 + 0x1p-50))), Magnitude(y))),
            Set(kTiny));
        V r;
        int ok = Proves(y, bound, r);
        if (ok != 15) {
            // The weighted values, their sum, and the sum times the scale,
            // each rounded to the format exactly.
            Pair ra, rb, sum, scaled;
            int exact = RoundedProduct(va, kWeightHi, kWeightLo, ra) & RoundedProduct(vb, kWeightHi, kWeightLo, rb);
            const Pair u = TwoSum(ra.h, rb.h), v = TwoSum(ra.l, rb.l), w = TwoSum(u.l, v.h);
            const Pair x1 = TwoSum(w.l, v.l), m = TwoSum(w.h, x1.h);
            exact &= Round64({u.h, m.h}, _mm256_add_pd(Abs(m.l), Abs(x1.l)), sum);
            const Pair x = TwoProduct(sum.h, Set(kScaleHi)), y1 = TwoProduct(sum.h, Set(kScaleLo)),
                       y2 = TwoProduct(sum.l, Set(kScaleHi));
            const V low = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(x.l, y1.h), y2.h),
                                        _mm256_add_pd(_mm256_add_pd(y1.l, y2.l), _mm256_mul_pd(sum.l, Set(kScaleLo))));
            const V err = _mm256_add_pd(
                _mm256_mul_pd(Set(0x1p-50), _mm256_add_pd(_mm256_add_pd(Abs(x.l), Abs(y1.h)), Abs(y2.h))),
                _mm256_mul_pd(Set(0x1p-100), Abs(x.h)));
            exact &= Round64({x.h, low}, err, scaled);
            // The lanes proved keep r; the exactly rounded take their sum.
            r = _mm256_blendv_pd(r, _mm256_add_pd(scaled.h, scaled.l), Unproved(ok));
            ok |= exact;
        }
        StoreFour(row + f, old, r, ok, flips, [&](int i) { return exact::Interface(above[f + i], below[f + i]); });
    }
    changed |= Folded(flips);
    for (; f <= last; ++f) {
        const double v = fast::Interface(above[f], below[f]);
        changed |= std::bit_cast<std::uint64_t>(row[f]) ^ std::bit_cast<std::uint64_t>(v);
        row[f] = v;
    }
}

#undef THERMOREG_WIDE
}  // namespace wide

// Whether this processor runs the four-column path.
inline bool HasWideRows() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return has;
}
inline void IncrementRowAny(const double* t, double* d, double rho, int last) {
    if (HasWideRows()) wide::IncrementRowWide(t, d, rho, last);
    else IncrementRow(t, d, rho, last);
}
#else
inline void IncrementRowAny(const double* t, double* d, double rho, int last) { IncrementRow(t, d, rho, last); }
#endif

// Whether the line-4 difference of columns f and m comes out the same.
inline bool SameDifference(const double* t, int f, int m) {
    if (fast::ExactDifference(t[f - 1], t[f], t[f + 1]) && fast::ExactDifference(t[m - 1], t[m], t[m + 1]) &&
        std::bit_cast<std::uint64_t>(t[f - 1]) == std::bit_cast<std::uint64_t>(t[m + 1]) &&
        std::bit_cast<std::uint64_t>(t[f]) == std::bit_cast<std::uint64_t>(t[m]) &&
        std::bit_cast<std::uint64_t>(t[f + 1]) == std::bit_cast<std::uint64_t>(t[m - 1]))
        return true;
    const Ext a = FDifference(t[f - 1], t[f], t[f + 1]), b = FDifference(t[m - 1], t[m], t[m + 1]);
    return a == b && a.SignBit() == b.SignBit();
}

inline void IncrementRows(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k, int first,
                          int last) {
    for (int x = 1; x <= kPlanes - 2; ++x)
        for (int r = first; r <= last; ++r) IncrementRowAny(&T.v[x][r][0], &D.v[x][r][0], k.rho[r], kColumns - 2);
}

// In a mirrored row whose non-zero, finite cells have exponent fields within
// 9 of each other, every line-4 difference is exact in the 64-bit format
// (kernel_x87.cpp gives the argument), so it comes out the same from both
// ends. In a mirrored row, columns 0..4 hold every value of it.
inline bool NarrowExponents(const double* t) {
    int lo = 0x7ff, hi = 0;
    for (int f = 0; f < kColumns / 2; ++f) {
        const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(t[f]) & ~fast::kSignBit;
        const int e = int(magnitude >> 52);
        if (magnitude != 0) lo = std::min(lo, e), hi = std::max(hi, e);
    }
    return hi < 0x7ff && hi - lo <= 9;
}

// As in the x87 kernel: a mirrored row whose line-4 differences come out the
// same from both ends is computed for half of its columns.
inline bool IncrementRowsMirrored(const TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k,
                                  int first, int last) {
    constexpr int kHalf = kColumns / 2;
    bool mirrored = true;
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = first; r <= last; ++r) {
            const double* t = &T.v[x][r][0];
            double* d = &D.v[x][r][0];
            bool same = true;
            if (!NarrowExponents(t))
                for (int f = 1; f < kHalf && same; ++f) same = SameDifference(t, f, kColumns - 1 - f);
            if (same) {
                IncrementRowAny(t, d, k.rho[r], kHalf - 1);
                for (int f = 1; f < kHalf; ++f) d[kColumns - 1 - f] = d[f];
            } else {
                IncrementRowAny(t, d, k.rho[r], kColumns - 2);
                mirrored = false;
            }
        }
    }
    return mirrored;
}

}  // namespace

bool IsMirrored(const TemperatureGrid& T) {
    for (int x = 0; x < kPlanes; ++x)
        for (int r = 0; r < kRows; ++r)
            for (int f = 0; f < kColumns / 2; ++f)
                if (std::bit_cast<std::uint64_t>(T.v[x][r][f]) !=
                    std::bit_cast<std::uint64_t>(T.v[x][r][kColumns - 1 - f]))
                    return false;
    return true;
}

void FillRadialCoefficients(RadialCoefficients& k) {
    for (int r = 0; r < kRows; ++r) k.rho[r] = 0;
    for (int r = 1; r < kLastRow; ++r) {
        if (r != kInterfaceRow) k.rho[r] = double(kOuterRadius - kRStep * Ext(double(r)));
    }
}

THERMOREG_FMA_CLONES bool Step(TemperatureGrid& T, IncrementGrid& D, const RadialCoefficients& k, double face,
                               bool& mirrored) {
    bool mirroredAfter = mirrored;
    if (mirrored) {
        mirroredAfter = IncrementRowsMirrored(T, D, k, 1, kInterfaceRow - 1) &
                        IncrementRowsMirrored(T, D, k, kInterfaceRow + 1, kLastRow - 1);
    } else {
        IncrementRows(T, D, k, 1, kInterfaceRow - 1);
        IncrementRows(T, D, k, kInterfaceRow + 1, kLastRow - 1);
    }

    // Whether any cell of T gets other bits.
    std::uint64_t changed = 0;
    const auto store = [&changed](double& cell, double value) {
        changed |= std::bit_cast<std::uint64_t>(cell) ^ std::bit_cast<std::uint64_t>(value);
        cell = value;
    };
    for (int x = 1; x <= kPlanes - 2; ++x)
        for (int f = 0; f < kColumns; ++f) store(T.v[x][kLastRow][f], T.v[x][kLastRow - 1][f]);
    for (int r = 0; r < kRows; ++r)
        for (int f = 0; f < kColumns; ++f) store(T.v[kPlanes - 1][r][f], 0.0), store(T.v[0][r][f], face);

    // A mirrored T has mirrored rows 9 and 11, and with mirrored increments
    // mirrored sums too: then half of each row is computed and copied.
    constexpr int kHalf = kColumns / 2;
    const auto mirror = [&store](double* row) {
        for (int f = 1; f < kHalf; ++f) store(row[kColumns - 1 - f], row[f]);
    };
#ifdef THERMOREG_AVX_ROWS
    const bool wide = HasWideRows();
#endif
    const int interfaceLast = mirrored ? kHalf - 1 : kColumns - 2;
    for (int x = 1; x <= kPlanes - 2; ++x) {
        const double* below = &T.v[x][kInterfaceRow - 1][0];
        const double* above = &T.v[x][kInterfaceRow + 1][0];
        double* row = &T.v[x][kInterfaceRow][0];
#ifdef THERMOREG_AVX_ROWS
        if (wide)
            wide::InterfaceRowWide(row, above, below, interfaceLast, changed);
        else
#endif
            for (int f = 1; f <= interfaceLast; ++f) store(row[f], fast::Interface(above[f], below[f]));
        if (mirrored) mirror(row);
    }

    const bool halves = mirrored && mirroredAfter;
    const int updateLast = halves ? kHalf - 1 : kColumns - 2;
    for (int x = 1; x <= kPlanes - 2; ++x) {
        for (int r = 1; r < kLastRow; ++r) {
            double* t = &T.v[x][r][0];
            const double* d = &D.v[x][r][0];
#ifdef THERMOREG_AVX_ROWS
            if (wide)
                wide::UpdateRowWide(t, d, updateLast, changed);
            else
#endif
                for (int f = 1; f <= updateLast; ++f) store(t[f], fast::Update(t[f], d[f]));
            if (halves) mirror(t);
        }
    }
    mirrored = mirroredAfter || IsMirrored(T);
    return changed != 0;
}

}  // namespace thermoreg::THERMOREG_KERNEL_NAMESPACE

// The exact response of fopdt, sopdt and ipdt to a logged input: the input
// held from each sample to the next (zero-order hold), delayed by any real
// theta, on any time stamps.
//
// The input seen by the model is u[0] before t[0] + theta (the record's first
// input held before it too) and u[j] on [t[j] + theta, t[j+1] + theta). At
// t[0] fopdt and sopdt are at rest at that input, y = y0 + K (u[0] - u0);
// ipdt is at y0 and drifts at K (u[0] - u0) per second.
// Between two such breakpoints the input is constant, and each model's state
// follows in closed form over that piece of length h, input deviation w:
//   fopdt  x <- K w + (x - K w) e^(-h/tau)
//   sopdt  d1 = x1 - K w, d2 = x2 - K w, a = 1/tau1, b = 1/tau2:
//          x1 <- K w + d1 e^(-a h)
//          x2 <- K w + d2 e^(-b h) + d1 b (e^(-a h) - e^(-b h)) / (b - a)
//          the last quotient as e^(-min(a,b) h) (-expm1(-|b - a| h)) / |b - a|,
//          h e^(-a h) where |b - a| h is below 1e-9 (tau1 = tau2 exactly too)
//   ipdt   x <- x + K w h
// and the output is y0 + x (x2 for sopdt). Merging the breakpoints with the
// sample times costs O(n) for n samples whatever the spacing.
//
// Templated on the number type, so that Ceres' Jets differentiate it
// (comparisons of breakpoints take a Jet's value).
//
// Example: fopdt K = 2, tau = 1, theta = 0.5, u0 = 0, y0 = 1, t = 0, 1, 2,
// u = 0, 1, 1: the step at 1 reaches the model at 1.5, so y(1) = 1 and
// y(2) = 1 + 2 (1 - e^-0.5) = 1.786938....
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace thermoreg {

enum class ModelKind { Fopdt, Sopdt, Ipdt };

template <typename T>
struct ZohModel {
    ModelKind kind = ModelKind::Fopdt;
    T gain{1}, tau1{1}, tau2{1}, delay{0}, u0{0}, y0{0};  // tau2 only for sopdt, neither for ipdt
};

// Calls sink(i, y_model) for i = 0 ... count - 1, in order; samples before
// `count` only are computed.
template <typename T, typename Sink>
void SimulateZoh(const ZohModel<T>& m, std::span<const double> t, std::span<const double> u, std::size_t count,
                 Sink&& sink) {
    using std::abs;
    using std::exp;
    using std::expm1;
    using std::min;
    if (count == 0) return;
    const T rest = m.kind == ModelKind::Ipdt ? T(0) : m.gain * (T(u[0]) - m.u0);
    T x1 = rest, x2 = rest;
    const T a = T(1) / m.tau1;
    const T b = m.kind == ModelKind::Sopdt ? T(1) / m.tau2 : T(1);
    const auto advance = [&](const T& h, const T& w) {
        const T target = m.gain * w;
        switch (m.kind) {
        case ModelKind::Fopdt:
            x1 = target + (x1 - target) * exp(-a * h);
            break;
        case ModelKind::Sopdt: {
            const T d1 = x1 - target, d2 = x2 - target;
            const T e1 = exp(-a * h), e2 = exp(-b * h);
            const T gap = abs(b - a);
            T coupling;
            if (gap * h < T(1e-9))
                coupling = h * e1;
            else
                coupling = exp(-(a < b ? a : b) * h) * (-expm1(-gap * h)) / gap;
            x1 = target + d1 * e1;
            x2 = target + d2 * e2 + d1 * b * coupling;
            break;
        }
        case ModelKind::Ipdt:
            x1 = x1 + target * h;
            break;
        }
    };
    const std::size_t n = t.size();
    T now(t[0]);
    // The piece in force: -1 is u[0] held before t[0] + theta.
    std::ptrdiff_t piece = -1;
    sink(std::size_t(0), m.y0 + rest);
    for (std::size_t i = 1; i < count; ++i) {
        const T target(t[i]);
        while (std::size_t(piece + 1) < n) {
            const T breakpoint = T(t[std::size_t(piece + 1)]) + m.delay;
            if (breakpoint > target) break;
            advance(breakpoint - now, T(u[std::size_t(std::max<std::ptrdiff_t>(piece, 0))]) - m.u0);
            now = breakpoint;
            ++piece;
        }
        advance(target - now, T(u[std::size_t(std::max<std::ptrdiff_t>(piece, 0))]) - m.u0);
        now = target;
        sink(i, m.y0 + (m.kind == ModelKind::Sopdt ? x2 : x1));
    }
}

}  // namespace thermoreg

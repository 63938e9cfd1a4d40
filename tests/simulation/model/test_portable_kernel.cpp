// The portable kernel against the x87 kernel, every cell of T and D after
// every step.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "portable_model.h"


TEST(PortableKernel, CoefficientsAsTheX87Kernel) {
    ThermalModel m;
    PortableModel p;
    for (int r = 0; r < thermoreg::kRows; ++r)
        EXPECT_TRUE(SameBits(m.Coefficients().rho[r], p.k.rho[r])) << "row " << r << ": " << Bits(p.k.rho[r]);
}

class PortableKernelRun : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(PortableKernelRun, EveryCellAfterEveryStep) {
    const std::int32_t input = GetParam();
    auto m = std::make_unique<ThermalModel>();
    auto p = std::make_unique<PortableModel>();
    for (long step = 1; step <= 50000; ++step) {
        m->TimeStep(input);
        p->Step(input);
        if (!Same(*m, *p)) FAIL() << FirstDifference(*m, *p, step);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PortableKernelRun, ::testing::Values(200, -50, 1, 1000000, INT_MAX, INT_MIN),
                         [](const auto& info) {
                             const auto v = info.param;
                             return v < 0 ? "minus" + std::to_string(-std::int64_t(v)) : std::to_string(v);
                         });

// Starting grids the run never makes: random magnitudes over eighty binary
// orders, with and without mirror symmetry, subnormal cells among them, so
// that both ways through the step and the hard roundings are crossed.
TEST(PortableKernel, FromRandomGrids) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int trial = 0; trial < 6; ++trial) {
        const bool mirrored = trial % 2 == 1;
        auto start = std::make_unique<thermoreg::TemperatureGrid>();
        for (int x = 0; x < thermoreg::kPlanes; ++x)
            for (int r = 0; r < thermoreg::kRows; ++r)
                for (int f = 0; f < thermoreg::kColumns; ++f) {
                    double v = std::ldexp(mantissa(rng), exponent(rng));
                    if (trial >= 4 && rng() % 8 == 0) v = std::ldexp(mantissa(rng), -1060);  // subnormal
                    if (trial >= 4 && rng() % 16 == 0) v = rng() % 2 ? 0.0 : -0.0;
                    start->v[x][r][f] = mirrored && f >= 5 ? start->v[x][r][9 - f] : v;
                }
        auto m = std::make_unique<ThermalModel>();
        m->SetTemperatures(*start);
        auto p = std::make_unique<PortableModel>(*start);
        const double face = trial < 2 ? -7 : std::ldexp(mantissa(rng), exponent(rng));
        for (long step = 1; step <= 400; ++step) {
            m->TimeStep(face);
            p->Step(face);
            if (!Same(*m, *p)) FAIL() << "trial " << trial << ", " << FirstDifference(*m, *p, step);
        }
    }
}

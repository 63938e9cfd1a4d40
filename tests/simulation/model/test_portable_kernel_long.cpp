// The portable kernel against the x87 kernel over a run to its fixed point
// and past it.
#include <gtest/gtest.h>

#include <memory>

#include "portable_model.h"

// Past the point where the grid stops changing: every cell holds its
// value, so each line adds increments that round away. The run to there is
// long: with 200 at the face the grid stops changing at step 156,857.
TEST(PortableKernelLong, PastTheFixedPoint) {
    auto m = std::make_unique<ThermalModel>();
    auto p = std::make_unique<PortableModel>();
    long unchangedSince = 0;
    thermoreg::TemperatureGrid before{};
    for (long step = 1; step <= 400000 && (unchangedSince == 0 || step < unchangedSince + 2000); ++step) {
        before = p->T;
        m->TimeStep(200);
        p->Step(200);
        if (!Same(*m, *p)) FAIL() << FirstDifference(*m, *p, step);
        const bool unchanged = std::memcmp(&before, &p->T, sizeof before) == 0;
        if (!unchanged) unchangedSince = 0;
        else if (unchangedSince == 0) unchangedSince = step;
    }
    EXPECT_NE(unchangedSince, 0) << "the grid never stopped changing";
}

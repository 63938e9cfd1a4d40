// Failure messages that show a double's bits as well as its digits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string Bits(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g [0x%016llx]", v,
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    return buf;
}

// EXPECT_TRUE(SameBits(a, b)) << ...: equal as bit patterns (so -0 != 0).
inline bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

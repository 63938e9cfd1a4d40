// A regulator in the standard form C(s) = Kc (1 + 1/(Ti s) + Td s), the
// derivative filtered as Kc Td s / (1 + Td s / N) wherever it is used.
#pragma once

#include <limits>

namespace thermoreg {

enum class ControllerType { P, PI, PID };

inline constexpr double kNoIntegral = std::numeric_limits<double>::infinity();
inline constexpr double kDefaultDerivativeFilter = 10;  // N

struct PidGains {
    double kc = 1;
    double ti = kNoIntegral;  // +inf: no integral action
    double td = 0;            // 0: no derivative action

    // P where Ti is infinite, PI where Td is 0, PID otherwise.
    ControllerType Type() const {
        if (ti == kNoIntegral) return ControllerType::P;
        return td == 0 ? ControllerType::PI : ControllerType::PID;
    }
};

// "p", "pi", "pid".
inline const char* ControllerName(ControllerType type) {
    switch (type) {
        case ControllerType::P: return "p";
        case ControllerType::PI: return "pi";
        case ControllerType::PID: return "pid";
    }
    return "";
}

}  // namespace thermoreg

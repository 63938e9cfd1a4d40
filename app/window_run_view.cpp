#include "window_run_view.h"

namespace thermoreg {

void WindowRunView::SetProgressMax(int maximum) {
    const auto steps = std::size_t(maximum > 0 ? maximum : 0);
    points_.reserve(steps);
    // Most lines are 15 digits, a separator and an exponent: about 18 bytes.
    lines_.reserve(steps * 20);
}

}  // namespace thermoreg

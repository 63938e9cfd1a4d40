// Where a top-level window goes so that it stays on the screen.
#pragma once

#include <QRect>

namespace thermoreg {

// `wanted` (a window's frame) where it lies within `available`, else moved
// the least way in, and shrunk to `available` where it is larger.
QRect FitInto(const QRect& wanted, const QRect& available);

// A frame of `size` beside `anchor` (another window's frame): right of it
// where that leaves at least `minimum` width on the screen, else left of it,
// else against the screen's edge on the roomier side. Top-aligned with
// `anchor`, shrunk to the room it gets, and within `available`.
QRect Beside(const QRect& anchor, QSize size, QSize minimum, const QRect& available);

}  // namespace thermoreg

/*
 * Computes window frames as plain rectangle arithmetic. Beside() picks a side and a width next to
 * the anchor, then passes the frame to FitInto(), which has the last word on size and position.
 */
#include "common/window_placement.h"

#include <algorithm>

namespace thermoreg {

QRect FitInto(const QRect& wanted, const QRect& available) {
    if (available.contains(wanted)) return wanted;
    // Shrinking comes first: it keeps each clamp's upper bound from falling below its lower one,
    // which std::clamp requires.
    const QSize size = wanted.size().boundedTo(available.size());
    const int x = std::clamp(wanted.x(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(wanted.y(), available.top(), available.top() + available.height() - size.height());
    return {QPoint(x, y), size};
}

QRect Beside(const QRect& anchor, QSize size, QSize minimum, const QRect& available) {
    const int rightRoom = available.left() + available.width() - (anchor.left() + anchor.width());
    const int leftRoom = anchor.left() - available.left();
    // With a minimum of 400, 300 free on the right and 500 on the left choose the left; 300 and
    // 200 choose the right, the roomier.
    const bool right = rightRoom >= minimum.width() || (leftRoom < minimum.width() && rightRoom >= leftRoom);
    const int room = right ? rightRoom : leftRoom;
    // Too little room: at its smallest, over the anchor as little as can be.
    const int width = std::max(minimum.width(), std::min(size.width(), room));
    QRect frame(QPoint(0, anchor.top()), QSize(width, size.height()));
    if (right)
        frame.moveLeft(anchor.left() + anchor.width());
    else
        frame.moveRight(anchor.left() - 1);
    return FitInto(frame, available);
}

}  // namespace thermoreg

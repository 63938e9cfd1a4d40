/*
 * Builds an Arial font, sized in pixels when that size is positive and in points otherwise.
 */
#include "chart/chart_style.h"

namespace thermoreg::chart {

QFont ArialFont(int pixelSize, int pointSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    else
        font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace thermoreg::chart

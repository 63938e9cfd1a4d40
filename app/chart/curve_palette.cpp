#include "chart/curve_palette.h"

const std::vector<QColor>& CurvePalette() {
    // Okabe & Ito's colours, the ones that read best on white first.
    static const std::vector<QColor> palette = {
        QColor(0xE6, 0x9F, 0x00),  // orange
        QColor(0x56, 0xB4, 0xE9),  // sky blue
        QColor(0x00, 0x9E, 0x73),  // bluish green
        QColor(0xD5, 0x5E, 0x00),  // vermillion
        QColor(0xCC, 0x79, 0xA7),  // reddish purple
        QColor(0x00, 0x72, 0xB2),  // blue
        QColor(0x00, 0x00, 0x00),  // black
        QColor(0xF0, 0xE4, 0x42),  // yellow
    };
    return palette;
}


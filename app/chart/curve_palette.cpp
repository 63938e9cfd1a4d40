#include "chart/curve_palette.h"

namespace thermoreg {

const std::vector<QColor>& CurvePalette() {
    // Every colour at least 3:1 against the white plot (a line must stand
    // out from it) and far apart from the others (CIEDE2000 above 20; the
    // first six above 25). Okabe & Ito's green, blue and vermillion (their
    // yellow and sky blue are too pale on white). The first, which the
    // first pinned run takes, is far from the main chart's dark orange
    // model and its navy current run; vermillion, near that orange, comes
    // late. Black, near the regulator's dark grey setpoint, comes last.
    static const std::vector<QColor> palette = {
        QColor(0x00, 0x9E, 0x73),  // bluish green
        QColor(0x00, 0x72, 0xB2),  // blue
        QColor(0x93, 0x10, 0x3C),  // crimson
        QColor(0x50, 0x00, 0xF0),  // violet
        QColor(0x93, 0x93, 0x10),  // olive
        QColor(0xD5, 0x5E, 0x00),  // vermillion
        QColor(0x73, 0x2F, 0x0D),  // brown
        QColor(0x00, 0x00, 0x00),  // black
    };
    return palette;
}

}  // namespace thermoreg

// The colours curves take in turn, on the main chart and the regulator's.
#pragma once

#include <QColor>
#include <vector>

namespace thermoreg {

const std::vector<QColor>& CurvePalette();

}  // namespace thermoreg

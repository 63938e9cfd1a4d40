// The colours curves take in turn, on the main chart and the regulator's.
#pragma once

#include <QColor>
#include <vector>

const std::vector<QColor>& CurvePalette();

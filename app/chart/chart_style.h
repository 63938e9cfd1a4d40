// The chart's look, shared by its parts: colours, fonts, distances.
#pragma once

#include <QColor>
#include <QFont>
#include <QPen>

#include "chart/temperature_chart.h"

namespace thermoreg::chart {

inline const QColor kSeriesColor(0, 0, 121);
inline const QColor kPanelColor(0xC0, 0xC0, 0xC0);
inline const QColor kHiddenColor(0xA0, 0xA0, 0xA0);
inline const QColor kMarkerColor(0xD5, 0x5E, 0x00);
inline const QColor kSpanColor(0x56, 0xB4, 0xE9, 0x50);
inline constexpr int kTickLength = 4;
inline constexpr int kLabelGap = 2;  // between a tick and its label
inline constexpr int kTitleGap = 4;  // between the labels and the axis title
inline constexpr int kPlotBelowTitle = 5;

// Arial at a pixel size (> 0) or else at a point size.
QFont ArialFont(int pixelSize, int pointSize, bool bold);

// Bevelled joins: round ones cost Qt an arc at each of the thousands of
// corners of a reduced curve, most of the time of a repaint.
inline QPen CurvePen(const ChartCurve& c) { return QPen(c.colour, c.width, c.style, Qt::FlatCap, Qt::BevelJoin); }

}  // namespace thermoreg::chart

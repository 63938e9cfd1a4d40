// Where the heat map puts its cells in a widget of a given size, and which
// cell a point of the widget falls on. Cells are square and whole pixels, so
// every cell's edges are sharp; the rest of the width goes to the labels and
// the colour bar.
#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <optional>

#include "field/field_slice.h"

namespace thermoreg {

class FieldMapLayout {
public:
    // Room around the cells: row labels on the left, column labels and the
    // axis name below, the colour bar with its labels on the right.
    static constexpr int kLeft = 48, kTop = 12, kBottom = 44, kRight = 112;

    FieldMapLayout(QSize widget, int columns, int rows);

    int CellSize() const { return cell_; }
    // The rectangle the cells fill.
    QRect MapRect() const { return QRect(kLeft, kTop, columns_ * cell_, rows_ * cell_); }
    QRect CellRect(thermoreg::SlicePlace place) const;
    // The colour bar, beside the cells and as tall as they are.
    QRect ColourBarRect() const;

    // The place under `point`; nullopt outside the cells.
    std::optional<thermoreg::SlicePlace> PlaceAt(QPointF point) const;

private:
    int columns_, rows_;
    int cell_;
};

}  // namespace thermoreg

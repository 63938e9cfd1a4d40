/*
 * Fits whole-pixel square cells into a widget and finds the cell under a point. Rows count up from
 * the bottom while pixels count down, so both directions apply the same flip.
 */
#include "field_window/field_map_layout.h"

#include <algorithm>
#include <cmath>

namespace thermoreg {

FieldMapLayout::FieldMapLayout(QSize widget, int columns, int rows) : columns_(columns), rows_(rows) {
    const int across = (widget.width() - kLeft - kRight) / columns;
    const int up = (widget.height() - kTop - kBottom) / rows;
    // A 640 by 520 widget with 10 columns and 8 rows has room for 48 across and 58 up, so cells
    // are 48. The minimum of 1 keeps PlaceAt() from dividing by zero.
    cell_ = std::max(1, std::min(across, up));
}

QRect FieldMapLayout::CellRect(thermoreg::SlicePlace p) const {
    return QRect(kLeft + p.column * cell_, kTop + (rows_ - 1 - p.row) * cell_, cell_, cell_);
}

QRect FieldMapLayout::ColourBarRect() const {
    const QRect map = MapRect();
    return QRect(map.right() + 1 + 16, map.top(), 18, map.height());
}

std::optional<thermoreg::SlicePlace> FieldMapLayout::PlaceAt(QPointF point) const {
    // floor(), not a cast: a point half a pixel left of the cells must give -1, not column 0.
    const double across = std::floor((point.x() - kLeft) / cell_);
    const double down = std::floor((point.y() - kTop) / cell_);
    if (!(across >= 0 && across < columns_ && down >= 0 && down < rows_)) return std::nullopt;
    return thermoreg::SlicePlace{int(across), rows_ - 1 - int(down)};
}

}  // namespace thermoreg

/*
 * Maps between places of a flat picture and cells of the grid, with one coordinate fixed by the
 * cell the plane goes through. CellAt and PlaceOf are inverses on the plane, so their axis
 * assignments must change together. Both range methods walk the picture through CellAt and
 * therefore work for any plane.
 */
#include "field/field_slice.h"

#include <algorithm>

namespace thermoreg {

FieldSlice::FieldSlice(FieldPlane plane, GridCell through) : plane_(plane), through_(through) {}

int FieldSlice::Columns() const { return plane_ == FieldPlane::RF ? kRows : kPlanes; }

int FieldSlice::Rows() const { return plane_ == FieldPlane::XR ? kRows : kColumns; }

GridCell FieldSlice::CellAt(SlicePlace p) const {
    switch (plane_) {
    case FieldPlane::XR:
        return {p.column, p.row, through_.f};
    case FieldPlane::XF:
        return {p.column, through_.r, p.row};
    case FieldPlane::RF:
        break;
    }
    return {through_.x, p.column, p.row};
}

std::optional<SlicePlace> FieldSlice::PlaceOf(GridCell c) const {
    switch (plane_) {
    case FieldPlane::XR:
        if (c.f != through_.f) return std::nullopt;
        return SlicePlace{c.x, c.r};
    case FieldPlane::XF:
        if (c.r != through_.r) return std::nullopt;
        return SlicePlace{c.x, c.f};
    case FieldPlane::RF:
        break;
    }
    if (c.x != through_.x) return std::nullopt;
    return SlicePlace{c.r, c.f};
}

FieldSlice::Range FieldSlice::ValueRange(FieldView grid) const {
    // Starting from a real cell keeps 0 out of the range unless the slice contains it.
    const double first = grid[CellAt({0, 0}).Index()];
    Range range{first, first};
    for (int row = 0; row < Rows(); ++row)
        for (int column = 0; column < Columns(); ++column) {
            const double v = grid[CellAt({column, row}).Index()];
            range.low = std::min(range.low, v);
            range.high = std::max(range.high, v);
        }
    return range;
}

FieldSlice::Range FieldSlice::ComputedRange(FieldView grid) const {
    std::optional<Range> range;
    for (int row = 0; row < Rows(); ++row)
        for (int column = 0; column < Columns(); ++column) {
            const GridCell cell = CellAt({column, row});
            // The range starts at the first cell that is not held, wherever that is, hence the
            // optional.
            if (IsHeldCell(cell)) continue;
            const double v = grid[cell.Index()];
            if (!range) range = Range{v, v};
            range->low = std::min(range->low, v);
            range->high = std::max(range->high, v);
        }
    // An R-F slice at x = 0 has held cells only, so its range is that of the whole slice.
    return range ? *range : ValueRange(grid);
}

bool IsHeldCell(GridCell c) {
    // The last row is not tested: its inner columns count as computed.
    return c.x == 0 || c.x == kPlanes - 1 || c.r == 0 || c.f == 0 || c.f == kColumns - 1;
}

}  // namespace thermoreg

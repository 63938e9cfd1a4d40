// A plane through the grid, as the field's heat map shows it: which cell
// sits at each place of a columns x rows picture, column 0 on the left and
// row 0 at the bottom.
//
//   X-R at F = f: X across (11), R up (15); the heated face on the left
//   X-F at R = r: X across (11), F up (10)
//   R-F at X = x: R across (15), F up (10)
#pragma once

#include <optional>
#include <span>

#include "run/field_snapshots.h"

namespace thermoreg {

// A cell, 0-based: T[x][r][f].
struct GridCell {
    int x = 0, r = 0, f = 0;
    friend bool operator==(const GridCell&, const GridCell&) = default;
    int Index() const { return x * kStrideX + r * kStrideR + f * kStrideF; }
};

enum class FieldPlane { XR, XF, RF };

// Where a cell of the slice is drawn.
struct SlicePlace {
    int column = 0, row = 0;
    friend bool operator==(const SlicePlace&, const SlicePlace&) = default;
};

class FieldSlice {
public:
    // The plane through `through` (its coordinate on the third axis).
    FieldSlice(FieldPlane plane, GridCell through);

    FieldPlane Plane() const { return plane_; }
    GridCell Through() const { return through_; }
    int Columns() const;
    int Rows() const;

    // The cell at that place (inside Columns() x Rows()).
    GridCell CellAt(SlicePlace place) const;
    // Where `cell` is drawn; nullopt when it is off this plane.
    std::optional<SlicePlace> PlaceOf(GridCell cell) const;

    struct Range {
        double low, high;
    };
    // Smallest and largest value of the slice in `grid`.
    Range ValueRange(FieldView grid) const;
    // The same over the cells a step computes (not IsHeldCell): held ones
    // would pin the range to 0 and the input. The whole slice's where it
    // has none (the input face).
    Range ComputedRange(FieldView grid) const;

private:
    FieldPlane plane_;
    GridCell through_;
};

// Cells a step holds at a fixed value: the input face (at the input
// temperature), the far face, row 0 and columns 0 and 9 (at zero; in the
// last row, a copy of those zeros).
bool IsHeldCell(GridCell cell);

}  // namespace thermoreg

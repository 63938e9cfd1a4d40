#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "field/field_colour_map.h"
#include "field/field_slice.h"

using namespace thermoreg;

TEST(FieldColourMap, EndsAreViridisAndOutsideClamps) {
    const Rgb low{0x44, 0x01, 0x54}, high{0xFD, 0xE7, 0x25};
    EXPECT_EQ(ViridisColour(0), low);
    EXPECT_EQ(ViridisColour(1), high);
    EXPECT_EQ(ViridisColour(-3), low);
    EXPECT_EQ(ViridisColour(7), high);
    EXPECT_EQ(ViridisColour(std::numeric_limits<double>::quiet_NaN()), low);
    // The middle of viridis is its teal, #21918C.
    const Rgb mid = ViridisColour(0.5);
    EXPECT_NEAR(mid.r, 0x21, 2);
    EXPECT_NEAR(mid.g, 0x91, 2);
    EXPECT_NEAR(mid.b, 0x8C, 2);
}

TEST(FieldColourMap, LightnessRisesAlongTheMap) {
    // Perceived lightness (Rec. 709 luma) rises over the whole map, so a
    // warmer cell is always a lighter one, in grey too.
    auto luma = [](Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    for (int i = 1; i <= 100; ++i) EXPECT_GE(luma(ViridisColour(i / 100.0)), luma(ViridisColour((i - 1) / 100.0))) << i;
}

TEST(FieldColourMap, ScalePosition) {
    struct {
        double value, low, high, position;
    } cases[] = {
        {0, 0, 200, 0}, {200, 0, 200, 1}, {50, 0, 200, 0.25}, {-10, 0, 200, 0}, {250, 0, 200, 1},
        {-25, -50, 0, 0.5}, {7, 7, 7, 0.5},  // an empty scale: the middle
    };
    for (const auto& c : cases) EXPECT_EQ(ScalePosition(c.value, c.low, c.high), c.position) << c.value;
}

TEST(FieldSlice, PlanesPlaceEveryCellOnceAndBack) {
    const GridCell sensor{4, 6, 2};
    struct {
        FieldPlane plane;
        int columns, rows;
        SlicePlace corner;  // top right
        GridCell cornerCell;
    } cases[] = {
        {FieldPlane::XR, 11, 15, {10, 14}, {10, 14, 2}},
        {FieldPlane::XF, 11, 10, {10, 9}, {10, 6, 9}},
        {FieldPlane::RF, 15, 10, {14, 9}, {4, 14, 9}},
    };
    for (const auto& c : cases) {
        const FieldSlice slice(c.plane, sensor);
        ASSERT_EQ(slice.Columns(), c.columns);
        ASSERT_EQ(slice.Rows(), c.rows);
        EXPECT_EQ(slice.CellAt(c.corner), c.cornerCell);
        std::set<int> cells;
        for (int row = 0; row < slice.Rows(); ++row)
            for (int column = 0; column < slice.Columns(); ++column) {
                const GridCell cell = slice.CellAt({column, row});
                cells.insert(cell.Index());
                ASSERT_EQ(slice.PlaceOf(cell), (SlicePlace{column, row}));
            }
        EXPECT_EQ(int(cells.size()), c.columns * c.rows);
        EXPECT_TRUE(slice.PlaceOf(sensor).has_value());
        EXPECT_FALSE(slice.PlaceOf({sensor.x == 0 ? 1 : 0, sensor.r == 0 ? 1 : 0, sensor.f == 0 ? 1 : 0}).has_value());
    }
}

TEST(FieldSlice, ValueRangeOfTheSliceOnly) {
    TemperatureGrid g{};
    g.v[3][7][2] = 5;    // on X-R at F = 3
    g.v[3][7][6] = 900;  // off it
    g.v[0][0][2] = -1;
    const FieldSlice slice(FieldPlane::XR, {1, 1, 2});
    const auto range = slice.ValueRange(FieldView(&g.v[0][0][0], kCells));
    EXPECT_EQ(range.low, -1);
    EXPECT_EQ(range.high, 5);
}

// The frame's own scale: the computed cells' range, not the held faces'
// 0 and input; a slice of held cells only (the input face) has its own.
TEST(FieldSlice, ComputedRangeLeavesOutHeldCells) {
    ThermalModel model;
    for (int n = 1; n <= 2000; ++n) model.TimeStep(200);
    const TemperatureGrid& g = model.Temperatures();
    const FieldView view(&g.v[0][0][0], kCells);
    struct Case {
        FieldPlane plane;
        GridCell through;
    };
    for (const Case c : {Case{FieldPlane::XR, {4, 4, 4}}, Case{FieldPlane::XF, {4, 4, 4}},
                         Case{FieldPlane::RF, {4, 4, 4}}, Case{FieldPlane::RF, {0, 4, 4}}}) {
        const FieldSlice slice(c.plane, c.through);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        bool any = false;
        for (int row = 0; row < slice.Rows(); ++row)
            for (int column = 0; column < slice.Columns(); ++column) {
                const GridCell cell = slice.CellAt({column, row});
                if (IsHeldCell(cell) && c.through.x != 0) continue;
                any = true;
                low = std::min(low, g.v[cell.x][cell.r][cell.f]);
                high = std::max(high, g.v[cell.x][cell.r][cell.f]);
            }
        ASSERT_TRUE(any);
        const auto range = slice.ComputedRange(view);
        EXPECT_EQ(range.low, low) << int(c.plane);
        EXPECT_EQ(range.high, high) << int(c.plane);
        if (c.through.x != 0) {
            EXPECT_GT(range.low, 0) << int(c.plane);     // the zero faces are left out
            EXPECT_LT(range.high, 200) << int(c.plane);  // and so is the input face
        }
    }
}

// What the heat map marks as held is what the model holds: those cells keep
// their value from step 1 on, every other cell moves.
TEST(FieldSlice, HeldCellsAreTheOnesTheStepNeverChanges) {
    ThermalModel model;
    model.TimeStep(200);
    const TemperatureGrid afterFirst = model.Temperatures();
    for (int n = 2; n <= 300; ++n) model.TimeStep(200);
    int held = 0;
    for (int x = 0; x < kPlanes; ++x)
        for (int r = 0; r < kRows; ++r)
            for (int f = 0; f < kColumns; ++f) {
                const bool same = model.Cell(x, r, f) == afterFirst.v[x][r][f];
                held += IsHeldCell({x, r, f});
                ASSERT_EQ(IsHeldCell({x, r, f}), same) << x << " " << r << " " << f;
            }
    EXPECT_EQ(held, 150 * 2 + 9 * (10 + 14 * 2));
}

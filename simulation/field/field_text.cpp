/*
 * Writes each grid cell as a line of text, building it in a small stack buffer before appending it
 * to the result.
 */
#include "field/field_text.h"

#include <charconv>

#include "text/temperature_text.h"

namespace thermoreg {

namespace {

constexpr std::size_t kLineMax = 64;

// "x<sep>r<sep>f<sep>" for the cell at `index`, 1-based.
char* PutCoordinates(int index, char separator, char* p) {
    // Undoes GridCell::Index: with strides of 150 and 10, index 161 is x = 1, r = 1, f = 1,
    // printed as 2 2 2.
    const int x = index / kStrideX, r = index % kStrideX / kStrideR, f = index % kStrideR;
    for (int c : {x, r, f}) {
        // Three characters suffice, as no coordinate exceeds 15.
        p = std::to_chars(p, p + 3, c + 1).ptr;
        *p++ = separator;
    }
    return p;
}

}  // namespace

std::string FieldLinesText(FieldView grid, std::string_view separator) {
    std::string text;
    text.reserve(kCells * 28);
    char line[kLineMax];
    for (int i = 0; i < kCells; ++i) {
        char* p = PutCoordinates(i, ' ', line);
        p += FormatTemperature(grid[i], separator, p);
        *p++ = '\n';
        text.append(line, p);
    }
    return text;
}

std::string FieldCsvText(FieldView grid) {
    std::string text(kFieldCsvHeader);
    text.reserve(kCells * 32);
    char line[kLineMax];
    for (int i = 0; i < kCells; ++i) {
        char* p = PutCoordinates(i, ',', line);
        p = std::to_chars(p, line + kLineMax, grid[i]).ptr;
        *p++ = '\n';
        text.append(line, p);
    }
    return text;
}

}  // namespace thermoreg

// The chart's arithmetic, apart from any widget: the reduction of a curve to
// what one pixel column can show, the axes' tick steps and their labels.
// Needs Qt Core only (QPointF and QList for what a line series takes, QString
// for the labels).
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace thermoreg::chart {

// A stretch of one axis, in its values.
struct Range {
    double from = 0;
    double to = 0;

    bool operator==(const Range&) const = default;
};

// A range that can be drawn: an empty one (a flat curve, no data) is widened
// around its value, so that a flat line lies across the middle.
Range Drawable(Range r);

// The smallest and largest value; {0, 0} for none.
Range Extent(std::span<const double> values);

// Labels keep a tenth of their size free around them.
inline constexpr double kLabelSeparation = 1.1;
// "#,##0.###" cannot tell finer steps apart.
inline constexpr double kFinestStep = 0.001;

// The finest step of 1, 2 or 5 times a power of ten at which the labels of
// `r`, `extent(step)` pixels each (their width or height), fit into
// `pixels`. 0 for an empty range or no room.
template <class Extent>
double TickStep(Range r, double pixels, Extent extent) {
    const double span = r.to - r.from;
    if (!(span > 0) || !(pixels > 0))
        return 0;
    double decade = std::pow(10.0, std::floor(std::log10(span)) - 3);
    decade = std::max(decade, kFinestStep);
    for (int guard = 0; guard < 40; ++guard, decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = m * decade;
            const double count = std::floor(span / step) + 1;
            if (count <= 1 || count * extent(step) * kLabelSeparation <= pixels)
                return step;
        }
    }
    return span;
}

// The ticks k * step inside `r` (at most 1000); k * step rather than a
// running sum, so that a tick near zero is zero.
std::vector<double> TickValues(Range r, double step);

// A tick's label: "#,##0.###" with the given separators (at most three
// decimals, trailing zeros dropped, thousands grouped, no "-0").
QString LabelText(double value, const QString& decimalPoint, const QString& groupSeparator);

// LabelText with the user's separators (the system locale's, read now): the
// one form of a number with thousands that every window shows, on its axes
// and in its texts ("10 000" in a Russian locale, "10,000" in C).
QString UserNumberText(double value);

// Where the smallest and the largest value of each block of kBlock samples
// sit (the first of equal ones), so that a reduction over many samples a
// column reads one entry a block instead of every sample. Grows with its
// column: Extend looks only at the blocks completed since the last call.
class BlockExtremes {
public:
    static constexpr std::size_t kBlock = 64;

    // `values`: the whole column so far (the same storage as before, longer).
    void Extend(std::span<const double> values);
    void Clear() { min_.clear(), max_.clear(); }
    std::size_t Blocks() const { return min_.size(); }
    std::uint32_t MinIndex(std::size_t block) const { return min_[block]; }
    std::uint32_t MaxIndex(std::size_t block) const { return max_[block]; }

private:
    std::vector<std::uint32_t> min_, max_;
};

// What a line series needs to draw the samples (times ascending) over
// [x0, x1] in `columns` pixel columns exactly as the whole curve would look:
// per column its first, smallest, largest and last sample, in time order,
// and the nearest sample outside on either side, so that the line runs to
// the edges. Few samples are passed through as they are. `blocks`, when
// given, must describe `values`; the result is the same, only faster.
void ReduceToColumns(std::span<const double> times, std::span<const double> values, double x0, double x1,
                     int columns, QList<QPointF>& out, const BlockExtremes* blocks = nullptr);

}  // namespace thermoreg::chart

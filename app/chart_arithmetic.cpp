/*
 * Turns samples into what a plot can draw: the range of an axis, the ticks on it, their labels,
 * and a curve thinned to the pixel columns there are. The functions keep no state and do not call
 * one another. Extent can yield a range of no width, which Drawable widens so that a scale can be
 * divided by it.
 */
#include "chart_arithmetic.h"

#include <limits>

namespace thermoreg::chart {

Range Drawable(Range r) {
    // A flat curve at 300 gets 297 to 303 (1 % either side), one at 5 gets 4 to 6 (at least 1).
    if (r.to > r.from)
        return r;
    const double half = std::max(1.0, std::abs(r.from) * 0.01);
    return {r.from - half, r.from + half};
}

Range Extent(std::span<const double> values) {
    // Starting inverted leaves lo above hi when there is no value to take. A NaN fails both
    // comparisons and is passed over.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const double v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return lo <= hi ? Range{lo, hi} : Range{};
}

std::vector<double> TickValues(Range r, double step) {
    std::vector<double> values;
    if (!(step > 0))
        return values;
    // The slack of 1e-9 steps keeps a tick that rounding would lose: 0.3 / 0.1 comes out just
    // under 3, and a bare floor would give 2.
    const double first = std::ceil(r.from / step - 1e-9);
    const double last = std::floor(r.to / step + 1e-9);
    for (double k = first; k <= last && values.size() < 1000; k += 1)
        values.push_back(k * step + 0.0);  // + 0.0: the tick at zero is +0, not -0
    return values;
}

QString LabelText(double value, const QString& decimalPoint, const QString& groupSeparator) {
    if (!std::isfinite(value))
        return QString::number(value);
    // The sign is left off until the end, so grouping sees digits alone and -0.0004, rounded to
    // "0", gets no minus. 1234.5 goes "1234.500", "1234.5", then "1" and "234" around the
    // separator.
    QString digits = QString::number(std::abs(value), 'f', 3);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, groupSeparator);
    QString text = whole;
    if (!fraction.isEmpty())
        text += decimalPoint + fraction;
    if (value < 0 && text != QLatin1String("0"))
        text.prepend(QLatin1Char('-'));
    return text;
}

void ReduceToColumns(std::span<const double> times, std::span<const double> values, double x0, double x1,
                     int columns, QList<QPointF>& out) {
    out.clear();
    const std::size_t count = std::min(times.size(), values.size());
    times = times.first(count);
    if (count == 0 || !(x1 > x0))
        return;
    columns = std::max(columns, 1);
    // The binary searches need ascending times. [lo, hi) lies within the view; one neighbour on
    // either side is kept so that the line runs on to the plot's edges.
    const std::size_t lo = std::lower_bound(times.begin(), times.end(), x0) - times.begin();
    const std::size_t hi = std::upper_bound(times.begin() + lo, times.end(), x1) - times.begin();
    const std::size_t first = lo > 0 ? lo - 1 : lo;
    const std::size_t end = hi < count ? hi + 1 : hi;
    const auto point = [&](std::size_t i) { return QPointF(times[i], values[i]); };
    if (hi - lo <= std::size_t(4) * std::size_t(columns)) {
        out.reserve(qsizetype(end - first));
        for (std::size_t i = first; i < end; ++i)
            out.append(point(i));
        return;
    }
    out.reserve(4 * columns + 2);
    if (first < lo)
        out.append(point(first));
    const double scale = columns / (x1 - x0);
    int column = -1;
    std::size_t colFirst = 0, colMin = 0, colMax = 0, colLast = 0;
    // Up to four points stand for a column, in time order. Equal indices are then adjacent, so
    // comparing with the previous one drops repeats: values 1, 2, 3 give just the first and the
    // last.
    const auto flush = [&] {
        const std::size_t idx[4] = {colFirst, std::min(colMin, colMax), std::max(colMin, colMax), colLast};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || idx[k] != idx[k - 1])
                out.append(point(idx[k]));
    };
    for (std::size_t i = lo; i < hi; ++i) {
        // A sample exactly at x1 would land in column `columns`, one past the end.
        const int c = std::min(columns - 1, int((times[i] - x0) * scale));
        if (c != column) {
            if (column >= 0)
                flush();
            column = c;
            colFirst = colMin = colMax = colLast = i;
            continue;
        }
        colLast = i;
        if (values[i] < values[colMin])
            colMin = i;
        if (values[i] > values[colMax])
            colMax = i;
    }
    if (column >= 0)
        flush();
    if (hi < end)
        out.append(point(hi));
}

}  // namespace thermoreg::chart

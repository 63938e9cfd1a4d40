/*
 * Turns sampled curves and value ranges into what a plot draws: widened ranges, tick values, label
 * texts and a thinned list of points. The functions hold no state between calls; BlockExtremes
 * does, remembering where the extremes of finished blocks sit. ReduceToColumns hands it to
 * Extremes, which steps over finished blocks and reads the remaining samples one by one. So Extend
 * must have seen the same values the reduction gets, and the times must ascend, because samples
 * are found by bisection.
 */
#include "chart/chart_arithmetic.h"

#include <QLocale>

#include <limits>

namespace thermoreg::chart {

Range Drawable(Range r) {
    if (r.to > r.from)
        return r;
    // A flat range at 500 becomes 495 to 505, 1 % each way; at 20 the minimum of 1 applies and
    // gives 19 to 21. A reversed range lands here too and is drawn around `from`.
    const double half = std::max(1.0, std::abs(r.from) * 0.01);
    return {r.from - half, r.from + half};
}

Range Extent(std::span<const double> values) {
    // The limits start inverted and stay so without values, or with nothing but NaN, which fails
    // both comparisons; lo <= hi then tells whether anything was found.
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
    // The slack keeps ticks at the very edge: 0.3 / 0.1 comes out just below 3, and a bare floor
    // would lose the tick at 0.3.
    const double first = std::ceil(r.from / step - 1e-9);
    const double last = std::floor(r.to / step + 1e-9);
    for (double k = first; k <= last && values.size() < 1000; k += 1)
        values.push_back(k * step + 0.0);  // + 0.0: the tick at zero is +0, not -0
    return values;
}

QString LabelText(double value, const QString& decimalPoint, const QString& groupSeparator) {
    if (!std::isfinite(value))
        return QString::number(value);
    QString digits = QString::number(std::abs(value), 'f', 3);
    // The point, present after 'f' with three decimals, ends this loop: 100.000 shrinks to "100."
    // and keeps its whole zeros.
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // From the right, so that the positions still to come stay valid: 1234567 is split at 4, then
    // at 1.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, groupSeparator);
    QString text = whole;
    if (!fraction.isEmpty())
        text += decimalPoint + fraction;
    if (value < 0 && text != QLatin1String("0"))
        text.prepend(QLatin1Char('-'));
    return text;
}

QString UserNumberText(double value) {
    const QLocale locale = QLocale::system();
    return LabelText(value, locale.decimalPoint(), locale.groupSeparator());
}

void BlockExtremes::Extend(std::span<const double> values) {
    const std::size_t blocks = values.size() / kBlock;
    // Finished blocks are not looked at again, so replaced values need Clear first. Of 200 samples
    // three blocks are entered; the last 8 wait until their block is full.
    for (std::size_t b = min_.size(); b < blocks; ++b) {
        std::size_t lo = b * kBlock, hi = lo;
        for (std::size_t i = lo + 1; i < (b + 1) * kBlock; ++i) {
            if (values[i] < values[lo]) lo = i;
            if (values[i] > values[hi]) hi = i;
        }
        min_.push_back(std::uint32_t(lo));
        max_.push_back(std::uint32_t(hi));
    }
}

namespace {

// The first smallest and first largest of values[a, b), a < b.
void Extremes(std::span<const double> values, std::size_t a, std::size_t b, const BlockExtremes* blocks,
              std::size_t& lo, std::size_t& hi) {
    lo = hi = a;
    const auto take = [&](std::size_t min, std::size_t max) {
        if (values[min] < values[lo]) lo = min;
        if (values[max] > values[hi]) hi = max;
    };
    constexpr std::size_t k = BlockExtremes::kBlock;
    std::size_t i = a + 1;
    if (blocks && b - a >= 2 * k) {
        // Whole blocks after `a`: for a = 10, b = 300 the samples 11 to 63 go singly, blocks 1 to
        // 3 by their entries, and 256 to 299 singly again. Blocks not yet entered by Extend fall
        // to the last loop.
        const std::size_t firstBlock = (i + k - 1) / k;
        const std::size_t endBlock = std::min(b / k, blocks->Blocks());
        if (firstBlock < endBlock) {
            for (; i < firstBlock * k; ++i) take(i, i);
            for (std::size_t blk = firstBlock; blk < endBlock; ++blk) take(blocks->MinIndex(blk), blocks->MaxIndex(blk));
            i = endBlock * k;
        }
    }
    for (; i < b; ++i) take(i, i);
}

}  // namespace

void ReduceToColumns(std::span<const double> times, std::span<const double> values, double x0, double x1,
                     int columns, QList<QPointF>& out, const BlockExtremes* blocks) {
    out.clear();
    const std::size_t count = std::min(times.size(), values.size());
    times = times.first(count);
    if (count == 0 || !(x1 > x0))
        return;
    columns = std::max(columns, 1);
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
    // The column of a time; it never falls as the time rises, so each
    // column's samples are found by bisection.
    const auto column = [&](std::size_t i) { return std::min(columns - 1, int((times[i] - x0) * scale)); };
    for (std::size_t a = lo; a < hi;) {
        const int c = column(a);
        // The predicate gets its index from the element's address, so it must take `t` by
        // reference. Sample `a` itself satisfies it, hence b > a and the loop advances.
        const std::size_t b =
            std::partition_point(times.begin() + a, times.begin() + hi,
                                 [&](const double& t) { return column(std::size_t(&t - times.data())) <= c; }) -
            times.begin();
        std::size_t colMin = a, colMax = a;
        Extremes(values, a, b, blocks, colMin, colMax);
        // These indices never fall, so equal ones are neighbours and comparing with the previous
        // one drops every duplicate.
        const std::size_t idx[4] = {a, std::min(colMin, colMax), std::max(colMin, colMax), b - 1};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || idx[k] != idx[k - 1])
                out.append(point(idx[k]));
        a = b;
    }
    if (hi < end)
        out.append(point(hi));
}

}  // namespace thermoreg::chart

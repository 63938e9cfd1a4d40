/*
 * Wires a field window to the main form and works out where a window can stand over the form while
 * hiding as little as possible of what is in use. FormWorkArea measures the form's widgets as
 * weighted rectangles in global coordinates, and LeastCoveringPlace searches for a frame against
 * such rectangles. The search is exhaustive over a short list of candidates: Lengths proposes
 * widths and heights, Starts proposes positions for each, and Covered supplies the overlap that
 * the cost is built from. Nothing is kept between calls, so a moved form or a changed screen needs
 * fresh rectangles.
 */
#include "main_window/field_window_link.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>

#include "main_window/chart_menu.h"
#include "field_window/field_window.h"
#include "chart/temperature_chart.h"
#include "main_window/record_list.h"
#include "main_window/unit1.h"

namespace thermoreg {

FieldWindow* MakeFieldWindow(TForm1& form, std::function<void(const QString&)> showError) {
    auto* window = new FieldWindow(std::move(showError), &form);
    // The chart is the connection's context object, so Qt drops the connection when the chart is
    // destroyed and the captured form reference is not used after that.
    QObject::connect(window, &FieldWindow::timeShown, form.Chart1, [&form](double t) { form.Chart1->setMarker(t); });
    QObject::connect(window, &FieldWindow::timeHidden, form.Chart1,
                     [&form] { form.Chart1->setMarker(std::nullopt); });
    QObject::connect(window, &FieldWindow::curveReady, &form,
                     [&form](std::shared_ptr<const thermoreg::RunRecord> record) {
                         form.chartMenu()->pins().pinRun(std::move(record));
                     });
    return window;
}

namespace {

qint64 Covered(const QRect& frame, const QRect& r) {
    const QRect both = frame.intersected(r);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// Lefts (or tops) to try for a frame `length` long: a grid, the available
// edges, and against each side of what is to be kept clear.
std::vector<int> Starts(int from, int to, int length, const std::vector<KeepClear>& keepClear, bool horizontal) {
    constexpr int kGrid = 16;
    // QRect's right and bottom are inclusive, hence the + 1: with from 0, to 1365 and length 570
    // the last start is 796, and the frame ends exactly on 1365. It is added apart from the grid,
    // which would usually miss it, and it is the single start when the frame fills the room.
    const int last = to + 1 - length;
    std::vector<int> starts;
    for (int v = from; v < last; v += kGrid) starts.push_back(v);
    starts.push_back(last);
    for (const KeepClear& k : keepClear) {
        const int lo = horizontal ? k.rect.left() : k.rect.top();
        const int hi = horizontal ? k.rect.right() : k.rect.bottom();
        // The first start puts the frame just after the kept part, the second makes it end just
        // before it.
        for (const int v : {hi + 1, lo - length})
            if (v >= from && v <= last) starts.push_back(v);
    }
    return starts;
}

// Lengths to try from `most` down to `least`: even steps, and those that
// fill the room exactly between the available edges and what is kept clear.
std::vector<int> Lengths(int most, int least, int from, int to, const std::vector<KeepClear>& keepClear,
                         bool horizontal) {
    constexpr int kSteps = 12;
    std::vector<int> lengths;
    // Integer steps that hit both ends exactly: from 736 down to 400 they give 736, 708, 680 and
    // so on to 400.
    for (int i = 0; i <= kSteps; ++i) lengths.push_back(most - (most - least) * i / kSteps);
    for (const KeepClear& k : keepClear) {
        const int lo = horizontal ? k.rect.left() : k.rect.top();
        const int hi = horizontal ? k.rect.right() : k.rect.bottom();
        // For a room of 0 to 1365 and a part at 241 to 600 these are 765 pixels after it and 241
        // before it. Lengths equal to either limit are already in the list.
        for (const int v : {to - hi, lo - from})
            if (v > least && v < most) lengths.push_back(v);
    }
    return lengths;
}

}  // namespace

QRect LeastCoveringPlace(QSize size, QSize minimum, const QRect& available, const std::vector<KeepClear>& keepClear,
                         QPoint near) {
    // The order matters: the minimum is cut to the already cut size, so least never exceeds most
    // in Lengths, even on a screen smaller than the minimum.
    size = size.boundedTo(available.size());
    minimum = minimum.boundedTo(size);
    // A pixel of a light part costs as much as this many of the window's.
    constexpr qint64 kLightWeight = 16;
    struct Cost {
        qint64 heavy, light, distance;
        bool operator<(const Cost& o) const {
            return heavy != o.heavy ? heavy < o.heavy : light != o.light ? light < o.light : distance < o.distance;
        }
    };
    const std::vector<int> widths = Lengths(size.width(), minimum.width(), available.left(), available.right(),
                                            keepClear, true);
    const std::vector<int> heights = Lengths(size.height(), minimum.height(), available.top(), available.bottom(),
                                             keepClear, false);
    QRect best;
    // The largest possible heavy cost lets the first candidate win, so best is always set.
    Cost bestCost{std::numeric_limits<qint64>::max(), 0, 0};
    for (const int w : widths) {
        const std::vector<int> xs = Starts(available.left(), available.right(), w, keepClear, true);
        for (const int h : heights) {
            const std::vector<int> ys = Starts(available.top(), available.bottom(), h, keepClear, false);
            for (const int y : ys)
                for (const int x : xs) {
                    const QRect frame(x, y, w, h);
                    // Light cost starts at minus the frame's area, so a bigger frame wins until it
                    // covers too much. A 500x400 frame over 5000 light pixels scores -200000 +
                    // 80000 = -120000 and loses to a clear 400x400 one at -160000.
                    Cost cost{0, -qint64(w) * h, 0};
                    for (const KeepClear& k : keepClear)
                        (k.heavy ? cost.heavy : cost.light) += Covered(frame, k.rect) * (k.heavy ? 1 : kLightWeight);
                    if (bestCost.heavy < cost.heavy) continue;
                    cost.distance = qint64(x - near.x()) * (x - near.x()) + qint64(y - near.y()) * (y - near.y());
                    // The comparison is strict, so among equal costs the candidate tried first
                    // stays.
                    if (cost < bestCost) best = frame, bestCost = cost;
                }
        }
    }
    return best;
}

std::vector<KeepClear> FormWorkArea(const TForm1& form) {
    const auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // The bounding rectangle of the widgets, gaps between them included; uniting with the initial
    // null rectangle yields the first widget's own.
    const auto spanning = [&](std::initializer_list<const QWidget*> widgets) {
        QRect r;
        for (const QWidget* w : widgets) r |= global(w);
        return r;
    };
    QRect chart = global(form.Chart1);
    chart.setWidth(chart.width() / 3);
    return {{spanning({form.Label8, form.ComboBox1, form.ComboBox3, form.Label1, form.Edit1, form.Label2, form.Edit2})},
            {spanning({form.Label4, form.Memo1, form.Label3, form.Edit3, form.Button3})},
            {chart, false}};
}

}  // namespace thermoreg

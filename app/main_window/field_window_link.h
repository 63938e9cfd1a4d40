// The field window beside the main window: made for it, and wired to it.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <vector>

namespace thermoreg {

class FieldWindow;
class TForm1;

// A field window owned by `form`, wired so that the chart's marker follows
// the time shown and an added sensor's curve is pinned on the chart. A cell
// chosen there stays the field window's: the form's coordinate lists keep
// the inputs of the run its list and result field show, so that inputs and
// outputs never disagree unseen. Shows nothing yet.
// `showError`: the form's error box.
FieldWindow* MakeFieldWindow(TForm1& form, std::function<void(const QString&)> showError);

// What a window placed over another should leave clear: `rect` (global),
// and how much it matters (`heavy`: inputs and commands; light: what can
// be covered a little where the screen has no room, the chart's start).
struct KeepClear {
    QRect rect;
    bool heavy = true;
};

// Where a frame of at most `size` and at least `minimum` goes on `available`
// so that it covers the least of `keepClear`: first the least of the heavy
// parts (none where it can), then the least of the light ones against its
// own size (a pixel of them costs as much as 16 of the window's area),
// then nearest `near` (its top-left corner). Widths and heights are tried
// independently from `size` down to `minimum`.
// Example: on 1366x768 with the main window at (241, 125), a field window
// of at most 736x710 gets about 570x510 in the lower right corner, over the
// chart's last two thirds, "Выход" and the progress bar, clear of the
// inputs, the list, "Вычислить" and the chart's first third.
QRect LeastCoveringPlace(QSize size, QSize minimum, const QRect& available, const std::vector<KeepClear>& keepClear,
                         QPoint near);

// The parts of `form` the user works with, in global coordinates: the
// inputs, the list with the result and "Вычислить" (heavy), and the
// chart's first third, where a run's curve rises (light).
std::vector<KeepClear> FormWorkArea(const TForm1& form);

}  // namespace thermoreg
